// Cost of the RDRAM check of an unchanged 320 x 240 16-bit framebuffer against the check and GPU-compared upload
// of a changed one. After the benchmarks it prints their ratio (goal: at most 0.05).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_support/timing.h"
#include "bench_support/vulkan_device.h"
#include "renderer/factory/render_factory.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"

namespace {

using namespace PRISMO;

// Times one framebuffer check in two states, with RAM untouched and with one byte rewritten so
// that an upload follows. Both benchmarks and the final ratio go through the same lazily built
// setup, so RAM contents and manager state carry over from one to the next. A null device is the
// shared signal that nothing can be measured.
constexpr uint32_t Width = 320, Height = 240, Address = 0x100000;

struct Setup : bench_support::VulkanDevice {
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    FramebufferChangePool pool;
    EmulatedFramebufferManager manager;
    std::vector<uint8_t> ram = std::vector<uint8_t>(4 << 20, 0);
    Framebuffer* framebuffer = nullptr;

    Setup() {
        if (device == nullptr) return;
        worker = std::make_unique<RenderWorker>(device.get(), "Bench", RenderCommandListType::DIRECT);
        library = std::make_unique<ShaderLibrary>(false, false);
        // Resetting the device turns a shader failure into the same state as having no device,
        // which callers test before they use the manager; it is not bound yet here.
        if (!library->setupCommonShaders(renderInterface.get(), device.get()) ||
            !library->setupMultisamplingShaders(renderInterface.get(), device.get(), RenderMultisampling())) {
            device.reset();
            return;
        }
        manager.bindGPU({worker.get(), &pool, nullptr, library.get()});
        framebuffer = &manager.get(Address, 2, Width, Height);
        // Marks all 320 * 240 * 2 = 153600 bytes as written. From Address they end at 0x125800,
        // well inside the 4 MiB of RAM.
        framebuffer->sizeWritten = Width * Height * 2;
        framebuffer->lastWriteType = Framebuffer::Type::Color;
    }
    RdramView rdram() { return RdramView(ram.data(), ram.size()); }
    // One pass of the check; with `change` a byte is rewritten first, so the check finds it and uploads it.
    void check(bool change, uint8_t value) {
        // Offset 4 lies inside the framebuffer. Writing the value already there changes nothing,
        // so callers vary it from pass to pass.
        if (change) ram[Address + 4] = value;
        std::vector<Framebuffer*> changed;
        std::vector<FramebufferOperation> operations;
        std::vector<uint32_t> discards;
        manager.checkRAM(rdram(), changed, true);
        if (!changed.empty()) manager.uploadRAM(changed, rdram(), false, operations, discards);
        pool.reset();
        // Keep the history short, as frame recording does once per frame.
        manager.find(Address)->nativeTarget.resetBufferHistory();
    }
};

Setup& shared() {
    static Setup setup;
    return setup;
}

void BM_CheckUnchanged(benchmark::State& state) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    // Takes the upload of this write outside the timed loop, which then sees unchanged RAM.
    s.check(true, 1);
    for (auto _ : state) s.check(false, 0);
}
BENCHMARK(BM_CheckUnchanged)->Unit(benchmark::kMicrosecond);

void BM_CheckAndUploadChanged(benchmark::State& state) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    uint8_t value = 0;
    // The byte wraps from 255 to 0, so consecutive iterations still write different values.
    for (auto _ : state) s.check(true, ++value);
}
BENCHMARK(BM_CheckAndUploadChanged)->Unit(benchmark::kMicrosecond);

void printRatio() {
    Setup& s = shared();
    if (s.device == nullptr) return;
    // Values run from 7 to 26, so consecutive passes differ. An unchanged check of 2 us against
    // 100 us here would print 0.020.
    const double upload = bench_support::averageSeconds(20, [&](int i) { s.check(true, uint8_t(i + 7)); });
    const double unchanged = bench_support::averageSeconds(200, [&](int) { s.check(false, 0); });
    printf("check unchanged %.1f us, check and upload changed %.1f us, ratio %.3f (goal at most 0.05)\n",
           unchanged * 1e6, upload * 1e6, unchanged / upload);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio();
    return 0;
}
