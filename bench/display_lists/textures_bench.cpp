// Speed of texture preparation and backgrounds: a 1,000-call frame (one tile each, 100 distinct TMEM contents)
// prepared against a cache that keeps nothing, first with every hash new and then with every hash known, and one
// scaled background of 320 x 240 texels drawn through an S2DEX2 list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "renderer/display_lists/interpreter.h"

namespace {

using namespace PRISMO;

// The 100 source images take 51,200 bytes from kTexels and the background 153,600 from the same
// place; each benchmark has a Hub of its own, so they do not meet.
constexpr uint32_t kSize = 8 << 20, kTexels = 0x200000, kList = 0x100000, kRecord = 0x101000;

// Advancing does nothing here, so a recorded frame stays in the workload and can be prepared again
// and again.
class DiscardingSeam : public FrameSeam {
public:
    DiscardingSeam() { workload.begin(0); }
    Workload& currentWorkload() override { return workload; }
    void advanceWorkload() override {}
    void submitShaderKey(const interop::RenderParams&) override {}
    void uploadDrawData(const Workload&, const std::vector<UploadRecord>&) override {}
    Workload workload;
};

// Reports no replacements and evicts nothing, so what is timed is the preparation itself; uploads
// are only counted.
class NullCache : public TextureCacheSeam {
public:
    bool hasReplacement(uint64_t) override { return false; }
    void queueGPUUploadTMEM(uint64_t, uint64_t, const uint8_t*, int32_t, int32_t, int32_t, uint32_t, const LoadTile&,
                            bool) override {
        queued++;
    }
    void waitForGPUUploads() override {}
    bool evict(uint64_t, std::vector<uint64_t>&) override { return false; }
    void incrementLock() override {}
    void decrementLock() override {}
    uint64_t queued = 0;
};

// Members are initialised in the order declared, and state takes rdram and mi, so those two must
// stay above it. The parts are joined by pointers into this object, so a Hub must not be copied or
// moved.
struct Hub {
    std::vector<uint8_t> rdram = std::vector<uint8_t>(kSize, 0);
    uint32_t mi = 0;
    DiscardingSeam seam;
    NullCache cache;
    Interpreter interpreter{MicrocodeDatabase{}};
    State state{RdramView(rdram.data(), rdram.size()), &mi, [] {}};
    GBI table;
    Hub() {
        state.setup(&seam);
        interpreter.setup(&state);
        state.textureCache = &cache;
    }
    void word(uint32_t a, uint32_t v) { std::memcpy(&rdram[a], &v, 4); }
    // Words are in the host's order, so console byte 0, the top one of its word, is at index 3.
    void byte(uint32_t a, uint8_t v) { rdram[a ^ 3] = v; }
};

// 1,000 rectangles, each sampling a 16 x 16 16-bit tile loaded from one of 100 source images.
void recordFrame(Hub& hub) {
    // i * 31 alone repeats every 256 bytes and would make all images equal. Adding i / 512 raises
    // each byte of image n by n, which makes the 100 contents distinct.
    for (uint32_t i = 0; i < 100 * 512; i++) hub.byte(kTexels + i, uint8_t(i * 31 + i / 512));
    RDP& rdp = *hub.state.rdp;
    rdp.setColorImage(0, 2, 320, 0x400000);
    // Selects copy mode, which moves four pixels at a time; hence the horizontal step of 4096
    // below, 4.0 with ten fraction bits, beside a vertical one of 1024, 1.0.
    rdp.setOtherMode(0x00200000, 0);
    for (uint32_t call = 0; call < 1000; call++) {
        rdp.setTextureImage(0, 2, 16, kTexels + (call % 100) * 512);
        // Tile 7 loads and tile 0 samples, both at TMEM address 0, so every call overwrites the
        // texels of the one before. Sizes are in quarter texels: 60 is texel 15, the last of 16.
        rdp.setTile(7, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(7, 0, 0, 60, 60);
        rdp.setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.setTileSize(0, 0, 0, 60, 60);
        // Quarter pixels again: 20 rectangles 16 pixels apart fill a row, and 50 rows 4 pixels
        // apart hold the 1,000 calls.
        rdp.drawTexRect(int32_t(call % 20) * 64, int32_t(call / 20) * 16, int32_t(call % 20) * 64 + 60,
                        int32_t(call / 20) * 16 + 12, 0, 0, 0, 4096, 1024, false);
    }
    // Pending draws have to be flushed before the pair they belong to is submitted.
    hub.state.flush();
    hub.state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
}

// Each frame's tiles start without a hash, as recorded.
void prepare(Hub& hub) {
    Workload& w = hub.seam.workload;
    for (DrawCallTile& t : w.drawData.callTiles) t.tmemHashOrID = 0;
    hub.state.prepareFrameTiles(w);
}

// Call it after the loop, when iterations() is final. Copies made before timing are subtracted
// here, but the caller must already have taken earlier uploads out of cache.queued.
void perFrame(benchmark::State& st, const Hub& hub, uint64_t copiedBefore) {
    const double frames = double(st.iterations());
    st.counters["uploads/frame"] = double(hub.cache.queued) / frames;
    st.counters["copies/frame"] = double(hub.state.tmemReplay.copiedLoads - copiedBefore) / frames;
}

// Every frame the 100 images change, so every hash is new and every texture is uploaded.
void BM_PrepareFrameNewHashes(benchmark::State& st) {
    Hub hub;
    recordFrame(hub);
    uint32_t generation = 0;
    for (auto _ : st) {
        generation++;
        // One changed word is enough for a new hash. All images get the same number, and their
        // other 508 bytes keep them distinct.
        for (uint32_t image = 0; image < 100; image++) hub.word(kTexels + image * 512, generation);
        hub.state.textureManager.uploadedHashes.clear();
        prepare(hub);
    }
    perFrame(st, hub, 0);
}
BENCHMARK(BM_PrepareFrameNewHashes)->Unit(benchmark::kMicrosecond);

void BM_PrepareFrameKnownHashes(benchmark::State& st) {
    Hub hub;
    recordFrame(hub);
    // This untimed pass makes the hashes known; its uploads and copies are then left out of the
    // counters.
    prepare(hub);
    const uint64_t queued = hub.cache.queued, copied = hub.state.tmemReplay.copiedLoads;
    for (auto _ : st) prepare(hub);
    hub.cache.queued -= queued;
    perFrame(st, hub, copied);
}
BENCHMARK(BM_PrepareFrameKnownHashes)->Unit(benchmark::kMicrosecond);

// Writes the top byte first at console addresses. For an aligned address on a little-endian host
// the result equals hub.word.
void putBE(Hub& hub, uint32_t a, uint32_t v) {
    for (uint32_t i = 0; i < 4; i++) hub.byte(a + i, uint8_t(v >> (24 - 8 * i)));
}

// A 320 x 240 16-bit background scaled by 1.0 into a 320 x 240 frame, sliced through TMEM.
void BM_ScaledBackground320x240(benchmark::State& st) {
    Hub hub;
    fillTable(&hub.table, GBIFamily::S2DEX2);
    hub.interpreter.forceGBI(&hub.table);
    hub.state.s2dex.framebufferFastPath = false;
    // The first four words hold a position in the upper half, here 0, and a size in quarter units
    // in the lower: 320 << 2 is 1280. The pairs are image and frame width, then image and frame
    // height.
    putBE(hub, kRecord, 320u << 2);
    putBE(hub, kRecord + 4, 320u << 2);
    putBE(hub, kRecord + 8, 240u << 2);
    putBE(hub, kRecord + 12, 240u << 2);
    putBE(hub, kRecord + 16, kTexels);
    putBE(hub, kRecord + 20, 0x00000002);
    putBE(hub, kRecord + 28, 1024u << 16 | 1024u);
    // Four commands of two words: the colour image, 319 + 1 pixels wide; a scissor of 1280 x 960
    // quarter pixels; the background record; the end of the list.
    hub.word(kList, 0xFF100000 | 319);
    hub.word(kList + 4, 0x400000);
    hub.word(kList + 8, 0xED000000);
    hub.word(kList + 12, 1280 << 12 | 960);
    hub.word(kList + 16, 0x09000000);
    hub.word(kList + 20, kRecord);
    hub.word(kList + 24, 0xDF000000);
    hub.word(kList + 28, 0);
    size_t loads = 0;
    for (auto _ : st) {
        // The seam never starts a new workload, so each iteration begins it again before drawing;
        // the load count is read before the next one does.
        hub.seam.workload.begin(0);
        hub.state.rsp->reset();
        hub.interpreter.processDisplayLists(kList);
        loads = hub.seam.workload.drawData.loadOperations.size();
    }
    st.counters["loads"] = double(loads);
}
BENCHMARK(BM_ScaledBackground320x240)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
