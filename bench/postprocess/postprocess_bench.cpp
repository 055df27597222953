// Post-processing per present on the software driver. Recording: the thread's CPU time of recording ScaleFX's six
// passes against one passthrough pass (goals: at most 3 x, and under 0.1 ms). Frames: a 320 x 240 picture shown at
// 1920 x 1080, as the present thread shows it with post-processing off (one draw of the picture to the screen) and
// with each built-in preset (its passes, then the same draw of the result); printed as ratios to off.
//   VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.json ./build/bin/postprocess_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/platform/system_info.h"
#include "bench_support/ratio_main.h"
#include "bench_support/timing.h"
#include "bench_support/vulkan_device.h"
#include "renderer/postprocess/builtin_presets.h"
#include "renderer/postprocess/chain.h"

namespace {

using namespace PRISMO;

constexpr uint32_t Width = 320, Height = 240;
constexpr float ScreenWidth = 1920.0f, ScreenHeight = 1080.0f;
const char* const Presets[] = {"sharp-bilinear", "pixel-aa", "scalefx", "mmpx", "crt-lottes-fast", "scanlines"};

struct Setup {
    bench_support::VulkanDevice vulkan;
    RenderDevice* device = vulkan.device.get();
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderTexture> picture;
    std::unique_ptr<RenderBuffer> staging;
    SlangFX::MemoryFileProvider files;
    std::unique_ptr<SlangFX::LayeredFileProvider> provider;
    std::map<std::string, std::unique_ptr<PostProcessChain>> chains;

    Setup() {
        if (device == nullptr) return;
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList(RenderCommandListType::DIRECT);
        fence = device->createCommandFence();
        files.addFile("/bench/copy.slangp",
                      "shaders = 1\nshader0 = @builtin/common/passthrough.slang\nscale_type0 = source\n");
        files.addFile("/bench/screen.slangp",
                      "shaders = 1\nshader0 = @builtin/common/passthrough.slang\nfilter_linear0 = true\n"
                      "scale_type0 = viewport\n");
        provider = std::make_unique<SlangFX::LayeredFileProvider>(&SlangFX::getBuiltinFiles(), &files);
        chains["copy"] = chain("/bench/copy.slangp");
        chains["screen"] = chain("/bench/screen.slangp");
        for (const char* id : Presets) chains[id] = chain(std::string("@builtin/") + id + "/" + id + ".slangp");
        uploadPicture();
    }

    std::unique_ptr<PostProcessChain> chain(const std::string& path) {
        auto made = std::make_unique<PostProcessChain>();
        std::string error;
        if (!SlangFX::buildProgram(*provider, path, SlangFX::SlangTarget::SPIRV, made->program, error) ||
            !createChainObjects(device, RenderShaderFormat::SPIRV, nullptr, *made, *provider, error)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
            std::abort();
        }
        return made;
    }

    // Vertical bars and a checker, so that every preset finds edges.
    void uploadPicture() {
        constexpr uint32_t RowTexels = 320;
        std::vector<uint8_t> pixels(size_t(Width) * Height * 4);
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                uint8_t* p = &pixels[(size_t(y) * Width + x) * 4];
                const bool light = ((x / 16) + (y / 16)) % 2 == 0;
                p[0] = uint8_t(light ? 220 : 40);
                p[1] = uint8_t((x * 255) / Width);
                p[2] = uint8_t(light ? 60 : 200);
                p[3] = 255;
            }
        }
        RenderBufferDesc desc;
        desc.size = pixels.size();
        desc.heapType = RenderHeapType::UPLOAD;
        staging = device->createBuffer(desc);
        std::memcpy(staging->map(), pixels.data(), pixels.size());
        staging->unmap();
        picture = device->createTexture(RenderTextureDesc::Texture2D(Width, Height, 1, RenderFormat::R8G8B8A8_UNORM));
        list->begin();
        const RenderTextureBarrier toCopy{picture.get(), RenderTextureLayout::COPY_DEST};
        list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(RenderTextureCopyLocation::Subresource(picture.get(), 0),
                                RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                           Width, Height, 1, RowTexels));
        const RenderTextureBarrier toRead{picture.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        list->end();
        submit();
    }

    static std::vector<float> values(const PostProcessChain& chain) {
        std::vector<float> result;
        for (const auto& p : chain.program.parameters) result.push_back(p.value);
        return result;
    }

    // Records `chain` over the picture into the open list; the output goes to `output`.
    void record(PostProcessChain& chain, RenderTexture* texture, uint32_t width, uint32_t height, float outWidth,
                float outHeight, PostProcessOutput& output) {
        const PostProcessInput input{
            texture, RenderFormat::R8G8B8A8_UNORM, width, height, float(width), float(height), outWidth, outHeight};
        const std::vector<float> parameterValues = values(chain);
        if (!recordChain(device, chain, list.get(), input, parameterValues, output)) std::abort();
    }

    void submit() {
        const RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // One present: the preset's passes (none for off), then the result drawn to the screen, submitted and waited
    // for. Returns the seconds spent recording the preset's passes.
    double frame(const char* preset) {
        PostProcessOutput output{picture.get(), Width, Height, false};
        list->begin();
        // The thread's CPU time: recording is work of this thread alone, and a busy machine does not inflate it.
        const double start = platform::thread_cpu_seconds();
        if (preset != nullptr) record(*chains[preset], picture.get(), Width, Height, ScreenWidth, ScreenHeight, output);
        const double recording = platform::thread_cpu_seconds() - start;
        PostProcessOutput shown;
        record(*chains["screen"], output.texture, output.width, output.height, ScreenWidth, ScreenHeight, shown);
        list->end();
        submit();
        return recording;
    }
};

Setup& shared() {
    static Setup setup;
    return setup;
}

void recordingBenchmark(benchmark::State& state, const char* chain) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    s.frame(chain);
    for (auto _ : state) state.SetIterationTime(s.frame(chain));
}

void BM_RecordPassthrough(benchmark::State& state) { recordingBenchmark(state, "copy"); }
// The manual time is the recording alone, microseconds of a frame that takes milliseconds: left to itself, Google
// Benchmark would run frames until the recordings add up to its minimum time, which takes a quarter of an hour.
constexpr int RecordIterations = 300;
BENCHMARK(BM_RecordPassthrough)->UseManualTime()->Iterations(RecordIterations)->Unit(benchmark::kMicrosecond);

void BM_RecordScaleFx(benchmark::State& state) { recordingBenchmark(state, "scalefx"); }
BENCHMARK(BM_RecordScaleFx)->UseManualTime()->Iterations(RecordIterations)->Unit(benchmark::kMicrosecond);

// The frame waits for the GPU, so its time is the wall clock's: the CPU time of the thread is a small part of it.
void BM_Frame(benchmark::State& state, const char* preset) {
    Setup& s = shared();
    if (s.device == nullptr) return state.SkipWithError("no Vulkan device");
    s.frame(preset);
    for (auto _ : state) s.frame(preset);
}
BENCHMARK_CAPTURE(BM_Frame, off, nullptr)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, sharp_bilinear, "sharp-bilinear")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, pixel_aa, "pixel-aa")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, scalefx, "scalefx")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, mmpx, "mmpx")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, crt_lottes_fast, "crt-lottes-fast")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, scanlines, "scanlines")->UseRealTime()->Unit(benchmark::kMillisecond);

void printSpread(const char* name, const bench_support::Spread& s, double scale, const char* unit) {
    std::printf("  %-26s %8.2f %s (%.2f-%.2f)\n", name, s.median * scale, unit, s.low * scale, s.high * scale);
}

// Paired rounds, so the machine's drift between rounds cancels in each ratio; medians with their range.
void printRatios() {
    Setup& s = shared();
    if (s.device == nullptr) return;
    constexpr int Rounds = 9, RecordRuns = 50, FrameRuns = 5;
    std::vector<double> passthrough, scalefx, ratio;
    for (int r = 0; r < Rounds; r++) {
        double a = 0.0, b = 0.0;
        for (int i = 0; i < RecordRuns; i++) b += s.frame("scalefx") / RecordRuns;
        for (int i = 0; i < RecordRuns; i++) a += s.frame("copy") / RecordRuns;
        passthrough.push_back(a);
        scalefx.push_back(b);
        ratio.push_back(b / a);
    }
    std::printf("recording per present (CPU time), medians of %d rounds (range):\n", Rounds);
    printSpread("passthrough", bench_support::spreadOf(passthrough), 1e6, "us");
    printSpread("scalefx (goal under 100 us)", bench_support::spreadOf(scalefx), 1e6, "us");
    printSpread("scalefx / passthrough (goal at most 3)", bench_support::spreadOf(ratio), 1.0, "x");
    std::printf("frame at 1920 x 1080 with each preset against post-processing off, medians of %d rounds (range):\n",
                Rounds);
    for (const char* preset : Presets) {
        const bench_support::PairedRatio r = bench_support::pairedRatio(
            Rounds, FrameRuns, [&](int) { s.frame(preset); }, [&](int) { s.frame(nullptr); });
        std::printf("  %-16s %7.2f ms (%.2f-%.2f), off %6.2f ms, ratio %.2f (%.2f-%.2f)\n", preset, r.a.median * 1e3,
                    r.a.low * 1e3, r.a.high * 1e3, r.b.median * 1e3, r.ratio.median, r.ratio.low, r.ratio.high);
    }
}

}  // namespace

int main(int argc, char** argv) { return bench_support::runThenPrintRatios(argc, argv, printRatios); }
