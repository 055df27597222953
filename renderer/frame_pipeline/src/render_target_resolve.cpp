// Multisample resolves (by the device or by a pixel shader) and the box-filtered downsample of a render target.
#include <algorithm>

#include "renderer/frame_pipeline/render_target.h"
#include "renderer/shaders/shader_records.h"

namespace PRISMO {
namespace {

// Puts both transitions of a resolve or downsample into a single barrier call, so source and
// destination change layout together.
void textureBarriers(RenderCommandList* list, RenderBarrierStages stages, RenderTextureBarrier first,
                     RenderTextureBarrier second) {
    const RenderTextureBarrier barriers[] = {first, second};
    list->barriers(stages, nullptr, 0, barriers, 2);
}

// Builds a set that reads the source's texture as a shader resource. The caller must have moved
// that texture to SHADER_READ before drawing with the set.
std::unique_ptr<TextureCopyDescriptorSet> makeResolveSet(RenderWorker* worker, const RenderTarget& source) {
    auto set = std::make_unique<TextureCopyDescriptorSet>(worker->device);
    set->descriptorSet->setTexture(set->gInput, source.texture.get(), RenderTextureLayout::SHADER_READ,
                                   source.textureView.get());
    return set;
}

}  // namespace

// Draws a region of a multisampled source through the resolve shader. It issues no barriers, so
// resolveTarget and resolveFromTarget submit theirs before calling it. Without a resolve shader in
// the library it records nothing.
void RenderTarget::recordRasterResolve(RenderWorker* worker, const TextureCopyDescriptorSet* source, uint32_t x,
                                       uint32_t y, uint32_t regionWidth, uint32_t regionHeight,
                                       const ShaderLibrary* library) {
    const ShaderRecord& record = library->textureResolve;
    if (record.empty()) return;
    RenderFramebuffer* framebuffer;
    // resolveTarget always takes this branch, since it returns early when there is no
    // resolvedTexture.
    if (resolvedTexture) {
        setupResolveFramebuffer(worker);
        framebuffer = resolveFramebuffer.get();
    } else {
        setupColorFramebuffer(worker);
        framebuffer = textureFramebuffer.get();
    }
    RenderCommandList* list = worker->commandList.get();
    list->setFramebuffer(framebuffer);
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    const RenderViewport viewport{float(x), float(y), float(regionWidth), float(regionHeight), 0.0f, 1.0f};
    const RenderRect scissor{int32_t(x), int32_t(y), int32_t(x + regionWidth), int32_t(y + regionHeight)};
    list->setViewports(&viewport);
    list->setScissors(&scissor);
    list->setGraphicsDescriptorSet(source->descriptorSet.get(), 0);
    // The shader receives the same origin and size as the viewport, as floats.
    const interop::TextureCopyCB constants{{float(x), float(y)}, {float(regionWidth), float(regionHeight)}};
    list->setGraphicsPushConstants(0, &constants);
    list->drawInstanced(3, 1, 0, 0);
}

// Brings resolvedTexture up to date with the multisampled texture. The copy and clear passes set
// resolvedTextureDirty and this method clears it, so repeated calls without drawing in between
// cost nothing. A target without a separate resolved texture needs no work.
void RenderTarget::resolveTarget(RenderWorker* worker, const ShaderLibrary* library) {
    if (!resolvedTextureDirty || !resolvedTexture) return;
    RenderCommandList* list = worker->commandList.get();
    // The two paths need different layouts: the device's resolve runs in the copy stage with
    // resolve layouts, while the shader path samples the source and writes the destination as a
    // colour attachment.
    if (library->hardwareResolve) {
        textureBarriers(list, RenderBarrierStage::COPY, {texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                        {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST});
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        textureBarriers(list, RenderBarrierStage::GRAPHICS, {texture.get(), RenderTextureLayout::SHADER_READ},
                        {resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE});
        // Kept for later resolves, and shared with resolveFromTarget when this target is the
        // source there.
        if (!textureResolveDescSet) textureResolveDescSet = makeResolveSet(worker, *this);
        recordRasterResolve(worker, textureResolveDescSet.get(), 0, 0, width, height, library);
    }
    resolvedTextureDirty = false;
}

// Resolves another target's texture into this one, without going through the source's own
// resolvedTexture. Does nothing if either target is empty.
void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library) {
    if (isEmpty() || source->isEmpty()) return;
    // Only the area both targets cover is resolved: a 640 by 480 source and a 600 by 500
    // destination give 600 by 480.
    const uint32_t regionWidth = std::min(source->width, width);
    const uint32_t regionHeight = std::min(source->height, height);
    RenderCommandList* list = worker->commandList.get();
    if (library->hardwareResolve) {
        textureBarriers(list, RenderBarrierStage::COPY, {source->texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                        {texture.get(), RenderTextureLayout::RESOLVE_DEST});
        const RenderRect region{0, 0, int32_t(regionWidth), int32_t(regionHeight)};
        list->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &region);
    } else {
        textureBarriers(list, RenderBarrierStage::GRAPHICS, {source->texture.get(), RenderTextureLayout::SHADER_READ},
                        {texture.get(), RenderTextureLayout::COLOR_WRITE});
        if (!source->textureResolveDescSet) source->textureResolveDescSet = makeResolveSet(worker, *source);
        recordRasterResolve(worker, source->textureResolveDescSet.get(), 0, 0, regionWidth, regionHeight, library);
    }
    // The pixels now have the source's scale and alignment, so the values describing them must
    // follow. downsampleTarget later reads downsampleMultiplier and invMisalignX from this target.
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    invMisalignX = source->invMisalignX;
}

// Gives the downsampled size and the number of compute groups, at 8 pixels per group on each axis.
// A multiplier of 0 counts as 1, and no result is below 1. For 1283 by 7 with multiplier 2, the
// width is 641 with (641 + 7) / 8 = 81 groups, and the height is 3 with 1 group. With multiplier 8
// the height 7 is below the multiplier, so height and groups are both 1.
DownsampleSize computeDownsampleSize(uint32_t width, uint32_t height, uint32_t multiplier) {
    const uint32_t m = std::max(multiplier, 1u);
    DownsampleSize size;
    size.width = width < m ? 1 : width / m;
    size.height = height < m ? 1 : height / m;
    size.groupsX = width < m ? 1 : (width / m + 7) / 8;
    size.groupsY = height < m ? 1 : (height / m + 7) / 8;
    return size;
}

// Shrinks the target by its multiplier with a box filter in a compute pass, leaving the result in
// downsampledTexture. An empty target is skipped.
void RenderTarget::downsampleTarget(RenderWorker* worker, const ShaderLibrary* library) {
    if (isEmpty()) return;
    // The filter reads the resolved texture, so pending multisampled drawing has to be resolved
    // first.
    resolveTarget(worker, library);
    const uint32_t m = std::max(downsampleMultiplier, 1u);
    // The existing texture was sized for another multiplier. Zero then means that none is built,
    // which cannot be confused with a real value because m is at least 1.
    if (downsampledMultiplier != m) {
        downsampledTexture.reset();
        downsampledMultiplier = 0;
    }
    const DownsampleSize size = computeDownsampleSize(width, height, m);
    if (!downsampledTexture) {
        RenderTextureDesc desc =
            RenderTextureDesc::Texture2D(size.width, size.height, 1, colorBufferFormat(usesHDR),
                                         RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS);
        downsampledTexture = worker->device->createTexture(desc);
        if (downsampledTexture) downsampledTexture->setName("Render Target Downsampled");
        downsampledMultiplier = m;
    }
    if (!boxFilterDescSet) boxFilterDescSet = std::make_unique<BoxFilterDescriptorSet>(worker->device);
    RenderDescriptorSet* set = boxFilterDescSet->descriptorSet.get();
    // The set outlives the textures it names, so both bindings are written again on each call.
    set->setTexture(boxFilterDescSet->gInput, getResolvedTexture(), RenderTextureLayout::SHADER_READ,
                    getResolvedTextureView());
    set->setTexture(boxFilterDescSet->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL);
    RenderCommandList* list = worker->commandList.get();
    // The shader writes its output as a storage image, which is why that texture goes to GENERAL
    // and not to a colour layout.
    textureBarriers(list, RenderBarrierStage::COMPUTE, {getResolvedTexture(), RenderTextureLayout::SHADER_READ},
                    {downsampledTexture.get(), RenderTextureLayout::GENERAL});
    list->setPipeline(library->boxFilter.pipeline.get());
    list->setComputePipelineLayout(library->boxFilter.pipelineLayout.get());
    // The shader gets the full source size, the multiplier for both axes, and a horizontal offset;
    // the vertical offset is always 0.
    const interop::BoxFilterCB constants{
        {int32_t(width), int32_t(height)}, {int32_t(m), int32_t(m)}, {int32_t(invMisalignX), 0}};
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(set, 0);
    list->dispatch(size.groupsX, size.groupsY, 1);
}

}  // namespace PRISMO
