/*
 * Compiles specialised pipelines on worker threads and stores them by key hash. submit lets a hash
 * through once and queues its key, threadBody takes it off the queue, and compile runs the builder
 * and stores the result, until which getGPUShader returns null. Separate mutexes guard the
 * submitted hashes, the queue with its active count, and the shader map. setup and setBuilder take
 * no lock, so they belong at a time when no worker is compiling.
 */
#include "renderer/raster/raster_shader_cache.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

#include "base/platform/log.h"

namespace PRISMO {

RasterShaderCache::RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount, Thread::Priority workerPriority)
    : threadCount_(threadCount), uberThreadCount_(uberThreadCount), workerPriority(workerPriority) {
    builder = [this](const ShaderDescription& desc) { return buildDefault(desc); };
    // Workers count as active from the start and drop out on reaching their first wait, so
    // waitForAll also covers threads that have not begun running yet.
    threadsActive = static_cast<int32_t>(threadCount);
    for (uint32_t t = 0; t < threadCount; ++t) {
        auto compilation = std::make_unique<CompilationThread>();
        // The raw pointer stays valid while the vector grows, because the vector moves the owning
        // pointers and not the objects.
        CompilationThread* self = compilation.get();
        threads.push_back(std::move(compilation));
        self->thread = std::thread([this, self] { threadBody(self); });
    }
}

// Stops and joins the workers one by one. A worker in the middle of a build finishes it first;
// keys still queued after the last join are dropped.
RasterShaderCache::~RasterShaderCache() {
    for (std::unique_ptr<CompilationThread>& compilation : threads) {
        {
            // Under the lock, so a thread between its flag test and its wait cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(descQueueMutex);
            compilation->threadRunning = false;
            descQueueChanged.notify_all();
        }
        compilation->thread.join();
    }
    threads.clear();
}

// Half the hardware threads, but at least one: 8 gives 4, 3 gives 1, and 0, which the standard
// library reports when the count is unknown, gives 1.
uint32_t RasterShaderCache::threadCountFor(uint32_t hardwareThreads) {
    return hardwareThreads >= 3 ? hardwareThreads / 2 : 1;
}

// Leaves two hardware threads free where possible: 8 gives 6, 4 gives 2, 3 gives 1. The ubershader
// further caps this at its number of pipelines.
uint32_t RasterShaderCache::uberThreadCountFor(uint32_t hardwareThreads) {
    return hardwareThreads >= 4 ? hardwareThreads - 2 : 1;
}

// Returns true if the format is SPIR-V, all sources parsed and the ubershader's fixed parts exist.
// A null device or library means no ubershader is wanted and does not count as incomplete.
bool RasterShaderCache::setup(RenderDevice* device, RenderShaderFormat shaderFormat, const ShaderLibrary* shaderLibrary,
                              const RenderMultisampling& multisampling, const RasterSpecSources& sources) {
    this->device = device;
    this->shaderFormat = shaderFormat;
    this->multisampling = multisampling;
    bool complete = true;
    if (device != nullptr && shaderLibrary != nullptr) {
        auto created =
            std::make_unique<RasterShaderUber>(device, shaderFormat, multisampling, *shaderLibrary, uberThreadCount_);
        shaderUber = std::move(created);
        if (!shaderUber->fixedPartsCreated()) {
            platform::log::print(
                platform::log::Area::Untagged,
                "Raster shaders: the ubershader's pipeline layout or dither-noise pipelines are missing.");
            complete = false;
        }
    } else {
        shaderUber.reset();
    }
    // Borrowed from the ubershader and used for specialised pipelines as well, so it must be
    // refreshed whenever shaderUber is replaced or reset.
    pipelineLayout = shaderUber != nullptr ? shaderUber->pipelineLayout.get() : nullptr;
    optimizerCacheSPIRV.clear();
    if (shaderFormat != RenderShaderFormat::SPIRV) return false;
    return optimizerCacheSPIRV.initialize(sources) && complete;
}

void RasterShaderCache::setBuilder(Builder newBuilder) { builder = std::move(newBuilder); }

std::unique_ptr<RenderPipeline> RasterShaderCache::buildDefault(const ShaderDescription& desc) {
    if (device == nullptr) return nullptr;
    return RasterShader::build(device, desc, pipelineLayout, shaderFormat, multisampling, optimizerCacheSPIRV);
}

// The hash is marked under its own lock before the key is queued, so two callers cannot queue the
// same key. The mark outlasts a failed build, which is therefore not retried.
void RasterShaderCache::submit(const ShaderDescription& desc) {
    {
        std::lock_guard<std::mutex> lock(submittedMutex);
        bool& submitted = submittedHashes[desc.hash()];
        if (submitted) return;
        submitted = true;
    }
    {
        std::lock_guard<std::mutex> lock(descQueueMutex);
        descQueue.push_back(desc);
    }
    descQueueChanged.notify_all();
}

void RasterShaderCache::threadBody(CompilationThread* self) {
    Thread::setCurrentThreadName("PRISMO Shader");
    Thread::setCurrentThreadPriority(workerPriority);
    while (self->threadRunning) {
        std::unique_lock<std::mutex> lock(descQueueMutex);
        // Going idle is counted under the queue lock. If keys are waiting, the wait below returns
        // without releasing that lock and the count rises again before waitForAll can recheck it.
        // With two workers the count goes 2, 1, 0, and the last one notifies.
        if (--threadsActive <= 0) threadsIdle.notify_all();
        descQueueChanged.wait(lock, [&] { return !self->threadRunning || !descQueue.empty(); });
        ++threadsActive;
        // Woken to stop with nothing queued: the loop condition ends the thread.
        if (descQueue.empty()) continue;
        const ShaderDescription desc = descQueue.front();
        descQueue.pop_front();
        // Building runs outside the lock so that other workers can take keys and submit is not
        // held up.
        lock.unlock();
        compile(desc);
    }
    // The loop is left with this worker still counted as active, so it takes itself off here;
    // otherwise waitForAll would never see zero.
    std::lock_guard<std::mutex> lock(descQueueMutex);
    if (--threadsActive <= 0) threadsIdle.notify_all();
}

// Exceptions from the builder end here, since one escaping a std::thread would terminate the
// process. The map is locked only to store the result, so lookups do not wait for a build.
void RasterShaderCache::compile(const ShaderDescription& desc) {
    std::unique_ptr<RenderPipeline> pipeline;
    try {
        pipeline = builder(desc);
    } catch (const std::exception& e) {
        platform::log::print(platform::log::Area::Untagged, "Raster shaders: building key %016" PRIx64 " failed: %s",
                             desc.hash(), e.what());
    } catch (...) {
        platform::log::print(platform::log::Area::Untagged, "Raster shaders: building key %016" PRIx64 " failed.",
                             desc.hash());
    }
    // A key without a pipeline is not stored: the ubershader keeps drawing it until destroyAll.
    if (pipeline == nullptr) return;
    auto shader = std::make_unique<RasterShader>(desc, std::move(pipeline));
    std::lock_guard<std::mutex> lock(shaderMapMutex);
    shaderMap[desc.hash()] = std::move(shader);
}

// Discards keys that have not been started and waits for those being built. Discarded keys remain
// marked as submitted, so submit ignores them until destroyAll clears the marks.
void RasterShaderCache::waitForAll() {
    std::unique_lock<std::mutex> lock(descQueueMutex);
    std::deque<ShaderDescription>().swap(descQueue);
    threadsIdle.wait(lock, [&] { return threadsActive <= 0; });
}

// Call waitForAll first, or a worker still building can store its pipeline after the map was
// cleared. Pointers obtained from getGPUShader are invalid afterwards.
void RasterShaderCache::destroyAll() {
    {
        std::lock_guard<std::mutex> lock(shaderMapMutex);
        shaderMap.clear();
    }
    std::lock_guard<std::mutex> lock(submittedMutex);
    submittedHashes.clear();
}

// Null means the key has no specialised pipeline at this moment. The map keeps ownership of the
// returned shader.
RasterShader* RasterShaderCache::getGPUShader(const ShaderDescription& desc) {
    const uint64_t hash = desc.hash();
    std::lock_guard<std::mutex> lock(shaderMapMutex);
    auto it = shaderMap.find(hash);
    return it != shaderMap.end() ? it->second.get() : nullptr;
}

uint32_t RasterShaderCache::shaderCount() {
    std::lock_guard<std::mutex> lock(shaderMapMutex);
    return static_cast<uint32_t>(shaderMap.size());
}

// Counts waiting keys only; those a worker has already taken are not included.
uint32_t RasterShaderCache::queuedCount() {
    std::lock_guard<std::mutex> lock(descQueueMutex);
    return static_cast<uint32_t>(descQueue.size());
}

}  // namespace PRISMO
