// Speed of the display-list interpreter: one frame of 10,000 commands (vertex loads, about 2,000 triangles, state
// changes, two framebuffer pairs, the full sync) and microcode identification beside a plain XXH3 pass.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "renderer/display_lists/interpreter.h"

namespace {

using namespace PRISMO;

// Byte addresses in 8 MiB of memory. The list grows upwards from kList and needs about 80 kB, so
// it ends far below kSize; the matrix, viewport and vertices lie below it and must not grow into
// each other.
constexpr uint32_t kSize = 8 << 20, kList = 0x400000, kVertices = 0x300000, kMatrix = 0x2F0000, kViewport = 0x2F0100;

class DiscardingSeam : public FrameSeam {
public:
    DiscardingSeam() { workload.begin(0); }
    Workload& currentWorkload() override { return workload; }
    // Keeps the counts of the frame just closed, so that the benchmark can report them after its
    // loop. Three face indices make a triangle.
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

// Words are stored in the host's order, so on a little-endian host the halfword at console address
// a sits at a ^ 2: half(0, 1) sets bytes 2 and 3, and the word at 0 reads 0x00010000.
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

// An F3DEX2 frame: per block of 10 commands, a vertex load of 8, two two-triangle commands, colour and mode
// changes; two colour images.
uint32_t writeFrame(Memory& m) {
    // The fixed seed gives the same vertices on every run, which keeps timings comparable.
    std::mt19937 random(7);
    // Offsets 0, 10, 20 and 30 are the diagonal of a 4 x 4 grid of halfwords. They are the integer
    // halves; the fraction halves after them stay zero, which makes an identity matrix.
    for (int i = 0; i < 4; i++) m.half(kMatrix + i * 8 + i * 2, 1);
    const int16_t vp[8] = {640, -480, 511, 0, 640, 480, 511, 0};
    for (int i = 0; i < 8; i++) m.half(kViewport + i * 2, uint16_t(vp[i]));
    for (uint32_t v = 0; v < 64; v++)
        for (uint32_t k = 0; k < 3; k++) m.half(kVertices + v * 16 + k * 2, uint16_t(int16_t(random() % 200) - 100));
    m.put(0xDC080008, kViewport);
    m.put(0xDA380007, kMatrix);
    m.put(0xDA380003, kMatrix);
    for (int pair = 0; pair < 2; pair++) {
        // The low bits hold the width less one, 0x13F for 320. The second image starts 0x40000
        // bytes after the first, so the changed address opens a second framebuffer pair.
        m.put(0xFF10013F, 0x100000 + pair * 0x40000);
        for (int block = 0; block < 499; block++) {
            // Eight vertices of 16 bytes take 128, so the eight start addresses walk through all
            // 64 vertices written above and never past them.
            m.put(0x01008010, kVertices + (block % 8) * 128);
            // Vertex numbers are stored doubled: 00 02 04 is triangle 0, 1, 2 and 06 04 02 is
            // triangle 3, 2, 1. Two triangles in each of 998 blocks make 1,996.
            m.put(0x06000204, 0x00060402);
            m.put(0xFA000000, uint32_t(block) * 0x01010101u);
            m.put(0xE7000000, 0);
            m.put(0xD9FFFFFF, 0x00200004);
            m.put(0xE7000000, 0);
            m.put(0xFB000000, uint32_t(block));
            m.put(0xE7000000, 0);
            m.put(0xD7000002, 0x80008000);
            m.put(0xE7000000, 0);
        }
    }
    m.put(0xE9000000, 0);
    m.put(0xDF000000, 0);
    // 3 commands of set-up, 2 x (1 + 499 x 10) for the pairs and 2 to finish: 9,987.
    return (m.at - kList) / 8;
}

void BM_Frame10000Commands(benchmark::State& bench) {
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
    // The database is empty, so no microcode could be identified from it; the table is set by hand
    // instead. It is passed by address and has to outlive the loop.
    interpreter.forceGBI(&table);
    for (auto _ : bench) {
        // The list in memory is left as written, so resetting the signal processor's state lets
        // every iteration start alike.
        state.rsp->reset();
        interpreter.processDisplayLists(kList);
    }
    bench.counters["commands"] = commands;
    bench.counters["triangles"] = double(seam.triangles);
    bench.counters["pairs"] = seam.pairs;
}
BENCHMARK(BM_Frame10000Commands)->Unit(benchmark::kMicrosecond);

// Text ends at 0x28D0, before the data begins, and data ends at 0x3FC0: both lie inside the 0x4000
// random bytes filled below.
constexpr uint32_t kTextSize = 0x18D0, kDataSize = 0xFC0, kText = 0x1000, kData = 0x3000;

void BM_Identification(benchmark::State& bench) {
    auto memory = std::make_unique<Memory>();
    std::mt19937 random(3);
    for (uint32_t i = 0; i < 0x4000; i++) memory->bytes[i] = uint8_t(random());
    // A database of the specified shape: lengths spread up to the largest, the last one matching.
    MicrocodeDatabase db;
    db.descriptors.push_back({"bench", GBIFamily::F3DEX2, {0, 0, 0, 0}, 0, {}});
    // The lengths rise evenly from 3,771 bytes at i = 1 to exactly kTextSize at i = 94. Hashes
    // start as 0 and only the last entry gets a real one.
    for (uint32_t i = 1; i <= 94; i++) db.textSegments.push_back({0xEA0 + (kTextSize - 0xEA0) * i / 94, 1, {0}});
    for (uint32_t i = 1; i <= 105; i++) db.dataSegments.push_back({0x390 + (kDataSize - 0x390) * i / 105, 1, {0}});
    // The hashes are taken from the bytes in memory, so this has to follow the random fill and
    // come before the manager is given the database.
    db.textSegments.back().hash = XXH3_64bits(&memory->bytes[kText], kTextSize);
    db.dataSegments.back().hash = XXH3_64bits(&memory->bytes[kData], kDataSize);
    GBIManager manager(db);
    const RdramView view(memory->bytes.data(), kSize);
    for (auto _ : bench) benchmark::DoNotOptimize(manager.getGBIForUCode(view, kText, kData));
}
BENCHMARK(BM_Identification)->Unit(benchmark::kMicrosecond);

void BM_Xxh3SameBytes(benchmark::State& bench) {
    // The baseline hashes the same two lengths, laid end to end in one buffer, without any
    // database lookup.
    std::vector<uint8_t> bytes(kTextSize + kDataSize, 0x5A);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(XXH3_64bits(bytes.data(), kTextSize));
        benchmark::DoNotOptimize(XXH3_64bits(bytes.data() + kTextSize, kDataSize));
    }
}
BENCHMARK(BM_Xxh3SameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
