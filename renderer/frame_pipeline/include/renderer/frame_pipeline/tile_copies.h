#pragma once
// Tile copies: a region of a framebuffer's render target drawn into a texture of its own, so draws that sample
// framebuffer memory read the GPU's picture instead of RDRAM. Setting up sizes the copy and the source targets;
// recording collects the copies, which are then drawn behind one barrier before and one after.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"
#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/render_target_manager.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_records.h"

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

struct TileReinterpretDispatch {
    const RenderTexture* srcTexture = nullptr;
    const RenderTexture* dstTexture = nullptr;
    interop::FbReinterpretCB constants{};
    RenderDescriptorSet* descriptorSet = nullptr;
};

struct TileCopyBatch {
    std::vector<TileCopyRegion> regions;
    std::set<const RenderTexture*> sources;
    // Recorded after the copies, which they read.
    std::vector<TileReinterpretDispatch> reinterpretations;
    void clear() {
        regions.clear();
        sources.clear();
        reinterpretations.clear();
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
    // The texture-memory image (one-dimensional, R8_UINT) of a palette by its texture-cache hash, or null when the
    // cache does not hold it. Without it every reinterpretation reads the placeholder palette.
    std::function<const RenderTexture*(uint64_t hash)> palette;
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
    // Sizes the destination copy from the source, whose pixels are read `srcSiz` wide as `dstSiz` wide ones. A
    // source without a texture is marked skipped.
    TileCopy* setupReinterpretation(RenderWorker* worker, const TileReinterpretation& operation, bool usesHDR);
    // Collects the pass into `batch`; `ditherSeed` varies the dither noise from one write to the next.
    void recordReinterpretation(RenderWorker* worker, const TileReinterpretation& operation,
                                const TileCopySources& sources, uint32_t ditherSeed, bool usesHDR,
                                TileCopyBatch& batch);
    static void recordReinterpretations(RenderWorker* worker, const TileCopyBatch& batch, const ShaderLibrary* library);
    // The reinterpretations' descriptor sets are taken in order from here on; a set taken since the last reset
    // may still be read by a recorded pass.
    void resetOperations() { reinterpretSetsUsed = 0; }
    TileCopy* find(uint64_t id);
    void destroyAll() { copies.clear(); }
    size_t size() const { return copies.size(); }

private:
    // A four-texel palette for passes without one, moved to the shader-read layout on the worker when made.
    const RenderTexture* placeholderPalette(RenderWorker* worker);

    std::map<uint64_t, TileCopy> copies;
    std::vector<std::unique_ptr<ReinterpretDescriptorSet>> reinterpretSets;
    uint32_t reinterpretSetsUsed = 0;
    std::unique_ptr<RenderTexture> placeholderTLUT;
};

}  // namespace PRISMO
