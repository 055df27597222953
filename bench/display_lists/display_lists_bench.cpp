// Speed of the display-list interpreter: one game-like frame of about 10,000 commands (960 objects with their world
// matrices, 480 texture loads, about 5,800 triangles, two framebuffer pairs, the full sync; the no-ops are the texture
// loads' syncs alone) and microcode identification beside a plain XXH3 pass.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_support/timing.h"
#include "renderer/display_lists/interpreter.h"

namespace {

using namespace PRISMO;

constexpr uint32_t kSize = 8 << 20, kList = 0x400000, kVertices = 0x300000, kMatrix = 0x2F0000, kViewport = 0x2F0100;

class DiscardingSeam : public FrameSeam {
public:
    DiscardingSeam() { workload.begin(0); }
    Workload& currentWorkload() override { return workload; }
    void advanceWorkload() override {
        advanced++;
        triangles = workload.drawData.faceIndices.size() / 3;
        pairs = workload.fbPairCount;
    }
    void submitShaderKey(const interop::RenderParams&) override {}
    void uploadDrawData(const Workload&, const std::vector<UploadRecord>&) override {}
    Workload workload;
    int advanced = 0;
    size_t triangles = 0;
    uint32_t pairs = 0;
};

struct Memory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kSize, 0);
    void word(uint32_t a, uint32_t v) { std::memcpy(&bytes[a], &v, 4); }
    void half(uint32_t a, uint16_t v) { std::memcpy(&bytes[a ^ 2], &v, 2); }
    uint32_t at = kList;
    void put(uint32_t w0, uint32_t w1) {
        word(at, w0);
        word(at + 4, w1);
        at += 8;
    }
};

// An F3DEX2 frame shaped like the game's: per object a world matrix load, a vertex load and three two-triangle
// commands; every other object loads a 32 x 32 16-bit texture (image, load tile, block load, render tile, size)
// and sets the combiner, the others change the primitive colour and geometry mode. The only no-ops are the load and
// pipe syncs of the texture loads; two colour images.
constexpr uint32_t kTextures = 0x080000, kTextureBytes = 32 * 32 * 2, kMatrices = 8, kObjectsPerPair = 480;

uint32_t writeFrame(Memory& m) {
    std::mt19937 random(7);
    // Fixed-point matrices: integer halves then fraction halves; identity with a translation per matrix.
    for (uint32_t k = 0; k < kMatrices; k++) {
        const uint32_t base = kMatrix + 64 * k;
        for (int i = 0; i < 4; i++) m.half(base + i * 8 + i * 2, 1);
        m.half(base + 24, uint16_t(k * 10));
        m.half(base + 26, uint16_t(k * 5));
    }
    const int16_t vp[8] = {640, -480, 511, 0, 640, 480, 511, 0};
    for (int i = 0; i < 8; i++) m.half(kViewport + i * 2, uint16_t(vp[i]));
    for (uint32_t v = 0; v < 64; v++)
        for (uint32_t k = 0; k < 3; k++) m.half(kVertices + v * 16 + k * 2, uint16_t(int16_t(random() % 200) - 100));
    for (uint32_t i = 0; i < 8 * kTextureBytes; i++) m.bytes[kTextures + i] = uint8_t(random());
    m.put(0xDC080008, kViewport);
    m.put(0xDA380007, kMatrix);
    for (int pair = 0; pair < 2; pair++) {
        m.put(0xFF10013F, 0x100000 + pair * 0x40000);
        for (uint32_t object = 0; object < kObjectsPerPair; object++) {
            m.put(0xDA380003, kMatrix + 64 * (object % kMatrices));
            if (object % 2 == 0) {
                m.put(0xFD100000, kTextures + kTextureBytes * (object / 2 % 8));
                m.put(0xF5100000, 0x07000000);
                m.put(0xE6000000, 0);
                m.put(0xF3000000, 0x073FF100);
                m.put(0xE7000000, 0);
                m.put(0xF5101000, 0x00014050);
                m.put(0xF2000000, 0x0007C07C);
                m.put(0xFC121824, 0xFF33FFFF);
            } else {
                m.put(0xFA000000, object * 0x01010101u);
                m.put(0xD9FFFFFF, 0x00200004);
            }
            m.put(0x01008010, kVertices + (object % 8) * 128);
            m.put(0x06000204, 0x00060402);
            m.put(0x06020406, 0x00000204);
            m.put(0x06040600, 0x00020406);
        }
    }
    m.put(0xE9000000, 0);
    m.put(0xDF000000, 0);
    return (m.at - kList) / 8;
}

void BM_GameLikeFrame(benchmark::State& bench) {
    auto memory = std::make_unique<Memory>();
    const uint32_t commands = writeFrame(*memory);
    DiscardingSeam seam;
    uint32_t mi = 0;
    State state(RdramView(memory->bytes.data(), kSize), &mi, [] {});
    Interpreter interpreter(MicrocodeDatabase{});
    state.setup(&seam);
    interpreter.setup(&state);
    GBI table;
    fillTable(&table, GBIFamily::F3DEX2);
    interpreter.forceGBI(&table);
    for (auto _ : bench) {
        state.rsp->reset();
        interpreter.processDisplayLists(kList);
    }
    bench.counters["commands"] = commands;
    bench.counters["triangles"] = double(seam.triangles);
    bench.counters["pairs"] = seam.pairs;
}
BENCHMARK(BM_GameLikeFrame)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kTextSize = 0x18D0, kDataSize = 0xFC0, kText = 0x1000, kData = 0x3000;

// A database of the specified shape over random bytes: lengths spread up to the largest; the matching entries are
// the longest ones, or (`middle`) half-way down the lists, where more digests are closed before the match.
struct IdentificationScene {
    std::unique_ptr<Memory> memory = std::make_unique<Memory>();
    std::unique_ptr<GBIManager> manager;
    explicit IdentificationScene(bool middle = false) {
        std::mt19937 random(3);
        for (uint32_t i = 0; i < 0x4000; i++) memory->bytes[i] = uint8_t(random());
        MicrocodeDatabase db;
        db.descriptors.push_back({"bench", GBIFamily::F3DEX2, {0, 0, 0, 0}, 0, {}});
        for (uint32_t i = 1; i <= 94; i++) db.textSegments.push_back({0xEA0 + (kTextSize - 0xEA0) * i / 94, 1, {0}});
        for (uint32_t i = 1; i <= 105; i++) db.dataSegments.push_back({0x390 + (kDataSize - 0x390) * i / 105, 1, {0}});
        GBISegment& text = middle ? db.textSegments[47] : db.textSegments.back();
        GBISegment& data = middle ? db.dataSegments[52] : db.dataSegments.back();
        text.hash = XXH3_64bits(&memory->bytes[kText], text.size);
        data.hash = XXH3_64bits(&memory->bytes[kData], data.size);
        manager = std::make_unique<GBIManager>(db);
    }
    GBI* identify() { return manager->getGBIForUCode(RdramView(memory->bytes.data(), kSize), kText, kData); }
    // One XXH3 pass over the bytes identification reads: the longest text and data segments.
    void plainPass() {
        benchmark::DoNotOptimize(XXH3_64bits(&memory->bytes[kText], kTextSize));
        benchmark::DoNotOptimize(XXH3_64bits(&memory->bytes[kData], kDataSize));
    }
};

void BM_Identification(benchmark::State& bench) {
    IdentificationScene scene;
    for (auto _ : bench) benchmark::DoNotOptimize(scene.identify());
}
BENCHMARK(BM_Identification)->Unit(benchmark::kMicrosecond);

void BM_Xxh3SameBytes(benchmark::State& bench) {
    IdentificationScene scene;
    for (auto _ : bench) scene.plainPass();
}
BENCHMARK(BM_Xxh3SameBytes)->Unit(benchmark::kMicrosecond);

void printIdentificationRatio() {
    for (bool middle : {false, true}) {
        IdentificationScene scene(middle);
        const auto r = bench_support::pairedRatio(
            31, 2000, [&](int) { benchmark::DoNotOptimize(scene.identify()); }, [&](int) { scene.plainPass(); });
        std::printf(
            "identification (match %s) %.2f us (%.2f-%.2f), one XXH3 pass over the longest segments %.2f us "
            "(%.2f-%.2f); identification / XXH3 median %.2f (%.2f-%.2f) over 31 paired rounds (goal at most 2)\n",
            middle ? "half-way down the lists" : "longest", r.a.median * 1e6, r.a.low * 1e6, r.a.high * 1e6,
            r.b.median * 1e6, r.b.low * 1e6, r.b.high * 1e6, r.ratio.median, r.ratio.low, r.ratio.high);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printIdentificationRatio();
    return 0;
}
