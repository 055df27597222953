#pragma once
// Draws the framebuffer pairs of one workload: turns each pair's game calls into draw commands on its render
// targets (clears, vertex depth tests, raster draws) and records them. Per workload: resetFramebuffers,
// addFramebuffer for each pair drawn, then recordFramebuffer for each of them inside the caller's command list.
#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/display_lists/workload.h"
#include "renderer/frame_pipeline/draw_buffers.h"
#include "renderer/frame_pipeline/draw_recording.h"
#include "renderer/frame_pipeline/render_target_manager.h"
#include "renderer/frame_pipeline/rsp_processor.h"
#include "renderer/presets/scene_presets.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/shaders/shader_library.h"

namespace PRISMO {

class EmulatedFramebufferManager;
class Interp2D;
class RasterShaderCache;
class TextureMap;
struct Texture;

// Descriptor slots of the frame's texture array: the array never holds more than this many.
constexpr uint32_t TextureSlotLimit = 8192;
// Capacity of a new texture array that outgrew `textureCount` slots: half again as many, at most the limit.
uint32_t textureSetCapacity(uint32_t textureCount);

// Hands out descriptor slots beside the texture cache's: freed cache slots first, then new ones. Past the array's
// limit every request gets slot 0 rather than an index the array does not have.
class TextureSlots {
public:
    void reset(std::vector<uint32_t> freeIndices, uint32_t textureCount);
    uint32_t take();
    uint32_t count() const { return textureCount; }

private:
    std::vector<uint32_t> freeIndices;
    uint32_t textureCount = 0;
};

class FramebufferRenderer {
public:
    struct DrawParams {
        RenderWorker* worker = nullptr;
        RenderFramebufferStorage* fbStorage = nullptr;
        const Workload* workload = nullptr;
        uint32_t fbPairIndex = 0;
        uint32_t fbWidth = 0;
        uint32_t targetWidth = 0, targetHeight = 0;
        RasterShaderCache* rasterShaderCache = nullptr;
        ScaleXY resolutionScale;
        float aspectRatioSource = 4.0f / 3.0f;
        float aspectRatioTarget = 4.0f / 3.0f;
        float extAspectPercentage = 1.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool fixRectLR = false;
        bool postBlendNoise = false, postBlendNoiseNegative = false;
        uint32_t maxGameCalls = UINT32_MAX;
        // The 2D pairing of the game frame with the previous one (null: 2D draws are not moved).
        const Interp2D* interp2D = nullptr;
        uint32_t workloadIndex = 0;
        float weight = 1.0f;
        // The scene values of the frame drawn; a pass recorded outside a game frame carries the defaults.
        PresetScene presetScene;
    };

    struct Framebuffer {
        // FbParams of the pair and set 3 of the raster pipelines: with the real depth target readable, or the
        // stand-in depth while the depth target is written.
        std::unique_ptr<RenderBuffer> paramsBuffer;
        std::unique_ptr<FramebufferRendererDescriptorFramebufferSet> depthReadSet, dummyDepthSet;
        RenderFramebufferStorage* storage = nullptr;
        // Each scene lists instance draw call indices.
        std::vector<std::vector<uint32_t>> rasterScenes;
    };

    FramebufferRenderer(RenderWorker* worker, const ShaderLibrary* library);
    ~FramebufferRenderer();
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;

    void resetFramebuffers(RenderWorker* worker, bool ubershadersVisible, float ditherNoiseStrength,
                           const RenderMultisampling& multisampling);
    // Releases the dummy textures so the next reset makes them with the new sample count.
    void updateMultisampling();
    void addFramebuffer(const DrawParams& params);
    // Fills the GPU records of the draws' tiles: a tile copy's from `manager`, any other tile's from the texture
    // map, which the caller holds locked. A tile whose copy is gone keeps its record; an unknown texture gets slot
    // 0 and scale 1.
    void createGPUTiles(const DrawCallTile* tiles, uint32_t count, interop::GPUTile* out,
                        EmulatedFramebufferManager* manager, TextureMap* map, uint64_t frame);
    // Texture slots past the frame's texture array (after updateTextureSets) become slot 0.
    void clampTextureIndices(std::vector<interop::GPUTile>& gpuTiles) const;
    // After the last addFramebuffer of a workload and updateTextureSets: writes the frame constants and draw
    // indices, points set 0 at them and at the workload's arrays and takes the vertex and index buffers the draws
    // read. `screen` holds the signal processor's outputs for `rspVertexCount` vertices (null: none). Until this
    // runs for the workload, recordFramebuffer records its clears only; a draw whose vertices, indices, records
    // or tiles lie past what was uploaded is skipped.
    void endFramebuffers(RenderWorker* worker, const WorkloadDrawBuffers& buffers, const RSPOutputs* screen,
                         uint32_t rspVertexCount);
    void recordSetup(RenderWorker* worker);
    void recordFramebuffer(RenderWorker* worker, uint32_t framebufferIndex);
    // Whether added framebuffer `framebufferIndex` begins by clearing its whole colour target, so a clear of that
    // target just before it would be overwritten at once.
    bool opensWithWholeColorClear(uint32_t framebufferIndex) const;
    void advanceFrame() { frameParams.frameCount++; }

    // Copies the texture cache's slots from its map, which the caller holds locked; the frame then works on the
    // copy.
    void updateTextureMap(const TextureMap& map);
    // A slot for a texture that is not the cache's (tile copies, render targets), bound at the next texture update.
    uint32_t bindExtraTexture(RenderTexture* texture, RenderTextureView* view);
    // Keeps the frame's two texture arrays (sampled textures; raw texture memory at the same slots) in step with
    // the copy: a larger array when the slots outgrow it, rewrites only of slots whose version moved. Slots
    // without a texture hold stand-ins, so every slot a draw may index is valid.
    void updateTextureSets(RenderWorker* worker);
    uint32_t textureSetCapacity() const { return textureSet != nullptr ? textureSet->textureCount : 0; }
    // What slot `slot` of the sampled array and of the raw-memory array were last given (null: never written).
    const RenderTexture* boundTexture(uint32_t slot) const;
    const RenderTexture* boundTMEM(uint32_t slot) const;

    uint32_t frameCount() const { return frameParams.frameCount; }
    const std::vector<InstanceDrawCall>& drawCalls() const { return instanceDrawCalls; }
    const std::vector<interop::RenderIndices>& drawIndices() const { return renderIndices; }
    const Framebuffer& framebuffer(uint32_t index) const { return framebuffers[index]; }
    uint32_t addedFramebufferCount() const { return framebufferCount; }

private:
    struct PairMetrics;
    void writeFramebufferSets(const DrawParams& params, Framebuffer& fb);
    void addCall(const DrawParams& params, const PairMetrics& m, uint16_t origin, int32_t projectionType,
                 const GameCall& call, std::vector<uint32_t>& scene);
    void addClear(const DrawParams& params, const PairMetrics& m, const GameCall& call, InstanceDrawCall& d);
    void addDraw(const DrawParams& params, const PairMetrics& m, uint16_t origin, int32_t projectionType,
                 const GameCall& call, InstanceDrawCall& d);
    void recordClear(RenderWorker* worker, RenderFramebufferStorage* storage, const InstanceDrawCall& d);
    void writeCommonSet(const WorkloadDrawBuffers& buffers);
    // The graphics state every draw of a scene shares; the framebuffer set follows the depth target's access.
    void bindRasterSets(RenderCommandList* list, const Framebuffer& fb, bool depthRead);
    void submitRasterScene(RenderWorker* worker, const Framebuffer& fb, RenderFramebufferStorage* storage,
                           const std::vector<uint32_t>& scene, bool& depthRead);
    bool submitDepthAccess(RenderWorker* worker, RenderFramebufferStorage* storage, bool read, bool& depthRead);
    // A draw's vertices or indices lie within what the workload uploaded.
    bool drawInRange(uint32_t index, const InstanceDrawCall& d) const;
    void recordDraw(RenderCommandList* list, uint32_t index, const InstanceDrawCall& d);
    void updateVertexTestZ(RenderDevice* device, const WorkloadDrawBuffers& buffers, const RSPOutputs* screen);
    // Records the depth test of one vertex against the depth target, which writes the indices the draws under it
    // read. False (nothing recorded) when the test's vertex or index ranges lie past what was uploaded.
    bool recordVertexTestZ(RenderWorker* worker, const Framebuffer& fb, RenderFramebufferStorage* storage,
                           const InstanceDrawCall& d, bool& depthRead);

    struct ExtraTexture {
        RenderTexture* texture;
        uint32_t slot;
        RenderTextureView* view;
    };
    void makeTextureSets(RenderDevice* device);
    void bindSlot(uint32_t slot, const RenderTexture* texture, const RenderTexture* tmem,
                  const RenderTextureView* view);
    void makeTextureDummies(RenderDevice* device);

    const ShaderLibrary* shaderLibrary;
    // The cache's slots as copied for this frame.
    std::vector<uint32_t> indexVersions;
    std::vector<Texture*> textures, replacementTextures;
    TextureSlots slots;
    uint32_t mapVersion = 0;
    bool replacementsEnabled = false;
    std::vector<ExtraTexture> extraTextures;
    // What the arrays hold.
    std::unique_ptr<FramebufferRendererDescriptorTextureSet> textureSet, tmemSet;
    std::vector<uint32_t> boundVersions;
    std::vector<const RenderTexture*> boundTextures, boundTMEMs;
    uint32_t boundMapVersion = 0;
    bool boundReplacementsEnabled = false;
    std::unique_ptr<RenderTexture> dummyTexture, dummyTMEM;
    bool textureDummiesReady = false;
    std::vector<InstanceDrawCall> instanceDrawCalls;
    std::vector<interop::RenderIndices> renderIndices;
    std::vector<Framebuffer> framebuffers;
    uint32_t framebufferCount = 0;
    int32_t testZIndex = -1;
    uint32_t testZCount = 0;
    interop::FrameParams frameParams{};
    // Set 0 of the raster pipelines and what it reads besides the workload's arrays.
    std::unique_ptr<FramebufferRendererDescriptorCommonSet> commonSet;
    HostArray frameParamsBuffer, renderIndicesBuffer;
    std::vector<RenderTextureBarrier> textureBarriers;
    bool drawsReady = false;
    const RenderPipelineLayout* rasterLayout = nullptr;
    const RenderPipeline* postBlendAddPipeline = nullptr;
    const RenderPipeline* postBlendSubPipeline = nullptr;
    const RenderPipeline* postBlendSubNegativePipeline = nullptr;
    RenderVertexBufferView rspVertexViews[3]{}, rawVertexViews[3]{};
    RenderIndexBufferView indexView{};
    uint64_t rspVertexCount = 0, rawVertexCount = 0, faceIndexCount = 0;
    uint64_t callRecordCount = 0, tileRecordCount = 0;
    // Indices of the draws under vertex depth tests, written by the tests' pass; the most any pair needs.
    std::unique_ptr<RenderBuffer> testZIndexBuffer;
    uint64_t testZIndexCapacity = 0;
    uint32_t testZIndicesNeeded = 0;
    RenderIndexBufferView testZIndexView{};
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestZSet;
    std::unique_ptr<RenderTexture> dummyColorTexture, dummyDepthTexture;
    std::unique_ptr<RenderTextureView> dummyColorView, dummyDepthView;
    bool dummyColorReady = false, dummyDepthReady = false;
};

}  // namespace PRISMO
