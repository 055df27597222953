#pragma once
// Owners of the render targets (one per framebuffer identity, created on first request with the current settings)
// and of the GPU framebuffers that bind a colour and a depth target together.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "renderer/frame_pipeline/render_target.h"
#include "renderer/frame_pipeline/target_keys.h"

namespace PRISMO {

class RenderTargetManager {
public:
    RenderTargetManager();
    void setMultisampling(const RenderMultisampling& multisampling) { this->multisampling = multisampling; }
    void setUsesHDR(bool usesHDR) { this->usesHDR = usesHDR; }
    // A new target is empty: the caller sets it up or resizes it.
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    // As get, without making a target.
    RenderTarget* find(const RenderTargetKey& key, bool ignoreOverrides = false) const {
        return map.find(key, ignoreOverrides);
    }
    void setOverride(const RenderTargetKey& key, RenderTarget* target) { map.setOverride(key, target); }
    void removeOverride(const RenderTargetKey& key) { map.removeOverride(key); }
    // Owned targets only; overrides stay in place.
    void destroyAll() { map.destroyAll(); }
    size_t targetCount() const { return map.ownedCount(); }

    RenderMultisampling multisampling;
    bool usesHDR = false;

private:
    RenderTargetMap<RenderTarget> map;
};

struct RenderFramebufferStorage {
    RenderFramebufferKey key;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderFramebuffer> depthReadOnlyFramebuffer;
    uint64_t colorTargetRevision = 0;
    uint64_t depthTargetRevision = 0;

    void setup(RenderDevice* device, const RenderFramebufferKey& key, RenderTarget* colorTarget,
               RenderTarget* depthTarget);
};

class RenderFramebufferManager {
public:
    explicit RenderFramebufferManager(RenderDevice* device) : device(device) {}
    // An existing storage is returned as it is, whatever targets are passed.
    RenderFramebufferStorage* get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                  RenderTarget* depthTarget);
    void destroyAll() { storages.clear(); }
    // Before a target's textures are set up again, so no framebuffer refers to released textures.
    void destroyAllWithRenderTarget(const RenderTarget* target);
    size_t storageCount() const { return storages.size(); }

private:
    RenderDevice* device;
    std::unordered_map<RenderFramebufferKey, RenderFramebufferStorage, RenderKeyHash> storages;
};

}  // namespace PRISMO
