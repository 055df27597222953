#pragma once
// The GPU image standing for one emulated framebuffer at the output resolution, with the copies, passes and sets
// made from it on demand. Every operation only records into the worker's command list; the caller executes it.
#include <cstdint>
#include <memory>

#include "renderer/frame_pipeline/target_keys.h"
#include "renderer/frame_pipeline/target_size.h"
#include "renderer/interface/render_interface.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"

namespace PRISMO {

struct FramebufferChange;

struct RenderTarget {
    static constexpr uint32_t MaxDimension = RenderTargetMaxDimension;

    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTexture> resolvedTexture;
    std::unique_ptr<RenderTextureView> textureView;
    std::unique_ptr<RenderTextureView> resolvedTextureView;
    std::unique_ptr<RenderTexture> downsampledTexture;
    uint32_t downsampledMultiplier = 0;
    std::unique_ptr<RenderTexture> dummyTexture;
    std::unique_ptr<RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<RenderFramebuffer> resolveFramebuffer;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> targetCopyDescSet;
    std::unique_ptr<TextureCopyDescriptorSet> textureCopyDescSet;
    std::unique_ptr<TextureCopyDescriptorSet> textureResolveDescSet;
    std::unique_ptr<BoxFilterDescriptorSet> boxFilterDescSet;
    std::unique_ptr<FramebufferWriteDescriptorTextureSet> fbWriteDescSet;
    uint32_t addressForName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t textureRevision = 0;
    FramebufferType type = FramebufferType::None;
    TargetScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    uint32_t misalignX = 0;
    uint32_t invMisalignX = 0;
    bool resolvedTextureDirty = false;
    bool usesHDR = false;

    RenderTarget(uint32_t addressForName, FramebufferType type, const RenderMultisampling& multisampling, bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    void releaseTextures();
    // Grows to the larger of the current and requested size in each direction; true when it set up new textures.
    bool resize(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupColor(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDepth(RenderWorker* worker, uint32_t width, uint32_t height);
    void setupDummy(RenderWorker* worker);
    void setupColorFramebuffer(RenderWorker* worker);
    void setupResolveFramebuffer(RenderWorker* worker);
    void setupDepthFramebuffer(RenderWorker* worker);
    static RenderFormat colorBufferFormat(bool usesHDR);
    static RenderFormat depthBufferFormat();

    // Depth source into a colour target or colour source into a depth target; false (nothing recorded) for any
    // other pairing or an empty target.
    bool copyFromTarget(RenderWorker* worker, RenderTarget* source, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height, const ShaderLibrary* library);
    void markForResolve();
    void resolveFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library);
    void recordRasterResolve(RenderWorker* worker, const TextureCopyDescriptorSet* source, uint32_t x, uint32_t y,
                             uint32_t width, uint32_t height, const ShaderLibrary* library);
    // False (nothing recorded) on an empty target.
    bool copyFromChanges(RenderWorker* worker, const FramebufferChange& change, uint32_t width, uint32_t height,
                         uint32_t rowStart, const ShaderLibrary* library);
    void clearColorTarget(RenderWorker* worker);
    void clearDepthTarget(RenderWorker* worker);
    void downsampleTarget(RenderWorker* worker, const ShaderLibrary* library);
    void resolveTarget(RenderWorker* worker, const ShaderLibrary* library);

    RenderTexture* getResolvedTexture() const;
    RenderTextureView* getResolvedTextureView() const;
    bool usesResolve() const { return resolvedTexture != nullptr; }
    bool isEmpty() const { return texture == nullptr; }
    bool isMultisampled() const { return multisampling.sampleCount > 1; }
};

// Where a change image at native size lands in a target of the given scale: kept at the smaller scale, centred
// along the larger one.
struct ChangePlacement {
    RenderViewport viewport;
    RenderRect scissor;
};
ChangePlacement placeChange(uint32_t width, uint32_t height, uint32_t rowStart, TargetScale scale);

// Size of a box-filtered copy and the groups of 8x8 that produce it.
struct DownsampleSize {
    uint32_t width = 1, height = 1, groupsX = 1, groupsY = 1;
};
DownsampleSize computeDownsampleSize(uint32_t width, uint32_t height, uint32_t multiplier);

}  // namespace PRISMO
