#pragma once
// Tile copies: a region of a framebuffer's render target drawn into a texture of its own, so draws that sample
// framebuffer memory read the GPU's picture instead of RDRAM. Setting up sizes the copy and the source targets;
// recording collects the copies, which are then drawn behind one barrier before and one after.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "PRISMO/display_lists/framebuffer_manager.h"
#include "PRISMO/frame_pipeline/framebuffer_change.h"
#include "PRISMO/frame_pipeline/render_target_manager.h"

namespace PRISMO {

struct EmulatedFramebuffer;

struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<RenderTexture> texture;
    uint32_t textureWidth = 0, textureHeight = 0;
    uint32_t address = 0;
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool ulScaleS = true, ulScaleT = true;
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {UINT32_MAX, UINT32_MAX};
    uint32_t ditherOffset[2] = {0, 0};
    uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    bool readColor = false, readDepth = false, skip = false;
    std::unique_ptr<RenderFramebuffer> framebuffer;
};

struct TileCopyRegion {
    const RenderTexture* sourceTexture = nullptr;
    const RenderTexture* tileCopyTexture = nullptr;
    const RenderFramebuffer* tileCopyFramebuffer = nullptr;
    RenderDescriptorSet* descriptorSet = nullptr;
    float uvScroll[2] = {0, 0};
    float uvScale[2] = {0, 0};
};

struct TileCopyBatch {
    std::vector<TileCopyRegion> regions;
    std::set<const RenderTexture*> sources;
    void clear() {
        regions.clear();
        sources.clear();
    }
};

// Where the copy of a tile sits in render-target pixels, each side clamped to the texture limits.
struct TileCopyRect {
    uint32_t left = 0, top = 0, width = 1, height = 1;
};
TileCopyRect scaleTileRect(const FramebufferTile& tile, TargetScale scale);

// What a copy needs to read stored RDRAM into a target made this frame.
struct TileCopySources {
    FramebufferChangePool* changePool = nullptr;
    const FramebufferStorage* storage = nullptr;
    uint32_t storageId = 0;
};

class TileCopies {
public:
    // A missing framebuffer marks the copy skipped. Targets (re)made here go into `createdTargets`.
    TileCopy& setup(RenderWorker* worker, const FramebufferOperation& operation, EmulatedFramebuffer* framebuffer,
                    TargetScale scale, RenderTargetManager& renderTargets, std::vector<RenderTarget*>& createdTargets);
    void record(RenderWorker* worker, const FramebufferOperation& operation, EmulatedFramebuffer* framebuffer,
                RenderTargetManager& renderTargets, const TileCopySources& sources, TileCopyBatch& batch,
                const ShaderLibrary* library);
    static void recordBatch(RenderWorker* worker, const TileCopyBatch& batch, const ShaderLibrary* library);
    TileCopy* find(uint64_t id);
    void destroyAll() { copies.clear(); }
    size_t size() const { return copies.size(); }

private:
    std::map<uint64_t, TileCopy> copies;
};

}  // namespace PRISMO
