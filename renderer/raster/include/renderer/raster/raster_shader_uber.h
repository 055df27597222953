#pragma once
// The ubershader: raster pipelines whose shaders read each draw's key at run time, so any key draws before its
// specialised pipeline exists. Eight pipelines, one per combination of depth test, depth write and destination-alpha
// accumulation, built on worker threads (variant 0 first); three post-blend dither-noise pipelines; and the pipeline
// layout every raster pipeline shares.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "renderer/raster/raster_modules.h"
#include "renderer/raster/raster_shader.h"

namespace PRISMO {

class ShaderLibrary;

struct RasterUberPipelines {
    static constexpr uint32_t kPipelineCount = 8;

    static uint32_t pipelineStateIndex(bool zCompare, bool zUpdate, bool alphaAccumulate) {
        return (zCompare ? 1u : 0u) + (zUpdate ? 2u : 0u) + (alphaAccumulate ? 4u : 0u);
    }
    // The pipeline-state indices each creation thread builds, in order; min(threadCount, 8) lists (at least one).
    static std::vector<std::vector<uint32_t>> workLists(uint32_t threadCount);
};

class RasterShaderUber {
public:
    std::array<std::unique_ptr<RenderPipeline>, RasterUberPipelines::kPipelineCount> pipelines;
    std::unique_ptr<RenderPipeline> postBlendDitherNoiseAddPipeline;
    std::unique_ptr<RenderPipeline> postBlendDitherNoiseSubPipeline;
    std::unique_ptr<RenderPipeline> postBlendDitherNoiseSubNegativePipeline;
    std::mutex firstPipelineMutex;
    std::condition_variable firstPipelineCondition;
    bool pipelinesCreated = false;
    std::unique_ptr<RenderPipelineLayout> pipelineLayout;
    std::vector<std::vector<PipelineCreation>> pipelineThreadCreations;
    std::vector<std::unique_ptr<std::thread>> pipelineThreads;
    std::unique_ptr<RenderShader> vertexShader, pixelShader;

    // Returns with the eight pipelines still being built on min(threadCount, 8) threads and the dither-noise
    // pipelines ready. A format other than SPIR-V leaves the object empty.
    RasterShaderUber(RenderDevice* device, RenderShaderFormat shaderFormat, const RenderMultisampling& multisampling,
                     const ShaderLibrary& shaderLibrary, uint32_t threadCount);
    ~RasterShaderUber();
    RasterShaderUber(const RasterShaderUber&) = delete;
    RasterShaderUber& operator=(const RasterShaderUber&) = delete;

    // Blocks until the creation threads are done, then frees their state and the general shaders. True when all
    // eight pipelines exist; otherwise one line on standard error names each missing variant. Later calls return
    // the same answer at once.
    bool waitForPipelineCreation();
    static uint32_t pipelineStateIndex(bool zCompare, bool zUpdate, bool alphaAccumulate) {
        return RasterUberPipelines::pipelineStateIndex(zCompare, zUpdate, alphaAccumulate);
    }
    // Does not wait: callers run waitForPipelineCreation first. Null when that variant could not be created.
    const RenderPipeline* getPipeline(bool zCompare, bool zUpdate, bool alphaAccumulate) const;
    // The layout and the three dither-noise pipelines exist (checked once the constructor returns).
    bool fixedPartsCreated() const;
    // The layout of every raster pipeline: 20 bytes of push constants, then the frame renderer's four sets.
    static std::unique_ptr<RenderPipelineLayout> createPipelineLayout(RenderDevice* device,
                                                                      const ShaderLibrary& shaderLibrary);

private:
    void createDitherNoisePipelines(RenderDevice* device, const ShaderLibrary& shaderLibrary,
                                    const RenderMultisampling& multisampling);
    void threadCreatePipelines(uint32_t index);

    // Set once variant 0 has been attempted, so a failed variant 0 cannot leave the other threads waiting.
    bool firstPipelineAttempted = false;
    bool allPipelinesCreated = false;
    std::thread heapRelease;
};

}  // namespace PRISMO
