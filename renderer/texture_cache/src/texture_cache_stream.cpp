// The stream threads: each takes the newest queued file, reads it from its pack (the only timed part), decodes it
// into a texture on its own copy worker and hands the result to the upload thread.
#include <chrono>
#include <thread>

#include "base/platform/thread.h"
#include "renderer/pack_files/pack_names.h"
#include "renderer/texture_cache/image_data.h"
#include "renderer/texture_cache/texture_cache.h"

namespace PRISMO {

// Each thread loops over takeNewest and load until its destructor clears threadRunning.
// streamDescQueueMutex guards the requests, the stop flag's change and the count of busy threads,
// which lets waitForAllStreamThreads tell when no work is left. A finished texture goes into
// streamResultQueue under uploadQueueMutex, and the upload thread enters it into the map later.
TextureCache::StreamThread::StreamThread(TextureCache* textureCache) : textureCache(textureCache) {
    threadRunning = true;
    worker = std::make_unique<RenderWorker>(textureCache->directWorker->device, "PRISMO Stream Worker",
                                            RenderCommandListType::COPY);
    // Started last, because the loop uses the flag and the worker at once.
    thread = std::thread(&StreamThread::loop, this);
}

TextureCache::StreamThread::~StreamThread() {
    {
        std::lock_guard lock(textureCache->streamDescQueueMutex);
        // Changed under the queue mutex so that a thread cannot check the flag, miss the change
        // and then fall asleep after the notification.
        threadRunning = false;
    }
    textureCache->streamDescQueueChanged.notify_all();
    // The loop may still be using the buffer and the worker, so both are released only after the
    // join.
    if (thread.joinable()) thread.join();
    uploadBuffer.reset();
    worker.reset();
}

void TextureCache::StreamThread::loop() {
    platform::set_current_thread_name("PRISMO Stream");
    platform::set_current_thread_below_normal_priority();
    while (threadRunning) {
        StreamDescription description;
        if (takeNewest(description) && !description.relativePath.empty()) load(description);
    }
}

bool TextureCache::StreamThread::takeNewest(StreamDescription& description) {
    std::unique_lock lock(textureCache->streamDescQueueMutex);
    // A thread counts as busy except while it waits here. The count changes under the same mutex
    // as the queue, so a request that has just been taken is never invisible to a waiting caller.
    textureCache->streamDescQueueActiveCount--;
    textureCache->streamDescQueueChanged.wait(
        lock, [this] { return !threadRunning || !textureCache->streamDescQueue.empty(); });
    textureCache->streamDescQueueActiveCount++;
    // The shared pointer keeps these hooks alive through the unlocked calls, even if
    // setStreamHooks replaces them meanwhile.
    const std::shared_ptr<const StreamHooks> hooks = textureCache->streamHooks;
    if (hooks != nullptr && hooks->beforeTake) {
        lock.unlock();
        hooks->beforeTake();
        lock.lock();
    }
    // Woken to stop, or another thread took the work: never read the back of an empty queue.
    if (!threadRunning || textureCache->streamDescQueue.empty()) return false;
    // Taken from the back: if A, B and C were queued in that order, C is loaded first.
    description = std::move(textureCache->streamDescQueue.back());
    textureCache->streamDescQueue.pop_back();
    lock.unlock();
    if (hooks != nullptr && hooks->taken) hooks->taken(description);
    return true;
}

// The pack list only changes while every stream thread is idle (the cache drains them first), so the file system
// is read without textureMapMutex.
void TextureCache::StreamThread::load(const StreamDescription& description) {
    const ReplacementMap& map = textureCache->textureMap.replacementMap;
    if (description.packIndex >= map.packFileSystems.size()) return;
    const FileSystem& fileSystem = *map.packFileSystems[description.packIndex];
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> bytes;
    const uint64_t size = fileSystem.getSize(description.relativePath);
    bool read = false;
    if (size != 0 && size <= kMaxPackEntryBytes) {
        bytes.resize(size);
        read = fileSystem.load(description.relativePath, bytes.data(), size);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Recorded before the result is checked, so missing, oversized and unreadable files count
    // towards the average too.
    textureCache->addStreamLoadTime(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    if (!read) return;
    worker->commandList->begin();
    Texture* texture = loadTextureFromBytes(worker->device, worker->commandList.get(), bytes, uploadBuffer);
    worker->commandList->end();
    if (texture == nullptr) return;
    worker->execute();
    // The wait makes the texture complete before it is handed over and frees uploadBuffer for the
    // next file.
    worker->wait();
    {
        std::lock_guard lock(textureCache->uploadQueueMutex);
        // Pushed while this thread still counts as busy, so once waitForAllStreamThreads returns,
        // the results are already queued.
        textureCache->streamResultQueue.push_back(
            {texture, description.packIndex, description.relativePath, description.fromPreload});
    }
    textureCache->uploadQueueChanged.notify_all();
}

void TextureCache::waitForAllStreamThreads(bool clearQueue) {
    if (clearQueue) {
        std::lock_guard lock(streamDescQueueMutex);
        streamDescQueue.clear();
    }
    for (;;) {
        {
            std::lock_guard lock(streamDescQueueMutex);
            // An empty queue is not enough, since the last file may still be being decoded. The
            // result holds only as long as nobody pushes new requests.
            if (streamDescQueue.empty() && streamDescQueueActiveCount <= 0) return;
        }
        // Sleeps without the mutex, which the stream threads need to finish their work.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TextureCache::setStreamHooks(StreamHooks hooks) {
    std::lock_guard lock(streamDescQueueMutex);
    streamHooks = std::make_shared<const StreamHooks>(std::move(hooks));
}

void TextureCache::addStreamLoadTime(uint64_t microseconds) {
    std::lock_guard lock(streamPerformanceMutex);
    streamLoadTimeTotal += microseconds;
    streamLoadCount++;
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard lock(streamPerformanceMutex);
    // A total above zero means at least one load was counted, so the division is defined. Loads of
    // 300 and 501 microseconds give 801 / 2 = 400.
    return streamLoadTimeTotal == 0 ? 0 : streamLoadTimeTotal / streamLoadCount;
}

void TextureCache::resetStreamPerformanceCounters() {
    // Both values are reset under one lock, so an average never mixes an old total with a new
    // count.
    std::lock_guard lock(streamPerformanceMutex);
    streamLoadTimeTotal = 0;
    streamLoadCount = 0;
}

}  // namespace PRISMO
