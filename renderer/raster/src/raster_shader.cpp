/*
 * Makes the shaders and pipeline of a single key. OptimizerCacheSPIRV parses six SPIR-V sources
 * once; build then has specialize write the key into their specialisation constants, creates
 * shaders from the two resulting modules and combines them with the state from creationForKey.
 * Constants and output buffers are thread-local, so compilation threads do not overwrite each
 * other's work. A null pipeline is the normal sign of failure and leaves the key to the
 * ubershader. generateShaderText is a separate route that writes the key out as HLSL text.
 */
#include "renderer/raster/raster_shader.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

#include "base/platform/log.h"

namespace PRISMO {

using namespace RasterKey;

// Prefix of both generated shaders. The field names must match the assignments that
// ShaderDescription::toShader writes, since that text is compiled against this struct.
const char* const RenderParamsText =
    "uint select_uint(bool cond, uint val1, uint val2) {\n"
    "    return select(cond, val1, val2);\n"
    "}\n"
    "int select_int(bool cond, int val1, int val2) {\n"
    "    return select(cond, val1, val2);\n"
    "}\n"
    " typedef uint RenderFlags;\n"
    "    struct RenderParams {\n"
    "        uint ccL;\n"
    "        uint ccH;\n"
    "        uint omL;\n"
    "        uint omH;\n"
    "        RenderFlags flags;\n"
    "    };\n"
    "\n";

// The key is baked in as a getRenderParams function that returns constants. RasterVS and RasterPS
// are merely declared in the text, so it has to be linked with code that defines them.
RasterShaderText RasterShader::generateShaderText(const ShaderDescription& desc) {
    const bool smooth = (desc.flags & kSmoothShading) != 0;
    const std::string params = std::string("RenderParams getRenderParams() {") + desc.toShader() + "; return rp; }";
    RasterShaderText text;
    // A smooth key has no flat colour output: the vertex shader catches it in a local, which keeps
    // the RasterVS call the same for both kinds. A flat key exports it as COLOR1. The pixel shader
    // below must make the same choice or the stage interfaces no longer match.
    text.vertexShader = std::string(RenderParamsText) + params +
                        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, "
                        "out float4, out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   "
                        "in float2 iUV : TEXCOORD,   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   "
                        "out float2 oUV : TEXCOORD,   out float4 oSmoothColor : COLOR0" +
                        (smooth ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {") +
                        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, "
                        "oFlatColor);}";
    // For a flat key COLOR1 is read with nointerpolation; for a smooth key the interpolated colour
    // stands in for it. A false result from RasterPS discards the pixel before either output is
    // written.
    text.pixelShader = std::string(RenderParamsText) + params +
                       "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
                       "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 "
                       "vertexUV : TEXCOORD, in float4 vertexSmoothColor : COLOR0" +
                       (smooth ? "" : ", nointerpolation in float4 vertexFlatColor : COLOR1") +
                       ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {" +
                       (smooth ? "float4 vertexFlatColor = vertexSmoothColor;" : "") +
                       "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), "
                       "vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor, "
                       "resultAlpha)) discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    return text;
}

// All six sources must parse. The chain stops at the first failure, leaving the later shaders
// unparsed, and the parsed flag then makes specialize and build refuse to use any of them.
bool OptimizerCacheSPIRV::initialize(const RasterSpecSources& sources) {
    parsed = vertex.parse(sources.vertex.data, sources.vertex.size) &&
             vertexFlat.parse(sources.vertexFlat.data, sources.vertexFlat.size) &&
             pixel.parse(sources.pixel.data, sources.pixel.size) &&
             pixelMS.parse(sources.pixelMS.data, sources.pixelMS.size) &&
             pixelFlat.parse(sources.pixelFlat.data, sources.pixelFlat.size) &&
             pixelFlatMS.parse(sources.pixelFlatMS.data, sources.pixelFlatMS.size);
    if (!parsed)
        platform::log::print(platform::log::Area::Untagged,
                             "Raster shaders: a specialisation source failed to parse; specialisation is off.");
    return parsed;
}

// Resetting the flag along with the shaders keeps build from running on emptied modules until
// initialize succeeds again.
void OptimizerCacheSPIRV::clear() {
    for (spirvel::Shader* shader : {&vertex, &vertexFlat, &pixel, &pixelMS, &pixelFlat, &pixelFlatMS}) {
        shader->clear();
    }
    parsed = false;
}

namespace {

// Scratch of one compilation thread, kept for its life so specialising allocates nothing once grown.
struct SpecScratch {
    std::vector<spirvel::SpecConstant> specConstants;

    SpecScratch() {
        // Each constant sits at the index equal to its id, 0 to 4, with room for one value.
        // specialize indexes this vector with the Spec names, so ids and positions must stay in
        // step.
        for (uint32_t id = 0; id < 5; ++id) specConstants.push_back({id, {0}});
    }
};

thread_local SpecScratch tSpecScratch;
// Overwritten by the next key this thread builds, so a module has to be handed to the device
// before then.
thread_local std::vector<uint8_t> tOptimizedVS, tOptimizedPS;

}  // namespace

// Returns true only if both stages were rewritten. On failure the outputs must not be used: the
// vertex stage may already be done while the pixel stage is not.
bool RasterShader::specialize(const ShaderDescription& desc, uint32_t sampleCount, const OptimizerCacheSPIRV& cache,
                              std::vector<uint8_t>& vertexOut, std::vector<uint8_t>& pixelOut) {
    if (!cache.parsed) return false;
    const bool smooth = (desc.flags & kSmoothShading) != 0, ms = sampleCount >= 2;
    // The vertex source depends on shading alone, the pixel source also on the sample count. A
    // flat key at 4 samples takes vertexFlat and pixelFlatMS; a smooth key at 1 sample takes
    // vertex and pixel.
    const spirvel::Shader& vs = smooth ? cache.vertex : cache.vertexFlat;
    const spirvel::Shader& ps =
        smooth ? (ms ? cache.pixelMS : cache.pixel) : (ms ? cache.pixelFlatMS : cache.pixelFlat);
    std::vector<spirvel::SpecConstant>& constants = tSpecScratch.specConstants;
    // The vector is reused between keys, so all five values are written each time; one left out
    // would carry over from the thread's previous key.
    constants[SpecOtherModeL].values[0] = desc.omL;
    constants[SpecOtherModeH].values[0] = desc.omH;
    constants[SpecColorCombinerL].values[0] = desc.ccL;
    constants[SpecColorCombinerH].values[0] = desc.ccH;
    constants[SpecFlagsValue].values[0] = desc.flags;
    const spirvel::Options options{true};
    return spirvel::Optimizer::run(vs, constants.data(), 5, vertexOut, options) &&
           spirvel::Optimizer::run(ps, constants.data(), 5, pixelOut, options);
}

// Returns null when the format is not SPIR-V, the sources are not parsed, specialising fails or a
// shader cannot be created. Exceptions are not caught here; RasterShaderCache::compile does that
// for its workers.
std::unique_ptr<RenderPipeline> RasterShader::build(RenderDevice* device, const ShaderDescription& desc,
                                                    const RenderPipelineLayout* pipelineLayout,
                                                    RenderShaderFormat shaderFormat,
                                                    const RenderMultisampling& multisampling,
                                                    const OptimizerCacheSPIRV& optimizerCache) {
    if (shaderFormat != RenderShaderFormat::SPIRV || !optimizerCache.parsed) return nullptr;
    // A half-rewritten module must never reach the driver: the key is left to the ubershader.
    if (!specialize(desc, multisampling.sampleCount, optimizerCache, tOptimizedVS, tOptimizedPS)) {
        platform::log::print(platform::log::Area::Untagged,
                             "Raster shaders: specialising key %016" PRIx64 " failed; the ubershader draws it.",
                             desc.hash());
        return nullptr;
    }
    std::unique_ptr<RenderShader> vertexShader =
        device->createShader(tOptimizedVS.data(), tOptimizedVS.size(), "VSMain", RenderShaderFormat::SPIRV);
    std::unique_ptr<RenderShader> pixelShader =
        device->createShader(tOptimizedPS.data(), tOptimizedPS.size(), "PSMain", RenderShaderFormat::SPIRV);
    if (vertexShader == nullptr || pixelShader == nullptr) return nullptr;
    // The key supplies the state bits and the caller the rest. The raw shader pointers are valid
    // for the createPipeline call only, because the owning locals are destroyed on return.
    PipelineCreation creation = creationForKey(desc);
    creation.device = device;
    creation.pipelineLayout = pipelineLayout;
    creation.vertexShader = vertexShader.get();
    creation.pixelShader = pixelShader.get();
    creation.multisampling = multisampling;
    return createPipeline(creation);
}

}  // namespace PRISMO
