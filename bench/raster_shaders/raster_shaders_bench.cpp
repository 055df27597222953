// Producing a key's pixel and vertex SPIR-V by specialisation (spirvel) versus compiling the key's source with the
// key as literals (glslang), over the same 20 keys; pipeline creation on the device is timed apart, being the same
// in both routes. After the benchmarks it prints the ratio (goal: specialising at least 20x faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "PRISMO/raster/raster_modules.h"
#include "PRISMO/raster/raster_shader.h"
#include "PRISMO/render_builders.h"
#include "PRISMO/render_factory.h"
#include "PRISMO/shaders/shader_compiler.h"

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

// The stage's source with the key as literal defines and the parameter header pasted in place of its include.
std::string literalSource(const char* stage, const ShaderDescription& key) {
    std::string source = readFile(std::string(PRISMO_RASTER_SHADER_DIR) + "/raster." + stage);
    const std::string params = readFile(std::string(PRISMO_RASTER_SHADER_DIR) + "/raster_params.glsl");
    source.replace(source.find("#extension GL_GOOGLE_include_directive : require"), 48, "");
    source.replace(source.find("#include \"raster_params.glsl\""), 29, params);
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

    Device() {
        if (device == nullptr) return;
        RenderPipelineLayoutBuilder builder;
        builder.begin(false, true);
        builder.addPushConstant(0, 0, 20, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
        builder.end();
        layout = builder.create(device.get());
    }
};

Device& sharedDevice() {
    static Device device;
    return device;
}

double specialiseSeconds = 0, compileSeconds = 0;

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
    RenderMultisampling multisampling;
    for (auto _ : state) {
        for (const ShaderDescription& key : keys) {
            auto pipeline = RasterShader::build(d.device.get(), key, d.layout.get(), RenderShaderFormat::SPIRV,
                                                multisampling, parsedSources());
            if (pipeline == nullptr) state.SkipWithError("pipeline");
        }
    }
}
BENCHMARK(BM_PipelineCreation)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (specialiseSeconds > 0 && compileSeconds > 0) {
        printf(
            "20 keys: specialising %.2f ms, compiling with glslang %.2f ms; compile / specialise = %.1f (goal >= 20)\n",
            specialiseSeconds * 1e3, compileSeconds * 1e3, compileSeconds / specialiseSeconds);
    }
    benchmark::Shutdown();
    return 0;
}
