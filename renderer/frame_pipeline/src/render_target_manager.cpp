/*
 * Creates render targets on demand from an address and type key, and caches the framebuffers built
 * over pairs of them. A framebuffer entry keeps plain pointers to its targets, so
 * destroyAllWithRenderTarget has to drop the entries of a target before that target is destroyed.
 */
#include "renderer/frame_pipeline/render_target_manager.h"

namespace PRISMO {

// The lambda reads multisampling and usesHDR each time a target is created, so changing either
// affects only targets made afterwards.
RenderTargetManager::RenderTargetManager()
    : map([this](const RenderTargetKey& key) {
          return std::make_unique<RenderTarget>(key.address, key.type, multisampling, usesHDR);
      }) {}

RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    return map.get(key, ignoreOverrides);
}

void RenderFramebufferStorage::setup(RenderDevice* device, const RenderFramebufferKey& newKey,
                                     RenderTarget* newColorTarget, RenderTarget* newDepthTarget) {
    key = newKey;
    colorTarget = newColorTarget;
    depthTarget = newDepthTarget;
    colorTargetRevision = colorTarget != nullptr ? colorTarget->textureRevision : 0;
    depthTargetRevision = depthTarget != nullptr ? depthTarget->textureRevision : 0;
    const RenderTexture* color = colorTarget != nullptr ? colorTarget->texture.get() : nullptr;
    RenderFramebufferDesc desc;
    desc.colorAttachments = &color;
    desc.colorAttachmentsCount = color != nullptr ? 1 : 0;
    desc.depthAttachment = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
    framebuffer = device->createFramebuffer(desc);
    // The read-only variant differs from the first framebuffer only in how depth is used, so it
    // exists only when there is a depth texture.
    if (desc.depthAttachment == nullptr) return;
    desc.depthAttachmentReadOnly = true;
    depthReadOnlyFramebuffer = device->createFramebuffer(desc);
}

RenderFramebufferStorage* RenderFramebufferManager::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                        RenderTarget* depthTarget) {
    RenderFramebufferStorage& storage = storages[key];
    // Two null targets mark an entry that storages[key] has just inserted. Once set up, an entry
    // is returned as it is and the target arguments are ignored.
    if (storage.colorTarget == nullptr && storage.depthTarget == nullptr) {
        storage.setup(device, key, colorTarget, depthTarget);
    }
    return &storage;
}

void RenderFramebufferManager::destroyAllWithRenderTarget(const RenderTarget* target) {
    std::erase_if(storages, [target](const auto& entry) {
        return entry.second.colorTarget == target || entry.second.depthTarget == target;
    });
}

}  // namespace PRISMO
