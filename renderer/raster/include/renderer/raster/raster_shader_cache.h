#pragma once
// Specialised raster pipelines, one per key, built in the background by low-priority threads. Keys are queued once
// per destroyAll cycle; drawing asks for a key's pipeline without waiting and falls back to the ubershader.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "renderer/interface/prismo_values.h"
#include "renderer/raster/raster_modules.h"
#include "renderer/raster/raster_shader.h"
#include "renderer/raster/raster_shader_uber.h"

namespace PRISMO {

class RasterShaderCache {
public:
    // Builds the pipeline of one key on a compilation thread; null leaves the key to the ubershader.
    using Builder = std::function<std::unique_ptr<RenderPipeline>(const ShaderDescription&)>;

    // Starts threadCount compilation threads at once; they wait for setup and keys.
    RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount,
                      Thread::Priority workerPriority = Thread::Priority::IDLE);
    ~RasterShaderCache();

    // Thread counts the renderer host derives from its budget of hardware threads (at least 1).
    static uint32_t threadCountFor(uint32_t hardwareThreads);
    static uint32_t uberThreadCountFor(uint32_t hardwareThreads);

    // Replaces the ubershader (with a device and a shader library; its eight pipelines are still being built on
    // return) and parses the specialisation sources. Callers run waitForAll and destroyAll first. False, with a
    // line on standard error, when the ubershader's layout or dither-noise pipelines are missing or a source fails
    // to parse (every key is then left to the ubershader).
    bool setup(RenderDevice* device, RenderShaderFormat shaderFormat, const ShaderLibrary* shaderLibrary,
               const RenderMultisampling& multisampling,
               const RasterSpecSources& sources = embeddedRasterSpecSources());
    RasterShaderUber* getGPUShaderUber() const { return shaderUber.get(); }
    // Replaces how pipelines are built (tests hold or fail compilations through it).
    void setBuilder(Builder builder);

    void submit(const ShaderDescription& desc);
    // Discards every queued key, then waits until no compilation thread is busy.
    void waitForAll();
    void destroyAll();
    RasterShader* getGPUShader(const ShaderDescription& desc);
    uint32_t shaderCount();
    // Keys waiting for a compilation thread.
    uint32_t queuedCount();
    uint32_t threadCount() const { return threadCount_; }
    uint32_t uberThreadCount() const { return uberThreadCount_; }

private:
    struct CompilationThread {
        std::thread thread;
        std::atomic<bool> threadRunning{true};
    };

    void threadBody(CompilationThread* self);
    void compile(const ShaderDescription& desc);
    std::unique_ptr<RenderPipeline> buildDefault(const ShaderDescription& desc);

    RenderDevice* device = nullptr;
    std::unique_ptr<RasterShaderUber> shaderUber;
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
    const RenderPipelineLayout* pipelineLayout = nullptr;
    RenderMultisampling multisampling;
    OptimizerCacheSPIRV optimizerCacheSPIRV;
    Builder builder;

    std::mutex submittedMutex;
    std::unordered_map<uint64_t, bool> submittedHashes;

    std::mutex descQueueMutex;
    std::deque<ShaderDescription> descQueue;
    int32_t threadsActive = 0;
    std::condition_variable descQueueChanged;
    std::condition_variable threadsIdle;

    std::mutex shaderMapMutex;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> shaderMap;

    std::vector<std::unique_ptr<CompilationThread>> threads;
    uint32_t threadCount_ = 0;
    uint32_t uberThreadCount_ = 0;
    Thread::Priority workerPriority;
};

}  // namespace PRISMO
