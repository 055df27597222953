#pragma once
// Records, submits and waits for the GPU work of one sub-frame: for every workload of the game frame it sizes the
// render targets of the pairs drawn, brings their contents up to date, draws the pairs' calls through the
// framebuffer renderer and keeps the bookkeeping of what was last written where.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"
#include "renderer/frame_pipeline/frame_targets.h"
#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/framebuffer_renderer.h"
#include "renderer/frame_pipeline/subframe_recorder.h"
#include "renderer/frame_pipeline/vertex_processor.h"

namespace PRISMO {

// Pairs drawn of a workload: up to and including the debugger's pair (never past the pairs there are), else all.
uint32_t drawnPairCount(int32_t viewFramebufferIndex, uint32_t fbPairCount, size_t pairsStored);
// Calls drawn of a workload: up to and including the debugger's call, else all.
uint32_t drawnCallLimit(int32_t viewDrawCallIndex, uint32_t gameCallCount);
// Calls of a pair of `pairCalls` drawn when `counted` calls of earlier pairs were counted against `limit`.
uint32_t pairCallLimit(uint32_t pairCalls, uint32_t counted, uint32_t limit);

// A workload's arrays on the GPU and the outputs of its vertex passes, as the uploads left them.
struct WorkloadGPUBuffers {
    RSPProcessInputs rsp;
    RSPOutputs screen;
    WorldInputs world;
    WorldOutputs worldOutputs;
};

class FrameRecorder : public SubFrameRecorder {
public:
    struct Services {
        RenderWorker* worker = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        FrameTargets* targets = nullptr;
        EmulatedFramebufferManager* framebufferManager = nullptr;
        FramebufferRenderer* renderer = nullptr;
        // Optional: without a cache no raster draw has a pipeline; without storage nothing is read from RDRAM.
        RasterShaderCache* rasterShaderCache = nullptr;
        FramebufferStorage* fbStorage = nullptr;
        FramebufferChangePool* changePool = nullptr;
        // The changes the interpreter's RDRAM uploads made, which the pairs' operations draw; without it the
        // operations are not run.
        FramebufferChangePool* operationsPool = nullptr;
        // Held for the whole sub-frame when given: the present side reads the targets under it.
        std::mutex* renderTargetMutex = nullptr;
        // The vertex passes run for workloads whose GPU arrays this gives (null: none).
        RSPProcessor* rspProcessor = nullptr;
        VertexProcessor* vertexProcessor = nullptr;
        std::function<WorkloadGPUBuffers*(const Workload&)> gpuBuffers;
        // The texture cache's map, whose textures the draws' tiles find by hash, and the lock it is read under
        // (both optional: without a map the workload's GPU tiles are drawn as they are).
        TextureMap* textureMap = nullptr;
        std::mutex* textureMapMutex = nullptr;
        // Optional: taken before a workload's textures are read and given back once the GPU is done with them,
        // so that textures the cache evicts meanwhile stay alive.
        std::function<void()> holdTextures, releaseTextures;
        bool ubershadersOnly = false;
        bool ubershadersVisible = false;
    };

    explicit FrameRecorder(const Services& services) : s(services) {}
    void renderSubFrame(const SubFrameRequest& request) override;
    // The cached GPU framebuffers name the destroyed targets, interpolated ones included: they go with them.
    void targetsRebuilt() override { s.targets->framebufferManager.destroyAll(); }

protected:
    // What the set-up of one pair yields; rebuilt for each pass.
    struct PairSetup {
        EmulatedFramebuffer* color = nullptr;
        EmulatedFramebuffer* depth = nullptr;
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;
        RenderFramebufferKey key{};
        TargetScale scale;
        uint32_t fbWidth = 0, fbHeight = 0;
        ScaledSize scaled;
        uint32_t targetWidth = 0, targetHeight = 0;
    };

    bool setupPair(const Workload& workload, uint32_t pairIndex, const SubFrameRequest& request, PairSetup& out);
    void renderWorkload(Workload& workload, uint32_t workloadIndex, const SubFrameRequest& request);
    void sizeTargets(Workload& workload, uint32_t pairCount, const SubFrameRequest& request);
    // One pair's share of sizeTargets; finishSizing then matches depth targets to their colour targets and drops
    // the GPU framebuffers of every target grown since the last finishSizing.
    void sizePairTargets(Workload& workload, uint32_t pairIndex, const SubFrameRequest& request);
    void finishSizing();
    // Palettes of reinterpretations are looked up in the texture map (when given) as used in `frame`.
    void recordOperations(const FramebufferPair& pair, uint32_t pairIndex, uint64_t frame);
    // Every sub-frame processes all vertices again, with its own weights; world space only for matched frames.
    // `placed` holds the matrices the frame processors placed for this sub-frame (null: the workload's own), its
    // view-projections used when `placedViewProj`. Without a `gpuBuffers` service the workload's arrays are copied
    // to the recorder's own buffers. Returns the buffers whose passes recordVertexPasses records.
    WorkloadGPUBuffers* processVertexPasses(const Workload& workload, float prevFrameWeight, float curFrameWeight,
                                            bool world, const ProcessedWorkload* placed = nullptr,
                                            bool placedViewProj = false);
    void recordVertexPasses(WorkloadGPUBuffers* buffers, bool world);
    FramebufferRenderer::DrawParams drawParams(const Workload& workload, uint32_t workloadIndex, uint32_t pairIndex,
                                               const PairSetup& setup, const SubFrameRequest& request,
                                               uint32_t maxGameCalls);
    void addFramebuffers(Workload& workload, uint32_t workloadIndex, uint32_t pairCount,
                         const SubFrameRequest& request);
    // The texture slots of the workload's tiles, its draw arrays on the GPU and set 0 of its draws.
    void prepareDraws(Workload& workload, WorkloadGPUBuffers* buffers,
                      const std::vector<interop::RDPTile>* placedTiles = nullptr);
    // Brings the pair's targets up to date, draws it as recorded framebuffer `framebufferIndex` and notes the write.
    void recordPair(const FramebufferPair& pair, uint32_t pairIndex, const PairSetup& setup, uint32_t framebufferIndex);
    // With multisampled targets the early-present pair draws into its own target, resolved into the given one.
    void resolveEarlyPresent(uint32_t pairIndex, const PairSetup& setup, const SubFrameRequest& request);
    void syncColor(const FramebufferPair& pair, uint32_t pairIndex, const PairSetup& setup, uint32_t framebufferIndex);
    bool syncDepth(const FramebufferPair& pair, uint32_t pairIndex, const PairSetup& setup);
    void noteLastWrite(const FramebufferPair& pair, const PairSetup& setup, bool depthRead, bool colorWritten);

    Services s;
    // The workload's draw arrays, copied from its CPU-side arrays for each workload drawn.
    WorkloadDrawBuffers drawBuffers;
    // The vertex passes' arrays when no `gpuBuffers` service gives them, and the placed matrices they read.
    WorkloadVertexBuffers vertexBuffers;
    WorkloadGPUBuffers ownVertexBuffers;
    PlacedTransforms placedTransforms;
    std::vector<RenderTarget*> resizedTargets;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> targetPairs;
    RenderFramebufferStorage* pairStorage(const PairSetup& setup);
};

}  // namespace PRISMO
