/*
 * Records one present of a chain into a command list. recordChain uploads pending lookup textures,
 * settles the original picture, computes the pass sizes, remakes targets that no longer fit, draws
 * the passes in order and hands back the last output. Each pass leaves its target readable by
 * shaders, which is what lets later passes sample it. The chain carries the state between calls:
 * upload flags, cached copy, targets, frame counter, and a `failed` flag that makes recordChain
 * refuse to run while it is set.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/postprocess/chain.h"

namespace PRISMO {
namespace {

using SlangFX::Size2D;
using SlangFX::TextureSemantic;

// Rounded half away from zero; a size of 0 counts as 1.
uint32_t roundSize(float value) {
    // Negative values become 0 here. A NaN passes through and fails the comparison below, so it
    // also gives 1.
    const float rounded = std::round(std::max(value, 0.0f));
    // The cap is the largest float below 2^32; converting anything larger to uint32_t would be
    // undefined. 719.5 gives 720 and 0.4 gives 1.
    return rounded >= 1.0f ? uint32_t(std::min(rounded, 4294967040.0f)) : 1u;
}

void barrier(RenderCommandList* list, RenderBarrierStages stages, const RenderTexture* texture,
             RenderTextureLayout layout) {
    const RenderTextureBarrier textureBarrier{texture, layout};
    list->barriers(stages, nullptr, 0, &textureBarrier, 1);
}

// Records the copy once for each texture; the flag makes later presents skip it. The texture ends
// in SHADER_READ, the layout drawPass binds it with.
void uploadLut(RenderCommandList* list, PostProcessLut& lut) {
    if (lut.uploaded) return;
    barrier(list, RenderBarrierStage::COPY, lut.texture.get(), RenderTextureLayout::COPY_DEST);
    list->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(lut.texture.get(), 0),
        RenderTextureCopyLocation::PlacedFootprint(lut.uploadBuffer.get(), RenderFormat::R8G8B8A8_UNORM, lut.width,
                                                   lut.height, 1, lut.rowPitch));
    barrier(list, RenderBarrierStage::GRAPHICS, lut.texture.get(), RenderTextureLayout::SHADER_READ);
    lut.uploaded = true;
}

// The picture the passes read as "Original": the presented texture itself, or a copy of its top-left part when
// the picture does not fill it. Null when the copy cannot be made.
RenderTexture* originalPicture(RenderDevice* device, PostProcessChain& chain, RenderCommandList* list,
                               const PostProcessInput& input, Size2D size) {
    // recordChain clamps `size` to the texture, so this holds only when the picture fills it. A
    // 640x480 picture in a 1024x512 texture needs the copy, so that texture coordinates from 0 to
    // 1 span just the picture.
    if (size.width >= input.textureWidth && size.height >= input.textureHeight) return input.texture;
    // The copy is reused between presents until the size or format changes.
    if (chain.originalCopy == nullptr || chain.originalCopyWidth != size.width ||
        chain.originalCopyHeight != size.height || chain.originalCopyFormat != input.format) {
        chain.originalCopy.reset();
        chain.originalCopy =
            device->createTexture(RenderTextureDesc::Texture2D(size.width, size.height, 1, input.format));
        if (chain.originalCopy == nullptr) return nullptr;
        chain.originalCopyWidth = size.width;
        chain.originalCopyHeight = size.height;
        chain.originalCopyFormat = input.format;
    }
    const RenderTextureBarrier toCopy[] = {{input.texture, RenderTextureLayout::COPY_SOURCE},
                                           {chain.originalCopy.get(), RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy, 2);
    const RenderBox box{0, 0, 0, int32_t(size.width), int32_t(size.height), 1};
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(chain.originalCopy.get(), 0),
                            RenderTextureCopyLocation::Subresource(input.texture, 0), 0, 0, 0, &box);
    // Puts the input texture back to a readable layout. The copy is still in COPY_DEST;
    // recordChain moves it on.
    barrier(list, RenderBarrierStage::GRAPHICS, input.texture, RenderTextureLayout::SHADER_READ);
    return chain.originalCopy.get();
}

// Remakes the targets whose size changed; false when one cannot be made.
bool prepareTargets(RenderDevice* device, PostProcessChain& chain, const std::vector<Size2D>& sizes) {
    // `sizes` must have an entry for every pass.
    for (size_t i = 0; i < chain.passes.size(); i++) {
        PostProcessPassGpu& pass = chain.passes[i];
        if (pass.outputTexture != nullptr && pass.width == sizes[i].width && pass.height == sizes[i].height) continue;
        // The framebuffer refers to the texture, so it is released first.
        pass.framebuffer.reset();
        pass.outputTexture.reset();
        pass.outputTexture = device->createTexture(RenderTextureDesc::Texture2D(
            sizes[i].width, sizes[i].height, 1, pass.format, RenderTextureFlag::RENDER_TARGET));
        if (pass.outputTexture == nullptr) return false;
        const RenderTexture* attachment = pass.outputTexture.get();
        RenderFramebufferDesc desc;
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        pass.framebuffer = device->createFramebuffer(desc);
        if (pass.framebuffer == nullptr) return false;
        // Stored once both objects exist; drawPass takes its viewport and scissor from these.
        pass.width = sizes[i].width;
        pass.height = sizes[i].height;
    }
    return true;
}

// Picks what a binding reads in this pass; a plan that resolves to nothing gets the fallback, so
// the slot is still filled.
const RenderTexture* boundTexture(const PostProcessChain& chain, const SlangFX::TextureBindingPlan& plan,
                                  uint32_t passIndex, const RenderTexture* original) {
    const RenderTexture* fallback = chain.fallbackLut.texture.get();
    switch (plan.semantic) {
        case TextureSemantic::Original:
            return original;
        case TextureSemantic::Source:
            // The first pass has no predecessor, so its source is the original picture.
            return passIndex == 0 ? original : chain.passes[passIndex - 1].outputTexture.get();
        case TextureSemantic::PassOutput:
            // Only earlier passes count: pass 2 may read outputs 0 and 1, while index 2 would be
            // the target it is drawing into and gets the fallback.
            return plan.index < passIndex ? chain.passes[plan.index].outputTexture.get() : fallback;
        case TextureSemantic::User:
            return plan.index < chain.luts.size() ? chain.luts[plan.index].texture.get() : fallback;
        case TextureSemantic::None:
            break;
    }
    return fallback;
}

void writeUniformBuffer(PostProcessPassGpu& pass) {
    // A pass without a uniform block has no buffer.
    if (pass.uniformBuffer == nullptr) return;
    auto* mapped = static_cast<uint8_t*>(pass.uniformBuffer->map());
    if (mapped == nullptr) return;
    // Clears the padding too: with 300 bytes in a 512-byte buffer, bytes 300 to 511 read as zero.
    // The copy is limited to the buffer's size.
    std::memset(mapped, 0, pass.uniformBufferSize);
    std::memcpy(mapped, pass.uniformBytes.data(), std::min<size_t>(pass.uniformBytes.size(), pass.uniformBufferSize));
    pass.uniformBuffer->unmap();
}

// Draws the quad through one pass. The targets must already fit this present, and the earlier
// passes must have been recorded, as this one may sample them.
void drawPass(PostProcessChain& chain, uint32_t index, RenderCommandList* list, const SlangFX::FrameState& frame,
              const RenderTexture* original) {
    const SlangFX::ProgramPass& program = chain.program.passes[index];
    PostProcessPassGpu& pass = chain.passes[index];
    // Set anew on each present, since targets and the original copy may have been replaced.
    for (size_t j = 0; j < program.textureBindings.size(); j++) {
        pass.descriptorSet->setTexture(pass.textureIndices[j],
                                       boundTexture(chain, program.textureBindings[j], index, original),
                                       RenderTextureLayout::SHADER_READ);
    }
    SlangFX::writePassUniforms(program, index, frame, pass.uniformBytes, pass.pushConstantBytes);
    writeUniformBuffer(pass);
    // Pads with zeros to whole 4-byte words, matching the rounded range in the pipeline layout: 18
    // bytes become 20.
    pass.pushConstantBytes.resize((pass.pushConstantBytes.size() + 3) / 4 * 4, 0);

    barrier(list, RenderBarrierStage::GRAPHICS, pass.outputTexture.get(), RenderTextureLayout::COLOR_WRITE);
    list->setFramebuffer(pass.framebuffer.get());
    const RenderViewport viewport{0.0f, 0.0f, float(pass.width), float(pass.height), 0.0f, 1.0f};
    const RenderRect scissor{0, 0, int32_t(pass.width), int32_t(pass.height)};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
    list->setPipeline(pass.pipeline.get());
    list->setGraphicsPipelineLayout(pass.pipelineLayout.get());
    list->setGraphicsDescriptorSet(pass.descriptorSet.get(), 0);
    if (!pass.pushConstantBytes.empty()) list->setGraphicsPushConstants(0, pass.pushConstantBytes.data());
    const RenderVertexBufferView vertices{RenderBufferReference(chain.vertexBuffer.get(), 0), PostProcessQuadBytes};
    list->setVertexBuffers(0, &vertices, 1, &PostProcessInputSlot);
    list->drawInstanced(PostProcessQuadVertices, 1, 0, 0);
    // Makes the result readable for the passes that follow and for whoever receives the final
    // output.
    barrier(list, RenderBarrierStage::GRAPHICS, pass.outputTexture.get(), RenderTextureLayout::SHADER_READ);
}

}  // namespace

// `output` is written only on success. Missing input or an empty texture is refused without
// marking the chain failed, so a later present can still succeed; a texture or framebuffer that
// cannot be made does mark it.
bool recordChain(RenderDevice* device, PostProcessChain& chain, RenderCommandList* list, const PostProcessInput& input,
                 std::span<const float> parameterValues, PostProcessOutput& output) {
    if (input.texture == nullptr || chain.failed || chain.passes.empty()) return false;
    if (input.textureWidth == 0 || input.textureHeight == 0) return false;
    const Size2D source{roundSize(input.sourceWidth), roundSize(input.sourceHeight)};
    const Size2D viewport{roundSize(input.outputWidth), roundSize(input.outputHeight)};
    // Clamped to the texture so that the copy box in originalPicture stays inside it.
    const Size2D originalSize{std::min(source.width, input.textureWidth), std::min(source.height, input.textureHeight)};

    uploadLut(list, chain.fallbackLut);
    for (PostProcessLut& lut : chain.luts) uploadLut(list, lut);

    RenderTexture* original = originalPicture(device, chain, list, input, originalSize);
    if (original == nullptr) {
        chain.failed = true;
        return false;
    }
    // Serves both cases: the presented texture itself, or the copy just filled.
    barrier(list, RenderBarrierStage::GRAPHICS, original, RenderTextureLayout::SHADER_READ);

    SlangFX::FrameState frame;
    frame.originalSize = originalSize;
    frame.finalViewportSize = viewport;
    // Taken once per present, so all passes see the same count.
    frame.frameCount = chain.frameCount++;
    frame.frameTimeDelta = 0.0f;
    frame.originalFps = 60.0f;
    // The same sizes feed the targets and the size uniforms, so shaders are told the real extents.
    frame.passOutputSizes = SlangFX::computePassSizes(chain.program, originalSize, viewport);
    for (const PostProcessLut& lut : chain.luts) frame.textureSizes.push_back({lut.width, lut.height});
    // Points into the caller's values, which have to stay alive until the passes are recorded.
    frame.parameterValues = parameterValues.data();
    frame.parameterCount = uint32_t(parameterValues.size());

    if (!prepareTargets(device, chain, frame.passOutputSizes)) {
        chain.failed = true;
        return false;
    }
    for (uint32_t i = 0; i < chain.passes.size(); i++) drawPass(chain, i, list, frame, original);

    const PostProcessPassGpu& last = chain.passes.back();
    // The texture still belongs to the chain, and a later call with other sizes may replace it.
    output.texture = last.outputTexture.get();
    output.width = last.width;
    output.height = last.height;
    // False when the last pass does not match the viewport, for example 640x480 against 1920x1080.
    output.exactSize = last.width == viewport.width && last.height == viewport.height;
    return true;
}

}  // namespace PRISMO
