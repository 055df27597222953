// Set-up cost of the shader library and run-time compilation of three of its sources. After the benchmarks it
// prints the ratio of a sample-count change to a full set-up (goal: at most 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench_support/timing.h"
#include "bench_support/vulkan_device.h"
#include "renderer/factory/render_factory.h"
#include "renderer/shaders/shader_compiler.h"
#include "renderer/shaders/shader_library.h"

namespace {

using namespace PRISMO;

using Device = bench_support::VulkanDevice;

// Measures what it costs to set up a ShaderLibrary from nothing, to change only its sample count,
// and to compile single HLSL sources to SPIR-V at run time. All set-up work runs on one device,
// created on the first call here and kept until exit, so creating it is not part of a set-up.
// Without a device those benchmarks skip themselves and the closing ratio is left out. That ratio
// is timed separately after the benchmark run, so it does not depend on which benchmarks were
// selected.
Device& sharedDevice() {
    static Device device;
    return device;
}

RenderMultisampling samples(uint32_t count) {
    RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

// The common shaders come first, and if they fail the multisampling step is not tried. The library
// ends up at one sample, which is the state the sample-count changes start from.
bool fullSetup(Device& d, ShaderLibrary& library) {
    return library.setupCommonShaders(d.renderInterface.get(), d.device.get()) &&
           library.setupMultisamplingShaders(d.renderInterface.get(), d.device.get(), samples(1));
}

void BM_SetupCommonShaders(benchmark::State& state) {
    Device& d = sharedDevice();
    if (d.device == nullptr) return state.SkipWithError("no Vulkan device");
    for (auto _ : state) {
        // A new library on every pass keeps shaders made by the previous pass from being reused.
        // Its construction and destruction are timed with the set-up.
        ShaderLibrary library(false, false);
        if (!library.setupCommonShaders(d.renderInterface.get(), d.device.get())) state.SkipWithError("set-up");
    }
}
BENCHMARK(BM_SetupCommonShaders)->Unit(benchmark::kMillisecond);

void BM_SetupBothFull(benchmark::State& state) {
    Device& d = sharedDevice();
    if (d.device == nullptr) return state.SkipWithError("no Vulkan device");
    for (auto _ : state) {
        ShaderLibrary library(false, false);
        if (!fullSetup(d, library)) state.SkipWithError("set-up");
    }
}
BENCHMARK(BM_SetupBothFull)->Unit(benchmark::kMillisecond);

// Alternates between one and four samples on a library that is already set up.
void BM_MultisamplingChange(benchmark::State& state) {
    Device& d = sharedDevice();
    if (d.device == nullptr) return state.SkipWithError("no Vulkan device");
    ShaderLibrary library(false, false);
    if (!fullSetup(d, library)) return state.SkipWithError("set-up");
    // Starts at 4 because fullSetup left the library at 1. The calls then ask for 4, 1, 4 and so
    // on, so each one is a real change.
    uint32_t count = 4;
    for (auto _ : state) {
        if (!library.setupMultisamplingShaders(d.renderInterface.get(), d.device.get(), samples(count))) {
            state.SkipWithError("change");
        }
        count = count == 4 ? 1 : 4;
    }
}
BENCHMARK(BM_MultisamplingChange)->Unit(benchmark::kMillisecond);

struct Source {
    // The entry point must exist in the file and fit the profile's stage: vs for vertex, ps for
    // pixel and cs for compute.
    const char* file;
    const char* entry;
    const char* profile;
};
const Source Sources[] = {
    {"fullscreen.hlsl", "VSMain", "vs_6_0"},
    {"video_interface.hlsl", "PSMain", "ps_6_0"},
    {"rsp_world.hlsl", "CSMain", "cs_6_0"},
};

std::string readSource(const char* file) {
    std::ifstream in(std::string(PRISMO_SHADER_SOURCE_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_CompileLibrarySource(benchmark::State& state) {
    const Source& source = Sources[state.range(0)];
    // Read once before the loop, so file access is not part of the compile time.
    const std::string code = readSource(source.file);
    ShaderCompiler compiler;
    std::vector<uint8_t> blob;
    for (auto _ : state) {
        compiler.compile(code, source.entry, source.profile, RenderShaderFormat::SPIRV, blob);
        benchmark::DoNotOptimize(blob.data());
    }
    // The benchmark's name carries only the index, so the label tells which source was compiled.
    state.SetLabel(source.file);
}
// Both bounds are inclusive and index Sources directly, giving 0, 1 and 2. A change to the number
// of sources needs the upper bound changed with it.
BENCHMARK(BM_CompileLibrarySource)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void printChangeRatio() {
    Device& d = sharedDevice();
    if (d.device == nullptr) return;
    constexpr int Runs = 5;
    const double full = bench_support::averageSeconds(Runs, [&](int) {
        ShaderLibrary library(false, false);
        fullSetup(d, library);
    });
    // A second library is set up outside the timed part, so the runs below measure only the
    // change. Even and odd values of i ask for 4 and 1 samples, which makes successive runs switch
    // the count.
    ShaderLibrary library(false, false);
    fullSetup(d, library);
    const double change = bench_support::averageSeconds(Runs, [&](int i) {
        library.setupMultisamplingShaders(d.renderInterface.get(), d.device.get(), samples(i % 2 == 0 ? 4 : 1));
    });
    // Times are in seconds and are scaled to milliseconds for printing; the ratio needs no
    // scaling. A full set-up of 40 ms and a change of 12 ms give 0.30.
    printf("full set-up %.1f ms, sample-count change %.1f ms, ratio %.2f (goal at most 0.50)\n", full * 1e3,
           change * 1e3, change / full);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is a mistyped or
    // foreign argument and stops the run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printChangeRatio();
    return 0;
}
