// The passes a render target records: copies between colour and depth, change images, clears, resolves and the
// box-filtered downsample. Each pass makes one barrier call.
#include <cmath>
#include <vector>

#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/render_target.h"
#include "renderer/shaders/shader_records.h"

namespace PRISMO {
namespace {

// Reused per recording thread so passes on different threads never share a list.
std::vector<RenderTextureBarrier>& barrierList() {
    // The returned reference stays valid, but the next call on the same thread empties it, so a
    // pass must submit its list before another one is started.
    thread_local std::vector<RenderTextureBarrier> list;
    list.clear();
    return list;
}

void submitBarriers(RenderCommandList* list, RenderBarrierStages stages, const std::vector<RenderTextureBarrier>& b) {
    list->barriers(stages, nullptr, 0, b.data(), uint32_t(b.size()));
}

void setRegion(RenderCommandList* list, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const RenderViewport viewport{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
    // The viewport takes a size while the scissor takes corners: x 10 with width 20 gives a right
    // edge of 30.
    const RenderRect scissor{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
    list->setViewports(&viewport);
    list->setScissors(&scissor);
}

// Pipeline state shared by the passes that draw. No vertex buffer is bound, so the vertex shader
// has to produce the three corners of the draw by itself.
void bindGraphics(RenderCommandList* list, const ShaderRecord& record) {
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
}

}  // namespace

// Draws the source's texture into a region of this target, converting depth to colour or colour to
// depth. Two targets of the same type, or an empty one on either side, return false before
// anything is recorded.
bool RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* source, uint32_t x, uint32_t y,
                                  uint32_t regionWidth, uint32_t regionHeight, const ShaderLibrary* library) {
    const bool depthToColor = type == FramebufferType::Color && source->type == FramebufferType::Depth;
    const bool colorToDepth = type == FramebufferType::Depth && source->type == FramebufferType::Color;
    if ((!depthToColor && !colorToDepth) || isEmpty() || source->isEmpty()) return false;
    const bool multisampled = source->isMultisampled();
    auto& barriers = barrierList();
    const ShaderRecord* record;
    if (depthToColor) {
        // The shader variant follows the sample count of the source, because the source is what
        // the shader reads.
        record = multisampled ? &library->rtCopyDepthToColorMS : &library->rtCopyDepthToColor;
        setupColorFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        record = multisampled ? &library->rtCopyColorToDepthMS : &library->rtCopyColorToDepth;
        setupDepthFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        // Depth passes put dummyTexture into a colour-write layout together with the depth
        // texture; copyFromChanges and clearDepthTarget do the same.
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    // The set belongs to the source, so it is built on the first copy and reused whichever target
    // is written next. It names the texture and view the source had at that moment, so replacing
    // them calls for a new set.
    if (!source->targetCopyDescSet) {
        source->targetCopyDescSet = std::make_unique<RenderTargetCopyDescriptorSet>(worker->device);
        source->targetCopyDescSet->descriptorSet->setTexture(source->targetCopyDescSet->gInput, source->texture.get(),
                                                             RenderTextureLayout::SHADER_READ,
                                                             source->textureView.get());
    }
    barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
    RenderCommandList* list = worker->commandList.get();
    submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    setRegion(list, x, y, regionWidth, regionHeight);
    bindGraphics(list, *record);
    list->setGraphicsDescriptorSet(source->targetCopyDescSet->descriptorSet.get(), 0);
    const interop::RenderTargetCopyCB constants{usesHDR ? 1u : 0u};
    list->setGraphicsPushConstants(0, &constants);
    list->drawInstanced(3, 1, 0, 0);
    // The multisampled contents have changed, so the next resolveTarget must run again instead of
    // returning early.
    resolvedTextureDirty = true;
    return true;
}

// Places an unscaled change image inside a target whose two scales may differ. The image is scaled
// evenly by the smaller factor and centred in the space left on the other axis. With a 320 by 10
// change at row 20 and scale 2 by 3, the rows start at 60 and span 30, the image is 640 by 20, and
// y becomes 60 + (30 - 20) / 2 = 65. With scale 3 by 2, x becomes (960 - 640) / 2 = 160 and y is
// 40.
ChangePlacement placeChange(uint32_t width, uint32_t height, uint32_t rowStart, TargetScale scale) {
    const float w = float(width), h = float(height), row = float(rowStart);
    ChangePlacement placement;
    RenderViewport& v = placement.viewport;
    if (scale.x <= scale.y) {
        v = {0.0f, row * scale.y + (h * scale.y - h * scale.x) / 2.0f, w * scale.x, h * scale.x, 0.0f, 1.0f};
    } else {
        v = {(w * scale.x - w * scale.y) / 2.0f, row * scale.y, w * scale.y, h * scale.y, 0.0f, 1.0f};
    }
    // Rounds outwards so that a fractional edge keeps its partly covered pixels: y 65.5 with
    // height 20 gives rows 65 to 86.
    placement.scissor = {int32_t(std::floor(v.x)), int32_t(std::floor(v.y)), int32_t(std::ceil(v.x + v.width)),
                         int32_t(std::ceil(v.y + v.height))};
    return placement;
}

// Draws a change image over this target, through the depth or the colour shader according to the
// target's type. Returns false with nothing recorded when the target is empty or the change has no
// descriptor set for drawing.
bool RenderTarget::copyFromChanges(RenderWorker* worker, const FramebufferChange& change, uint32_t changeWidth,
                                   uint32_t changeHeight, uint32_t rowStart, const ShaderLibrary* library) {
    if (isEmpty() || !change.drawSet) return false;
    auto& barriers = barrierList();
    const ShaderRecord* record;
    if (type == FramebufferType::Depth) {
        record = &library->fbChangesDrawDepth;
        setupDepthFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    } else {
        record = &library->fbChangesDrawColor;
        setupColorFramebuffer(worker);
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    // A change may lack either texture, and only those that exist get a barrier.
    if (change.pixelTexture) barriers.push_back({change.pixelTexture.get(), RenderTextureLayout::SHADER_READ});
    if (change.booleanTexture) barriers.push_back({change.booleanTexture.get(), RenderTextureLayout::SHADER_READ});
    RenderCommandList* list = worker->commandList.get();
    submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
    const ChangePlacement placement = placeChange(changeWidth, changeHeight, rowStart, resolutionScale);
    list->setFramebuffer(textureFramebuffer.get());
    list->setViewports(&placement.viewport);
    list->setScissors(&placement.scissor);
    bindGraphics(list, *record);
    // The shader gets the unscaled size of the change; the scaling comes from the viewport alone.
    const interop::FbChangesDrawCommonCB constants{{changeWidth, changeHeight}};
    list->setGraphicsPushConstants(0, &constants);
    list->setGraphicsDescriptorSet(change.drawSet->descriptorSet.get(), 0);
    list->drawInstanced(3, 1, 0, 0);
    resolvedTextureDirty = true;
    return true;
}

// Clears the whole colour texture to opaque black. The framebuffer is set up first, and the
// texture must be in its write layout before the clear is recorded.
void RenderTarget::clearColorTarget(RenderWorker* worker) {
    setupColorFramebuffer(worker);
    auto& barriers = barrierList();
    barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    RenderCommandList* list = worker->commandList.get();
    submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearColor(0, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    resolvedTextureDirty = true;
}

// Depth counterpart of clearColorTarget, which has to prepare the dummy colour texture as well.
void RenderTarget::clearDepthTarget(RenderWorker* worker) {
    setupDepthFramebuffer(worker);
    auto& barriers = barrierList();
    barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
    barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    RenderCommandList* list = worker->commandList.get();
    submitBarriers(list, RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    // 1.0 is the upper end of the 0 to 1 depth range that the viewports in these passes use.
    list->clearDepth(true, 1.0f);
    resolvedTextureDirty = true;
}

}  // namespace PRISMO
