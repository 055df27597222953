// Producing a key's pixel and vertex SPIR-V by specialisation (spirvel) versus compiling the key's source with the
// key as literals (glslang), over the same 20 keys; pipeline creation on the device is timed apart, being the same
// in both routes. Also the ubershader: time until its variant 0 exists and until all eight do, on the default
// threads, on one, and on the default threads once more. After the benchmarks it prints the ratios (goals:
// specialising at least 20x faster; variant 0 within 0.25x of the one-thread time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "PRISMO/raster/raster_modules.h"
#include "PRISMO/raster/raster_shader.h"
#include "PRISMO/raster/raster_shader_cache.h"
#include "PRISMO/raster/raster_shader_uber.h"
#include "PRISMO/render_builders.h"
#include "PRISMO/render_factory.h"
#include "PRISMO/shaders/shader_compiler.h"
#include "PRISMO/shaders/shader_library.h"

namespace {

using namespace PRISMO;

std::vector<ShaderDescription> sampleKeys() {
    std::mt19937 random(20);
    std::vector<ShaderDescription> keys;
    for (int k = 0; k < 20; ++k) keys.push_back({random(), random(), random(), random(), random() & ~(1u << 29)});
    return keys;
}

const OptimizerCacheSPIRV& parsedSources() {
    static OptimizerCacheSPIRV cache;
    static const bool parsed = cache.initialize(embeddedRasterSpecSources());
    (void)parsed;
    return cache;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stage's source with the key as literal defines and each included file pasted in place of its include.
std::string literalSource(const char* stage, const ShaderDescription& key) {
    std::string source = readFile(std::string(PRISMO_RASTER_SHADER_DIR) + "/raster." + stage);
    const std::string extension = "#extension GL_GOOGLE_include_directive : require";
    source.replace(source.find(extension), extension.size(), "");
    for (size_t at = source.find("#include \""); at != std::string::npos; at = source.find("#include \"", at)) {
        const size_t nameStart = at + 10, nameEnd = source.find('"', nameStart);
        const std::string name = source.substr(nameStart, nameEnd - nameStart);
        source.replace(at, nameEnd + 1 - at, readFile(std::string(PRISMO_RASTER_SHADER_DIR) + "/" + name));
    }
    char defines[512];
    snprintf(defines, sizeof(defines),
             "#define LITERAL_KEY\n#define RP_OML %uu\n#define RP_OMH %uu\n#define RP_CCL %uu\n#define RP_CCH "
             "%uu\n#define RP_FLAGS %uu\n%s",
             key.omL, key.omH, key.ccL, key.ccH, key.flags, (key.flags & 8u) != 0 ? "#define SMOOTH_ONLY\n" : "");
    const size_t afterVersion = source.find('\n') + 1;
    source.insert(afterVersion, defines);
    return source;
}

struct Device {
    std::unique_ptr<RenderInterface> renderInterface = createRenderInterface(RenderApi::VULKAN);
    std::unique_ptr<RenderDevice> device = renderInterface ? renderInterface->createDevice() : nullptr;
    std::unique_ptr<RenderPipelineLayout> layout;
    ShaderLibrary library{false, false};

    // The library is set up as the application does before the raster shaders, so the driver has made pipelines
    // before the ones timed here, as it has there.
    Device() {
        if (device == nullptr || !library.setupCommonShaders(renderInterface.get(), device.get())) {
            device.reset();
            return;
        }
        layout = RasterShaderUber::createPipelineLayout(device.get(), library);
    }
};

Device& sharedDevice() {
    static Device device;
    return device;
}

double specialiseSeconds = 0, compileSeconds = 0, parseSeconds = 0, pipelineSeconds = 0;

void BM_SpecialiseKeys(benchmark::State& state) {
    const OptimizerCacheSPIRV& cache = parsedSources();
    if (!cache.parsed) return state.SkipWithError("sources");
    const std::vector<ShaderDescription> keys = sampleKeys();
    std::vector<uint8_t> vs, ps;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const ShaderDescription& key : keys) RasterShader::specialize(key, 1, cache, vs, ps);
        specialiseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
BENCHMARK(BM_SpecialiseKeys)->Unit(benchmark::kMillisecond);

// Parsing the six specialisation sources, which every setup does once for all keys.
void BM_ParseSources(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OptimizerCacheSPIRV cache;
        if (!cache.initialize(embeddedRasterSpecSources())) return state.SkipWithError("sources");
        parseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
BENCHMARK(BM_ParseSources)->Unit(benchmark::kMillisecond);

void BM_CompileKeysWithGlslang(benchmark::State& state) {
    ShaderCompiler compiler;
    const std::vector<ShaderDescription> keys = sampleKeys();
    std::vector<std::pair<std::string, std::string>> sources;
    for (const ShaderDescription& key : keys)
        sources.emplace_back(literalSource("vert", key), literalSource("frag", key));
    std::vector<uint8_t> vs, ps;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [vertex, pixel] : sources) {
            compiler.compile(vertex, "main", "vs_6_0", RenderShaderFormat::SPIRV, vs, ShaderLanguage::GLSL);
            compiler.compile(pixel, "main", "ps_6_0", RenderShaderFormat::SPIRV, ps, ShaderLanguage::GLSL);
        }
        compileSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
BENCHMARK(BM_CompileKeysWithGlslang)->Unit(benchmark::kMillisecond);

// Shader modules and the pipeline from specialised SPIR-V: the device's share, the same in both routes.
void BM_PipelineCreation(benchmark::State& state) {
    Device& d = sharedDevice();
    if (d.device == nullptr) return state.SkipWithError("no Vulkan device");
    const std::vector<ShaderDescription> keys = sampleKeys();
    std::vector<uint8_t> vs, ps;
    for (auto _ : state) {
        double seconds = 0;
        for (const ShaderDescription& key : keys) {
            // Only the device's share: the specialisation is timed by BM_SpecialiseKeys.
            RasterShader::specialize(key, 1, parsedSources(), vs, ps);
            const auto start = std::chrono::steady_clock::now();
            auto vertex = d.device->createShader(vs.data(), vs.size(), "VSMain", RenderShaderFormat::SPIRV);
            auto pixel = d.device->createShader(ps.data(), ps.size(), "PSMain", RenderShaderFormat::SPIRV);
            PipelineCreation creation = RasterShader::creationForKey(key);
            creation.device = d.device.get();
            creation.pipelineLayout = d.layout.get();
            creation.vertexShader = vertex.get();
            creation.pixelShader = pixel.get();
            auto pipeline = RasterShader::createPipeline(creation);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (pipeline == nullptr) state.SkipWithError("pipeline");
        }
        pipelineSeconds = seconds;
    }
}
BENCHMARK(BM_PipelineCreation)->Unit(benchmark::kMillisecond);

struct UberTimes {
    double firstVariant = 0, allVariants = 0;
};
// Default threads as the process's first ubershader, one thread, then default threads again: the first build in
// a process pays the driver's one-time costs, which the later ones do not.
UberTimes uberDefault, uberOneThread, uberDefaultAgain;

// Builds the ubershader on the given threads, timing until variant 0 exists and until all eight do.
UberTimes timeUber(Device& d, uint32_t threads) {
    const auto start = std::chrono::steady_clock::now();
    RasterShaderUber uber(d.device.get(), RenderShaderFormat::SPIRV, RenderMultisampling{}, d.library, threads);
    {
        std::unique_lock<std::mutex> lock(uber.firstPipelineMutex);
        uber.firstPipelineCondition.wait(lock, [&] { return uber.pipelines[0] != nullptr; });
    }
    UberTimes times;
    times.firstVariant = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uber.waitForPipelineCreation();
    times.allVariants = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return times;
}

void BM_UberPipelines(benchmark::State& state) {
    Device& d = sharedDevice();
    if (d.device == nullptr) return state.SkipWithError("no Vulkan device");
    const uint32_t threads =
        state.range(0) == 1 ? 1 : RasterShaderCache::uberThreadCountFor(std::thread::hardware_concurrency());
    UberTimes& times = state.range(0) == 0 ? uberDefault : state.range(0) == 1 ? uberOneThread : uberDefaultAgain;
    for (auto _ : state) times = timeUber(d, threads);
    state.counters["threads"] = threads;
}
// 0: default threads, 1: one thread, 2: default threads again.
BENCHMARK(BM_UberPipelines)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (specialiseSeconds > 0 && compileSeconds > 0) {
        printf(
            "20 keys: specialising %.2f ms, compiling with glslang %.2f ms; compile / specialise = %.1f (goal >= 20)\n",
            specialiseSeconds * 1e3, compileSeconds * 1e3, compileSeconds / specialiseSeconds);
    }
    if (pipelineSeconds > 0) {
        printf(
            "20 keys: pipeline creation %.2f ms (both routes); totals: specialise %.2f ms (+ %.2f ms parsing the "
            "sources once), compile %.2f ms; ratio %.1f\n",
            pipelineSeconds * 1e3, (specialiseSeconds + pipelineSeconds) * 1e3, parseSeconds * 1e3,
            (compileSeconds + pipelineSeconds) * 1e3,
            (compileSeconds + pipelineSeconds) / (specialiseSeconds + pipelineSeconds));
    }
    if (uberOneThread.allVariants > 0 && uberDefault.firstVariant > 0) {
        printf(
            "ubershader: variant 0 after %.1f ms, all eight after %.1f ms (default threads); all eight on one "
            "thread %.1f ms (variant 0 there after %.1f ms); variant 0 / one thread = %.2f (goal <= 0.25)\n",
            uberDefault.firstVariant * 1e3, uberDefault.allVariants * 1e3, uberOneThread.allVariants * 1e3,
            uberOneThread.firstVariant * 1e3, uberDefault.firstVariant / uberOneThread.allVariants);
    }
    if (uberOneThread.allVariants > 0 && uberDefaultAgain.firstVariant > 0) {
        printf("ubershader built again on default threads: variant 0 after %.1f ms; / one thread = %.2f\n",
               uberDefaultAgain.firstVariant * 1e3, uberDefaultAgain.firstVariant / uberOneThread.allVariants);
    }
    benchmark::Shutdown();
    return 0;
}
