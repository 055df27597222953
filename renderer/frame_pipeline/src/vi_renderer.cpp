/*
 * Draws the video interface picture into the swap chain with one three-vertex draw. The filtering
 * mode selects a pipeline and sampler, the placement supplies viewport and scissor, and push
 * constants carry resolutions and gamma. The descriptor set is kept between calls and rebuilt when
 * the sampler changes.
 */
#include "renderer/frame_pipeline/vi_renderer.h"

#include "renderer/shaders/shader_records.h"

namespace PRISMO {

VIPlacement VIRenderer::getViewportAndScissor(const RenderSwapChain& swapChain, const VIRecord& vi,
                                              VIPoint resolutionScale, uint32_t downsamplingScale) {
    return placeVIPicture(swapChain.getWidth(), swapChain.getHeight(), vi, resolutionScale, downsamplingScale);
}

// Records into the caller's command list without binding a framebuffer or issuing a barrier. The
// caller must have bound the target, and the texture must be in the SHADER_READ layout when the
// draw runs. Missing inputs or an unbuilt pipeline make it return with nothing recorded.
void VIRenderer::render(const RenderParams& params) {
    if (params.texture == nullptr || params.commandList == nullptr || params.swapChain == nullptr ||
        params.shaderLibrary == nullptr) {
        return;
    }
    const ShaderLibrary& library = *params.shaderLibrary;
    const RenderSampler* sampler = library.samplerLibrary.linear.borderBorder.get();
    const ShaderRecord* record = &library.videoInterfaceLinear;
    if (params.filtering == PictureFiltering::Nearest) {
        sampler = library.samplerLibrary.nearest.borderBorder.get();
        record = &library.videoInterfaceNearest;
    } else if (params.filtering == PictureFiltering::AntiAliasedPixelScaling) {
        // Keeps the linear sampler chosen above; only the pipeline differs.
        record = &library.videoInterfacePixel;
    }
    if (record->pipeline == nullptr || sampler == nullptr) return;
    // The sampler is fixed when the set is created, so another sampler needs another set. The
    // texture is written on each call instead.
    if (descriptorSet == nullptr || descriptorSetSampler != sampler) {
        descriptorSet = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        descriptorSetSampler = sampler;
    }
    descriptorSet->descriptorSet->setTexture(descriptorSet->gInput, params.texture, RenderTextureLayout::SHADER_READ);

    VIPlacement placement =
        getViewportAndScissor(*params.swapChain, params.vi, params.resolutionScale, params.downsamplingScale);
    // The override replaces only the rectangles; the video resolution below still comes from the
    // placement unless the texture size is asked for.
    if (params.viewportOverride) {
        placement.viewport = params.viewport;
        placement.scissor = params.scissor;
    }
    RenderCommandList& list = *params.commandList;
    list.setViewports(&placement.viewport);
    list.setScissors(&placement.scissor);

    interop::VideoInterfaceCB constants{};
    const interop::float2 textureSize{float(params.textureWidth), float(params.textureHeight)};
    constants.videoResolution = params.videoResolutionFromTexture
                                    ? textureSize
                                    : interop::float2{placement.videoResolution.x, placement.videoResolution.y};
    constants.textureResolution = textureSize;
    // Zero or a negative value means no override, and the record's own gamma applies.
    constants.gamma = params.gamma > 0.0f ? params.gamma : params.vi.gamma();

    list.setPipeline(record->pipeline.get());
    list.setGraphicsPipelineLayout(record->pipelineLayout.get());
    list.setGraphicsDescriptorSet(descriptorSet->descriptorSet.get(), 0);
    list.setGraphicsPushConstants(0, &constants);
    // No vertex data is bound, so the vertex shader has to form its three positions itself.
    list.setVertexBuffers(0, nullptr, 0, nullptr);
    list.drawInstanced(3, 1, 0, 0);
}

}  // namespace PRISMO
