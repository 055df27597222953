// Producing a key's pixel and vertex SPIR-V by specialisation (spirvel) versus compiling the key's source with the
// key as literals (glslang), over the same 20 keys; pipeline creation on the device is timed apart, being the same
// in both routes. Also the ubershader: time until its variant 0 exists on the default threads against all eight on one
// thread, each side in a process of its own. After the benchmarks it prints the ratios (goals: specialising at least
// 20x faster; variant 0 within 0.25x of the one-thread time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "renderer/factory/render_factory.h"
#include "renderer/interface/render_builders.h"
#include "renderer/raster/raster_modules.h"
#include "renderer/raster/raster_shader.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/raster_shader_uber.h"
#include "renderer/shaders/shader_compiler.h"
#include "renderer/shaders/shader_library.h"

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
    // The process's processor time over the same spans: less sensitive than wall time to other load on the machine.
    double firstVariantCpu = 0, allVariantsCpu = 0;
};

double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Builds the ubershader on the given threads, timing until variant 0 exists and until all eight do.
UberTimes timeUber(Device& d, uint32_t threads) {
    const auto start = std::chrono::steady_clock::now();
    const double startCpu = processCpuSeconds();
    RasterShaderUber uber(d.device.get(), RenderShaderFormat::SPIRV, RenderMultisampling{}, d.library, threads);
    {
        std::unique_lock<std::mutex> lock(uber.firstPipelineMutex);
        uber.firstPipelineCondition.wait(lock, [&] { return uber.pipelines[0] != nullptr; });
    }
    UberTimes times;
    times.firstVariant = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.firstVariantCpu = processCpuSeconds() - startCpu;
    uber.waitForPipelineCreation();
    times.allVariants = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.allVariantsCpu = processCpuSeconds() - startCpu;
    return times;
}

uint32_t defaultUberThreads() { return RasterShaderCache::uberThreadCountFor(std::thread::hardware_concurrency()); }

// The first ubershader built in a process pays the driver's one-time costs, which later builds do not, so each
// side of the ratio is timed in a fresh process of its own: "cold" times that process's first build (the
// application's start), "warm" times a build after one untimed build (a later setup, e.g. a sample-count change).
constexpr const char* kChildFlag = "--uber_child=";
constexpr const char* kPairsFlag = "--uber_pairs=";

int runUberChild(const std::string& mode) {
    const bool warm = mode.rfind("warm", 0) == 0;
    const bool oneThread = mode.size() > 4 && mode.substr(mode.size() - 3) == "one";
    Device& d = sharedDevice();
    if (d.device == nullptr) return 1;
    if (warm) timeUber(d, defaultUberThreads());
    const UberTimes t = timeUber(d, oneThread ? 1 : defaultUberThreads());
    printf("uber-times %.6f %.6f %.6f %.6f\n", t.firstVariant, t.allVariants, t.firstVariantCpu, t.allVariantsCpu);
    return 0;
}

std::string selfPath;

UberTimes uberInChild(const std::string& mode) {
    UberTimes t;
    const std::string command = selfPath + " " + kChildFlag + mode;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return t;
    char line[256];
    while (fgets(line, sizeof(line), child) != nullptr) {
        sscanf(line, "uber-times %lf %lf %lf %lf", &t.firstVariant, &t.allVariants, &t.firstVariantCpu,
               &t.allVariantsCpu);
    }
    pclose(child);
    return t;
}

// A pair of fresh processes: default threads (variant 0 and all eight) and one thread (all eight).
struct UberPair {
    UberTimes defaultThreads, oneThread;
    double ratio() const { return defaultThreads.firstVariant / oneThread.allVariants; }
    double cpuRatio() const { return defaultThreads.firstVariantCpu / oneThread.allVariantsCpu; }
};
std::vector<UberPair> uberCold, uberWarm;

void BM_UberPipelines(benchmark::State& state, bool warm) {
    std::vector<UberPair>& pairs = warm ? uberWarm : uberCold;
    for (auto _ : state) {
        // Which side runs first alternates, so a change of load during the run touches both alike.
        const bool oneThreadFirst = pairs.size() % 2 == 1;
        UberPair pair;
        if (oneThreadFirst) pair.oneThread = uberInChild(warm ? "warm-one" : "cold-one");
        pair.defaultThreads = uberInChild(warm ? "warm-default" : "cold-default");
        if (!oneThreadFirst) pair.oneThread = uberInChild(warm ? "warm-one" : "cold-one");
        if (pair.defaultThreads.firstVariant <= 0 || pair.oneThread.allVariants <= 0)
            return state.SkipWithError("child process");
        pairs.push_back(pair);
        state.counters["variant0_ms"] = pair.defaultThreads.firstVariant * 1e3;
        state.counters["one_thread_ms"] = pair.oneThread.allVariants * 1e3;
        state.counters["ratio"] = pair.ratio();
    }
    state.counters["threads"] = defaultUberThreads();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

void printUber(const char* label, const std::vector<UberPair>& pairs, const char* note) {
    if (pairs.empty()) return;
    printf("ubershader, %s (%zu pairs of processes):\n", label, pairs.size());
    std::vector<double> ratios, cpuRatios;
    for (const UberPair& p : pairs) {
        printf(
            "  variant 0 after %.1f ms (%.1f ms processor), all eight after %.1f ms (default threads); all eight on "
            "one thread %.1f ms (%.1f ms processor; its variant 0 after %.1f ms); ratio %.2f, processor %.2f\n",
            p.defaultThreads.firstVariant * 1e3, p.defaultThreads.firstVariantCpu * 1e3,
            p.defaultThreads.allVariants * 1e3, p.oneThread.allVariants * 1e3, p.oneThread.allVariantsCpu * 1e3,
            p.oneThread.firstVariant * 1e3, p.ratio(), p.cpuRatio());
        ratios.push_back(p.ratio());
        cpuRatios.push_back(p.cpuRatio());
    }
    printf("  variant 0 / one thread: median %.2f, range %.2f-%.2f %s; processor time: median %.2f\n", median(ratios),
           *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()), note,
           median(cpuRatios));
}

// The form of the ratio measured before: a process's first variant 0 against a warm one-thread build.
void printMixed() {
    std::vector<double> ratios;
    for (size_t i = 0; i < uberCold.size() && i < uberWarm.size(); ++i)
        ratios.push_back(uberCold[i].defaultThreads.firstVariant / uberWarm[i].oneThread.allVariants);
    if (!ratios.empty())
        printf("ubershader, cold variant 0 against warm one thread (biased, for comparison): median %.2f\n",
               median(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(kChildFlag, 0) == 0) return runUberChild(arg.substr(strlen(kChildFlag)));
    }
    selfPath = std::filesystem::canonical("/proc/self/exe").string();
    int pairs = 3;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], kPairsFlag, strlen(kPairsFlag)) == 0)
            pairs = std::max(1, atoi(argv[i] + strlen(kPairsFlag)));
    }
    // Cold against cold, then warm against warm; the pairs are run as iterations.
    benchmark::RegisterBenchmark("BM_UberPipelines/cold", BM_UberPipelines, false)
        ->Iterations(pairs)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UberPipelines/warm", BM_UberPipelines, true)
        ->Iterations(pairs)
        ->Unit(benchmark::kMillisecond);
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
    printUber("cold against cold, each side its process's first build", uberCold,
              "(goal <= 0.25; the goal's figure: the application builds its ubershader first at start)");
    printUber("warm against warm, each side after one untimed build", uberWarm, "(a later setup; not the goal)");
    printMixed();
    benchmark::Shutdown();
    return 0;
}
