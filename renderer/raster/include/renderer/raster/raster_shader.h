#pragma once
// One graphics pipeline per raster-shader key, specialised from SPIR-V modules that hold the raster logic with the
// key as specialisation constants; plus the pipeline description every raster pipeline shares (the ubershader's
// too), the generated entry-point text the debugger shows, and the renderer's fixed sample patterns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "renderer/interface/render_interface.h"
#include "renderer/raster/shader_description.h"
#include "renderer/spirvel/spirvel.h"

namespace PRISMO {

struct PipelineCreation {
    RenderDevice* device = nullptr;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* pixelShader = nullptr;
    bool alphaBlend = false;
    bool culling = false;
    bool noDepthClip = false;
    bool zCompare = false;
    bool zUpdate = false;
    bool alphaAccumulate = false;
    bool usesHDR = false;
    std::vector<RenderSpecConstant> specConstants;
    RenderMultisampling multisampling;
};

struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;
};

// The HLSL prelude declaring RenderParams; 338 bytes.
extern const char* const RenderParamsText;

// Specialisation constant ids of the raster modules (the vertex modules declare 0, 1 and 4 only).
enum RasterSpecId : uint32_t {
    SpecOtherModeL = 0,
    SpecOtherModeH = 1,
    SpecColorCombinerL = 2,
    SpecColorCombinerH = 3,
    SpecFlagsValue = 4,
};

struct SpirvBytes {
    const void* data = nullptr;
    size_t size = 0;
};

// The six modules a key is specialised from. Their bytes must outlive the cache.
struct RasterSpecSources {
    SpirvBytes vertex, vertexFlat, pixel, pixelMS, pixelFlat, pixelFlatMS;
};

// The parsed specialisation sources, read by every compilation thread at once.
struct OptimizerCacheSPIRV {
    spirvel::Shader vertex, vertexFlat, pixel, pixelMS, pixelFlat, pixelFlatMS;
    bool parsed = false;

    // Parses the six in a fixed order; false (and specialisation off) when any of them fails.
    bool initialize(const RasterSpecSources& sources);
    void clear();
};

// The colour format of the raster render targets.
RenderFormat rasterColorFormat(bool usesHDR);

class RasterShader {
public:
    ShaderDescription desc;
    std::unique_ptr<RenderPipeline> pipeline;

    RasterShader(const ShaderDescription& desc, std::unique_ptr<RenderPipeline> pipeline)
        : desc(desc), pipeline(std::move(pipeline)) {}

    // Specialises both modules for the key and builds the pipeline; null when specialisation or the device fails
    // (the ubershader then draws the key). One line on standard error names the failing key.
    static std::unique_ptr<RenderPipeline> build(RenderDevice* device, const ShaderDescription& desc,
                                                 const RenderPipelineLayout* pipelineLayout,
                                                 RenderShaderFormat shaderFormat,
                                                 const RenderMultisampling& multisampling,
                                                 const OptimizerCacheSPIRV& optimizerCache);

    // Specialised SPIR-V of the key's vertex and pixel modules; false when the optimizer reports a failure.
    static bool specialize(const ShaderDescription& desc, uint32_t sampleCount, const OptimizerCacheSPIRV& cache,
                           std::vector<uint8_t>& vertexOut, std::vector<uint8_t>& pixelOut);

    // The switches of the pipeline description that follow from the key.
    static PipelineCreation creationForKey(const ShaderDescription& desc);
    static bool alphaBlendForKey(const ShaderDescription& desc);
    static RenderGraphicsPipelineDesc describePipeline(const PipelineCreation& creation);
    static std::unique_ptr<RenderPipeline> createPipeline(const PipelineCreation& creation);
    static RasterShaderText generateShaderText(const ShaderDescription& desc);
    static RenderMultisampling generateMultisamplingPattern(uint32_t sampleCount, bool sampleLocationsSupported);
};

// Vertex input shared by every raster pipeline: position, texture coordinate and colour in three buffers.
extern const RenderInputSlot RasterInputSlots[3];
extern const RenderInputElement RasterInputElements[3];

}  // namespace PRISMO
