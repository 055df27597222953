/*
 * Owns the textures of one colour or depth render target, together with the views, framebuffers
 * and descriptor sets built on them. `resize` creates the textures, and the framebuffers are made
 * on demand afterwards. Replacing the textures drops everything derived from them, so pointers
 * obtained earlier must be fetched again after a resize that returns true.
 */
#include "renderer/frame_pipeline/render_target.h"

#include <algorithm>
#include <string>

namespace PRISMO {
namespace {

std::unique_ptr<RenderTexture> makeTargetTexture(RenderDevice* device, uint32_t width, uint32_t height,
                                                 const RenderMultisampling& multisampling, RenderFormat format,
                                                 RenderTextureFlags flags, const RenderClearValue* clear) {
    RenderTextureDesc desc = RenderTextureDesc::Texture2D(width, height, 1, format);
    desc.multisampling = multisampling;
    desc.optimizedClearValue = clear;
    desc.flags = flags;
    desc.committed = true;
    return device->createTexture(desc);
}

std::unique_ptr<RenderTextureView> makeView(RenderTexture* texture, RenderFormat format) {
    if (texture == nullptr) return nullptr;
    RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    desc.mipLevels = 1;
    return texture->createTextureView(desc);
}

std::unique_ptr<RenderFramebuffer> makeFramebuffer(RenderDevice* device, const RenderTexture* color,
                                                   const RenderTexture* depth) {
    // The attachment list is the address of the `color` parameter, which is enough because the
    // description is used only within this call. A null colour texture gives zero colour
    // attachments.
    RenderFramebufferDesc desc;
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depth;
    return device->createFramebuffer(desc);
}

}  // namespace

RenderTarget::RenderTarget(uint32_t addressForName, FramebufferType type, const RenderMultisampling& multisampling,
                           bool usesHDR)
    : multisampling(multisampling), addressForName(addressForName), type(type), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

// Descriptor sets, framebuffers and views go before the textures, since they refer to them. The
// setup functions also call this, so a target never mixes objects of two sizes.
void RenderTarget::releaseTextures() {
    targetCopyDescSet.reset();
    textureCopyDescSet.reset();
    textureResolveDescSet.reset();
    boxFilterDescSet.reset();
    fbWriteDescSet.reset();
    textureFramebuffer.reset();
    resolveFramebuffer.reset();
    textureView.reset();
    resolvedTextureView.reset();
    texture.reset();
    resolvedTexture.reset();
    downsampledTexture.reset();
    dummyTexture.reset();
}

// Targets only grow. A 320x240 target asked for 200x480 becomes 320x480, because each side keeps
// the larger value, clamped to 1 and `MaxDimension`. A return of true means the textures were
// replaced and their old contents are gone; the worker's GPU use of them must have ended before.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (!isEmpty() && width >= newWidth && height >= newHeight) return false;
    const uint32_t w = std::clamp(std::max(width, newWidth), 1u, MaxDimension);
    const uint32_t h = std::clamp(std::max(height, newHeight), 1u, MaxDimension);
    if (type == FramebufferType::Depth) {
        setupDepth(worker, w, h);
    } else {
        setupColor(worker, w, h);
    }
    return true;
}

void RenderTarget::setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    // Zero matches no multiplier in use, so it marks that no downsampled copy exists for the new
    // textures.
    downsampledMultiplier = 0;
    format = colorBufferFormat(usesHDR);
    RenderClearValue clear;
    clear.format = format;
    clear.color = {0.0f, 0.0f, 0.0f, 1.0f};
    RenderDevice* device = worker->device;
    texture = makeTargetTexture(device, width, height, multisampling, format, RenderTextureFlag::RENDER_TARGET, &clear);
    textureView = makeView(texture.get(), format);
    if (texture) texture->setName("Render Target Color #" + std::to_string(addressForName));
    // The revision goes up with each replacement, which lets a holder of the old texture notice
    // that it is out of date.
    textureRevision++;
    // A single-sampled texture can be read directly, so the second, resolved texture is made only
    // for multisampled targets.
    if (!isMultisampled()) return;
    resolvedTexture = makeTargetTexture(device, width, height, RenderMultisampling(), format,
                                        RenderTextureFlag::RENDER_TARGET, &clear);
    resolvedTextureView = makeView(resolvedTexture.get(), format);
    if (resolvedTexture) resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(addressForName));
}

// Unlike colour, depth gets no resolved texture, so `getResolvedTexture` returns the depth texture
// itself even when it is multisampled. The clear value of 1.0 is the far end of the depth range.
void RenderTarget::setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    downsampledMultiplier = 0;
    format = depthBufferFormat();
    RenderClearValue clear;
    clear.format = format;
    clear.depth = 1.0f;
    clear.stencil = 0;
    texture = makeTargetTexture(worker->device, width, height, multisampling, format, RenderTextureFlag::DEPTH_TARGET,
                                &clear);
    textureView = makeView(texture.get(), format);
    if (texture) texture->setName("Render Target Depth #" + std::to_string(addressForName));
    textureRevision++;
}

// A colour attachment to go with the depth texture, with the same size and sample count because
// attachments of one framebuffer have to agree on these. It is kept until the textures are
// released.
void RenderTarget::setupDummy(RenderWorker* worker) {
    if (dummyTexture) return;
    dummyTexture = makeTargetTexture(worker->device, width, height, multisampling, colorBufferFormat(usesHDR),
                                     RenderTextureFlag::RENDER_TARGET, nullptr);
    if (dummyTexture) dummyTexture->setName("Render Target Dummy");
}

// Needs the texture from an earlier `resize`. The framebuffer is kept until `releaseTextures`, so
// repeated calls cost nothing.
void RenderTarget::setupColorFramebuffer(RenderWorker* worker) {
    if (!textureFramebuffer) textureFramebuffer = makeFramebuffer(worker->device, texture.get(), nullptr);
}

void RenderTarget::setupResolveFramebuffer(RenderWorker* worker) {
    if (!resolveFramebuffer) resolveFramebuffer = makeFramebuffer(worker->device, resolvedTexture.get(), nullptr);
}

// Stored in the same member as the colour framebuffer; a target has one type, so it needs only one
// of the two.
void RenderTarget::setupDepthFramebuffer(RenderWorker* worker) {
    setupDummy(worker);
    if (!textureFramebuffer) textureFramebuffer = makeFramebuffer(worker->device, dummyTexture.get(), texture.get());
}

RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) {
    // HDR doubles the storage from 4 to 8 bytes a pixel. Both formats are normalised, so stored
    // values stay between 0 and 1.
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

RenderFormat RenderTarget::depthBufferFormat() { return RenderFormat::D32_FLOAT; }

void RenderTarget::markForResolve() { resolvedTextureDirty = true; }

// Falls back to the main texture when there is no resolved one. It does not resolve anything
// itself: `drawSubFrame` calls `resolveTarget` first so that the multisampled contents have been
// carried over.
RenderTexture* RenderTarget::getResolvedTexture() const {
    return resolvedTexture ? resolvedTexture.get() : texture.get();
}

RenderTextureView* RenderTarget::getResolvedTextureView() const {
    return resolvedTexture ? resolvedTextureView.get() : textureView.get();
}

}  // namespace PRISMO
