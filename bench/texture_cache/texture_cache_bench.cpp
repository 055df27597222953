// Texture-cache costs; after the benchmarks it prints the three ratios with their goals.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xxhash.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "renderer/factory/render_factory.h"
#include "renderer/pack_files/file_system.h"
#include "renderer/texture_cache/texture_cache.h"
#include "renderer/texture_cache/tmem_hasher.h"

namespace PRISMO {

// Queues uploads while holding the queue's mutex, so that the upload thread takes them as one batch.
struct TextureCacheQueueAccess {
    // Moves the uploads into the cache's queue under a single hold of the lock: 256 uploads become
    // visible together, and a vector of one makes a batch of one.
    static void queue(TextureCache& cache, std::vector<TextureUpload> uploads) {
        {
            std::lock_guard lock(cache.uploadQueueMutex);
            for (TextureUpload& upload : uploads) cache.uploadQueue.push_back(std::move(upload));
        }
        // Notifying after the inner scope has released the mutex means a woken thread does not at
        // once block on it again.
        cache.uploadQueueChanged.notify_all();
    }
};

}  // namespace PRISMO

namespace {

using namespace PRISMO;

// The seed is fixed, so each call returns the same 4096 bytes and the hash and upload timings work
// on equal data from run to run.
std::vector<uint8_t> randomTmem() {
    std::vector<uint8_t> tmem(4096);
    std::mt19937 random(7);
    for (uint8_t& b : tmem) b = static_cast<uint8_t>(random());
    return tmem;
}

TextureTile tile16() {
    TextureTile tile;
    tile.siz = 2;
    tile.line = 8;  // 32 texels of 16 bits: 64 bytes a row
    return tile;
}

void BM_TmemHashV5Tile32x32x16(benchmark::State& state) {
    const std::vector<uint8_t> tmem = randomTmem();
    for (auto _ : state) benchmark::DoNotOptimize(TMEMHasher::hash(tmem.data(), tile16(), 32, 32, 0, 5));
    // 32 x 32 texels of 2 bytes are 2048 bytes, the same count the plain XXH3 benchmark reports,
    // so the two throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_TmemHashV5Tile32x32x16);

void BM_XXH3Of2KiB(benchmark::State& state) {
    const std::vector<uint8_t> tmem = randomTmem();
    for (auto _ : state) benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), 2048));
    state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_XXH3Of2KiB);

// 2,000 entries, stored and deflated alike, of 4..64 KiB of half-compressible data.
const std::filesystem::path& mixedPack() {
    // The static initialiser builds the archive on the first call, and later calls only return its
    // path. The process id in the name keeps two runs at the same time from overwriting each
    // other's file.
    static const std::filesystem::path path = [] {
        const auto where =
            std::filesystem::temp_directory_path() / ("texture_cache_bench_" + std::to_string(::getpid()) + ".pmz");
        int error = 0;
        zip_t* archive = zip_open(where.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        std::mt19937 random(11);
        // The library reads the buffers when the archive is closed.
        std::vector<std::vector<uint8_t>> contents(2000);
        for (int i = 0; i < 2000; i++) {
            std::vector<uint8_t>* data = &contents[static_cast<size_t>(i)];
            data->resize(4096 + random() % 61440);
            // Even bytes repeat the low byte of their index every 256 bytes and odd bytes are
            // random, which leaves deflate about half of the data to shrink.
            for (size_t b = 0; b < data->size(); b++) (*data)[b] = (b & 1) ? uint8_t(random()) : uint8_t(b);
            zip_source_t* source = zip_source_buffer(archive, data->data(), data->size(), 0);
            const std::string name = "textures/" + std::to_string(i) + ".png";
            const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
            // Odd entries are stored and even ones deflated at level 6, 1000 of each, so a full
            // read covers both plain copying and decompression.
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     6);
        }
        zip_close(archive);
        return where;
    }();
    return path;
}

// Reads each entry once and returns the wall-clock seconds, thread start and join included. Worker
// t takes every threads-th name from t on: with 4 threads, worker 1 reads names 1, 5, 9 and so on,
// so the workers need no shared counter.
double readAllEntries(const FileSystem& pack, const std::vector<std::string>& names, unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; t++) {
        // The index t is captured by value because the loop goes on changing it; the references
        // stay valid because the workers are joined before the function returns.
        workers.emplace_back([&, t] {
            std::vector<uint8_t> buffer;
            for (size_t i = t; i < names.size(); i += threads) {
                buffer.resize(pack.getSize(names[i]));
                benchmark::DoNotOptimize(pack.load(names[i], buffer.data(), buffer.size()));
            }
        });
    }
    for (auto& w : workers) w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadMixedPack(benchmark::State& state) {
    auto pack = FileSystemZip::create(mixedPack(), "");
    if (pack == nullptr) return state.SkipWithError("pack");
    std::vector<std::string> names;
    for (auto it = pack->begin(); it != pack->end(); ++it) names.push_back(*it);
    for (auto _ : state) {
        // Only the reading is reported as iteration time; opening the pack and listing its names
        // happen before the loop.
        state.SetIterationTime(readAllEntries(*pack, names, static_cast<unsigned>(state.range(0))));
    }
}
BENCHMARK(BM_ReadMixedPack)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

struct GpuCache {
    std::unique_ptr<RenderInterface> renderInterface = createRenderInterface(RenderApi::VULKAN);
    std::unique_ptr<RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> direct, copy;
    std::unique_ptr<TextureCache> cache;
    uint64_t nextHash = 1;
    GpuCache() {
        if (device == nullptr) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        if (!library->setupCommonShaders(renderInterface.get(), device.get())) {
            // Leaves the cache null, as when there is no device at all, so callers need to test
            // only the cache.
            device.reset();
            return;
        }
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
    }
    ~GpuCache() {
        // The cache goes first because it was given raw pointers to both workers and the library.
        // The device and then the render interface follow as members, in reverse order of
        // declaration.
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
    }
};

GpuCache& gpu() {
    static GpuCache cache;
    return cache;
}

// Uploads 256 32x32 16-bit textures, `perBatch` at a time, and evicts them again.
double uploadTextures(GpuCache& g, int perBatch) {
    const std::vector<uint8_t> tmem = randomTmem();
    const auto start = std::chrono::steady_clock::now();
    // The batch size must be above zero, or the loop would not advance, and should divide 256: a
    // size of 100 would upload 300 textures.
    for (int i = 0; i < 256; i += perBatch) {
        std::vector<TextureUpload> uploads(static_cast<size_t>(perBatch));
        for (TextureUpload& upload : uploads) {
            // The counter lives in the shared cache object and only goes up, so later calls do not
            // repeat a hash even after the earlier textures were evicted.
            upload.hash = g.nextHash++;
            upload.width = 32;
            upload.height = 32;
            upload.loadTile = tile16();
            upload.bytes = tmem;
            upload.decodeTMEM = true;
        }
        TextureCacheQueueAccess::queue(*g.cache, std::move(uploads));
        // Waiting after each batch makes a size of 1 pay for 256 waits and a size of 256 for one,
        // which is the difference the ratio measures.
        g.cache->waitForGPUUploads();
    }
    // The time is taken before the eviction, so the clean-up is not counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<uint64_t> evicted;
    g.cache->incrementLock();
    g.cache->evict(1000000, evicted);
    g.cache->decrementLock();
    return seconds;
}

void BM_Upload256Textures(benchmark::State& state) {
    GpuCache& g = gpu();
    if (g.cache == nullptr) return state.SkipWithError("no Vulkan device");
    for (auto _ : state) state.SetIterationTime(uploadTextures(g, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Upload256Textures)->Arg(256)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps the shortest of several runs, the one least disturbed by other load on the machine.
double best(const std::function<double()>& run, int times) {
    double result = 1e30;
    for (int i = 0; i < times; i++) result = std::min(result, run());
    return result;
}

void printRatios() {
    const std::vector<uint8_t> tmem = randomTmem();
    const double hash = best(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            uint64_t sink = 0;
            // Summing the hashes and handing over the sum keeps the compiler from dropping the
            // calls. Both loops make 200000 calls, so the ratio of the totals is the ratio per
            // call.
            for (int i = 0; i < 200000; i++) sink += TMEMHasher::hash(tmem.data(), tile16(), 32, 32, 0, 5);
            benchmark::DoNotOptimize(sink);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        3);
    const double plain = best(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            uint64_t sink = 0;
            // The start moves through offsets 0 to 7 so that the input changes between calls; the
            // furthest read ends at byte 2055 of 4096.
            for (int i = 0; i < 200000; i++) sink += XXH3_64bits(tmem.data() + (i & 7), 2048);
            benchmark::DoNotOptimize(sink);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        3);
    printf("v5 hash of a 32x32 16-bit tile / XXH3-64 of 2 KiB: %.2f (goal at most 3)\n", hash / plain);

    auto pack = FileSystemZip::create(mixedPack(), "");
    std::vector<std::string> names;
    for (auto it = pack->begin(); it != pack->end(); ++it) names.push_back(*it);
    const double one = best([&] { return readAllEntries(*pack, names, 1); }, 3);
    const double four = best([&] { return readAllEntries(*pack, names, 4); }, 3);
    printf("reading 2,000 entries, 1 thread / 4 threads: %.2f (goal at least 2.5 on 4 free cores; %u cores here)\n",
           one / four, std::thread::hardware_concurrency());

    GpuCache& g = gpu();
    if (g.cache != nullptr) {
        const double batched = best([&] { return uploadTextures(g, 256); }, 3);
        const double single = best([&] { return uploadTextures(g, 1); }, 3);
        printf("256 one-upload batches / one batch of 256: %.2f (goal at least 4)\n", single / batched);
    }
    // The removal comes last because a later call of mixedPack would return the path without
    // building the file again.
    std::filesystem::remove(mixedPack());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratios are measured afresh here, whichever benchmarks the command line selected.
    printRatios();
    return 0;
}
