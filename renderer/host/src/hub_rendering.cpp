#include "renderer/host/hub_rendering.h"

#include "renderer/display_lists/state.h"
#include "renderer/display_lists/texture_cache_seam.h"
#include "renderer/frame_pipeline/emulated_framebuffer_manager.h"
#include "renderer/frame_pipeline/frame_config.h"
#include "renderer/frame_pipeline/frame_recorder_ram.h"
#include "renderer/frame_pipeline/frame_targets.h"
#include "renderer/frame_pipeline/framebuffer_change.h"
#include "renderer/frame_pipeline/framebuffer_renderer.h"
#include "renderer/frame_pipeline/rsp_processor.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/raster_shader_uber.h"
#include "renderer/render_workers/render_worker.h"
#include "renderer/texture_cache/texture_cache.h"

namespace PRISMO {

// The texture cache as the interpreter sees it.
class HostTextureSeam final : public TextureCacheSeam {
public:
    explicit HostTextureSeam(TextureCache* cache) : cache(cache) {}
    bool hasReplacement(uint64_t hash) override { return cache->hasReplacement(hash); }
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                            int32_t width, int32_t height, uint32_t tlut, const LoadTile& loadTile,
                            bool decodeTMEM) override {
        cache->queueGPUUploadTMEM(hash, creationFrame, bytes, byteCount, width, height, tlut, loadTile, decodeTMEM);
    }
    void waitForGPUUploads() override { cache->waitForGPUUploads(); }
    bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) override {
        return cache->evict(frame, evictedHashes);
    }
    void incrementLock() override { cache->incrementLock(); }
    void decrementLock() override { cache->decrementLock(); }

private:
    TextureCache* cache;
};

HubRendering::HubRendering(const Setup& setup)
    : textureSeam(setup.textureCache != nullptr ? std::make_unique<HostTextureSeam>(setup.textureCache) : nullptr),
      framebufferManager(std::make_unique<EmulatedFramebufferManager>()),
      targets(std::make_unique<FrameTargets>(setup.device, setup.usesHDR, nullptr)),
      operationsPool(std::make_unique<FramebufferChangePool>()),
      renderer(std::make_unique<FramebufferRenderer>(setup.worker, setup.shaderLibrary)),
      rspProcessor(std::make_unique<RSPProcessor>(setup.device)),
      recordingConfiguration(std::make_unique<WorkloadConfiguration>()) {
    targets->generatePattern(setup.sampleCount, setup.sampleLocations);
    targets->setTargetMultisampling();
    // Rendered at the console's own resolution, so the pictures written back are the console's pixels.
    recordingConfiguration->resolutionScale = {1.0f, 1.0f};
    recordingConfiguration->postBlendNoise = setup.postBlendNoise;
    recordingConfiguration->postBlendNoiseNegative = setup.postBlendNoiseNegative;
    FrameRecorder::Services services;
    services.worker = setup.worker;
    services.shaderLibrary = setup.shaderLibrary;
    services.targets = targets.get();
    services.framebufferManager = framebufferManager.get();
    services.renderer = renderer.get();
    services.rasterShaderCache = setup.rasterShaderCache;
    // The pairs' framebuffer operations run: tile copies and their reinterpretations are drawn before the pairs.
    services.operationsPool = operationsPool.get();
    // The recorder copies the workload's vertex arrays into buffers of its own and runs its own vertex processor.
    services.rspProcessor = rspProcessor.get();
    if (TextureCache* cache = setup.textureCache) {
        services.textureMap = &cache->drawingMap();
        services.textureMapMutex = &cache->drawingMapMutex();
    }
    recorder = std::make_unique<RAMFrameRecorder>(services, recordingConfiguration.get(), setup.rdram);
    TextureCache* cache = setup.textureCache;
    RasterShaderCache* raster = setup.rasterShaderCache;
    // Before anything is drawn: the textures the frame queued are in the map and the ubershader's pipelines exist
    // (without them draws that have no specialised pipeline yet would be skipped).
    recorder->setBatchWait([cache, raster] {
        if (cache != nullptr) cache->waitForGPUUploads();
        if (raster != nullptr && raster->getGPUShaderUber() != nullptr) {
            raster->getGPUShaderUber()->waitForPipelineCreation();
        }
    });
}

HubRendering::~HubRendering() = default;

void HubRendering::attach(State& state, const EmulatorConfiguration& configuration) {
    state.textureCache = textureSeam.get();
    state.framebufferManager = framebufferManager.get();
    state.multisampling = targets.get();
    state.renderToRAMSeam = recorder.get();
    configure(state, configuration);
}

void HubRendering::configure(State& state, const EmulatorConfiguration& configuration) {
    state.renderToRAM = configuration.framebuffer.renderToRAM;
    state.copyWithGPU = configuration.framebuffer.copyWithGPU;
}

}  // namespace PRISMO
