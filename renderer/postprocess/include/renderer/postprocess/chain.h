#pragma once
// A built program made runnable on the GPU: samplers, the quad, lookup textures and, per pass, shaders, a
// descriptor set, a pipeline, a uniform buffer and an output target. The objects are made on the thread that
// selects a preset; the chain is then run once per presented image on the present thread.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "renderer/interface/render_builders.h"
#include "renderer/interface/render_interface.h"
#include "renderer/postprocess/program.h"

namespace PRISMO {

class ShaderCompiler;

// Samplers by filter and wrap mode: index = 4 x linear + wrap mode.
inline constexpr uint32_t PostProcessSamplerCount = 8;
inline constexpr uint32_t PostProcessWrapModes = 4;
uint32_t postProcessSamplerIndex(bool linear, SlangFX::WrapMode wrapMode);

// The quad every pass draws: four vertices of a float4 position and a float2 texture coordinate, a strip over the
// unit square that the pass's MVP maps to clip space.
inline constexpr uint32_t PostProcessQuadVertices = 4;
inline constexpr uint32_t PostProcessVertexStride = 24;
inline constexpr uint32_t PostProcessQuadBytes = PostProcessQuadVertices * PostProcessVertexStride;
inline constexpr RenderInputSlot PostProcessInputSlot{0, PostProcessVertexStride,
                                                      RenderInputSlotClassification::PER_VERTEX_DATA};
extern const std::array<RenderInputElement, 2> PostProcessInputElements;

struct PostProcessLut {
    std::unique_ptr<RenderTexture> texture;  // 8-bit RGBA, one mip level
    std::unique_ptr<RenderBuffer> uploadBuffer;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowPitch = 0;  // of the upload buffer, in texels
    bool uploaded = false;
};

struct PostProcessPassGpu {
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    RenderDescriptorSetBuilder setBuilder;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;
    std::unique_ptr<RenderPipeline> pipeline;
    std::unique_ptr<RenderBuffer> uniformBuffer;  // null without a uniform block
    uint32_t uniformBufferSize = 0;
    uint32_t uniformBufferIndex = 0;
    std::vector<uint32_t> textureIndices;  // one per texture binding plan
    RenderFormat format = RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTexture> outputTexture;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> uniformBytes;
    std::vector<uint8_t> pushConstantBytes;
};

// Declared so that every GPU object is released before the samplers its pipelines were made with.
struct PostProcessChain {
    std::string id;
    SlangFX::Program program;
    std::vector<std::unique_ptr<RenderSampler>> samplers;
    std::vector<PostProcessPassGpu> passes;
    std::vector<PostProcessLut> luts;
    PostProcessLut fallbackLut;  // one transparent black texel
    std::unique_ptr<RenderBuffer> vertexBuffer;
    std::unique_ptr<RenderTexture> originalCopy;
    RenderFormat originalCopyFormat = RenderFormat::UNKNOWN;
    uint32_t originalCopyWidth = 0;
    uint32_t originalCopyHeight = 0;
    uint32_t frameCount = 0;
    // A texture could not be made at present time; the chain is skipped from then on.
    bool failed = false;
};

struct PostProcessOutput {
    RenderTexture* texture = nullptr;  // owned by the chain
    uint32_t width = 0;
    uint32_t height = 0;
    bool exactSize = false;  // the result already has the requested output size
};

// One presented image as the chain receives it: the texture, the part of it from the top-left corner that holds
// the picture, and the size of the screen area the result will cover.
struct PostProcessInput {
    RenderTexture* texture = nullptr;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    float sourceWidth = 0.0f;
    float sourceHeight = 0.0f;
    float outputWidth = 0.0f;
    float outputHeight = 0.0f;
};

RenderFormat passOutputFormat(SlangFX::PassFormat format);

// Fills the GPU fields of `chain` from its program, reading lookup images through `provider`. `compiler` turns
// HLSL into DXIL and is only used for that shader format. False with the reason in `error`.
bool createChainObjects(RenderDevice* device, RenderShaderFormat shaderFormat, const ShaderCompiler* compiler,
                        PostProcessChain& chain, const SlangFX::FileProvider& provider, std::string& error);

// Makes the lookup texture and its upload buffer and fills the buffer from tightly packed 8-bit RGBA pixels.
bool createLut(RenderDevice* device, PostProcessLut& lut, const uint8_t* pixels, uint32_t width, uint32_t height);

// Records every pass of `chain` into `list` for one presented image, with the present thread's copy of the
// parameter values. False when the chain cannot run (the caller then shows the unprocessed image). The caller
// must have waited for the GPU work of the previous run: the descriptor sets and uniform buffers are rewritten.
bool recordChain(RenderDevice* device, PostProcessChain& chain, RenderCommandList* list, const PostProcessInput& input,
                 std::span<const float> parameterValues, PostProcessOutput& output);

}  // namespace PRISMO
