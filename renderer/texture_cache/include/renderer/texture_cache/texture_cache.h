#pragma once
// Turns the interpreter's texture loads into GPU textures. Uploads are queued from any thread; the "PRISMO
// Texture" thread takes everything queued in one batch, copies each TMEM image to the GPU on a copy queue,
// decodes it to RGBA with the texture-decode compute program on the direct queue, and publishes the results in
// the texture map, which frame recording reads by TMEM hash. Evicted textures stay alive while any holder of the
// lock count records a frame.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "renderer/render_workers/render_worker.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"
#include "renderer/shaders/shader_records.h"
#include "renderer/texture_cache/texture_map.h"
#include "renderer/texture_cache/texture_tile.h"

namespace PRISMO {

struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t tlut = 0;
    TextureTile loadTile;
    std::vector<uint8_t> bytes;  // the TMEM image, empty for a placeholder
    bool decodeTMEM = false;
};

// What the game editor shows of the loaded packs.
struct ReplacementPacksView {
    std::vector<ReplacementDirectory> directories;
    // One pack folder loaded on its own: its database can be edited.
    bool editable = false;
    ReplacementConfiguration configuration;
};

class TextureCache {
public:
    // A file for the stream threads.
    struct StreamDescription {
        uint32_t packIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };
    // A texture a stream thread made, owned here until the upload thread enters it in the replacement map.
    struct StreamResult {
        Texture* texture = nullptr;
        uint32_t packIndex = 0;
        std::string relativePath;
        bool fromPreload = false;
    };
    // Test seam: a stream thread that has work calls beforeTake (holding no lock) before it takes the newest
    // request, so a test can queue several requests first; taken sees each request taken.
    struct StreamHooks {
        std::function<void()> beforeTake;
        std::function<void(const StreamDescription&)> taken;
    };
    // Reads, decodes and copies replacement files in the background, newest request first, below normal priority.
    class StreamThread {
    public:
        explicit StreamThread(TextureCache* textureCache);
        ~StreamThread();
        StreamThread(const StreamThread&) = delete;
        StreamThread& operator=(const StreamThread&) = delete;
        void loop();

        std::unique_ptr<RenderWorker> worker;
        TextureCache* textureCache;
        std::thread thread;
        std::atomic<bool> threadRunning{false};
        std::unique_ptr<RenderBuffer> uploadBuffer;

    private:
        // False when woken to stop or when another thread took the work.
        bool takeNewest(StreamDescription& description);
        void load(const StreamDescription& description);
    };

    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t threadCount,
                 const ShaderLibrary* shaderLibrary);
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                            int32_t width, int32_t height, uint32_t tlut, const TextureTile& loadTile, bool decodeTMEM);
    // Returns once every upload queued before the call is in the texture map.
    void waitForGPUUploads();
    bool useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex, Float2& textureScale,
                    Float3& textureDimensions, bool& replaced, bool& hasMipmaps, bool& shiftedByHalf);
    bool useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex);
    // The record at an index, or null for a free slot or an index beyond the map.
    Texture* getTexture(uint32_t textureIndex);
    bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes);
    void incrementLock();
    void decrementLock();
    // The replacement an index shows, or null.
    Texture* getReplacementTexture(uint32_t textureIndex);
    // The map and the mutex it is read under, for frame recording, which copies it and finds the draws' textures
    // in it; the recording holds the lock count meanwhile.
    TextureMap& drawingMap() { return textureMap; }
    std::mutex& drawingMapMutex() { return textureMapMutex; }

    // Mounts the packs (folders or ".pmz" archives; a later pack wins), reads their databases and queues the
    // replacements of the textures already cached. False, with no pack loaded, when a pack cannot be mounted.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    void clearReplacementDirectories();
    // Whether any pack names a replacement for exactly this hash.
    bool hasReplacement(uint64_t hash);
    void setReplacementPoolMaxSize(uint64_t bytes);
    // The developer switch between replacement and original textures; safe while texture threads read it.
    bool flipReplacementsEnabled() { return textureMap.flipReplacementsEnabled(); }
    void getReplacementPoolStats(uint64_t& used, uint64_t& cached, uint64_t& limit);

    // Editing the single loaded pack folder's database; nothing happens (false) for any other pack set.
    bool addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shift);
    // Writes "prismo.json" through "prismo.json.new", keeping the previous one as "prismo.json.old"; the database
    // file is whole at every moment.
    bool saveReplacementDatabase();
    void setReplacementDefaultShift(ReplacementShift shift);
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementShift(uint64_t hash, ReplacementShift shift);
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    void removeUnusedEntriesFromDatabase();
    ReplacementPacksView getReplacementPacksView();

    // Returns when no stream request is queued and no stream thread is busy; with clearQueue the queued ones are
    // dropped first.
    void waitForAllStreamThreads(bool clearQueue);
    void setStreamHooks(StreamHooks hooks);
    void addStreamLoadTime(uint64_t microseconds);
    uint64_t getAverageStreamLoadTime();
    void resetStreamPerformanceCounters();

    // Counts of the GPU objects named so far in this process (the next name's number).
    static uint64_t tmemTexturesCreated();
    static uint64_t decodedTexturesCreated();

private:
    // The benchmark and a test queue a whole batch under one lock, as a busy interpreter would between two batches.
    friend struct TextureCacheQueueAccess;
    struct AppliedReplacement {
        uint64_t hash;
        Texture* texture;
        bool shiftedByHalf;
        bool held;
    };
    // What one pass of the upload thread works on; private to that thread until it is published.
    struct Batch {
        std::vector<TextureUpload> uploads;
        std::vector<ReplacementResolvedPath> resolvedPaths;
        std::vector<AppliedReplacement> replacements;
        std::vector<Texture*> textures;  // one per upload
        std::vector<RenderTextureBarrier> decodeBarriers;
        std::vector<RenderTextureBarrier> finalBarriers;
        std::vector<interop::TextureDecodeCB> decodes;  // of the uploads that decode, in batch order
        std::vector<StreamResult> streamResults;
        uint64_t packGeneration = 0;  // of the packs the queued paths and results were made for
    };
    friend void setReplacementTextureOperationOrShift(TextureCache& textureCache, uint64_t hash,
                                                      const ReplacementTexture& entry);
    bool mountPacks(const std::vector<ReplacementDirectory>& directories);
    // Returns the bytes of the low-mip textures read; their copies are recorded into loaderCommandList.
    uint64_t readPackDatabases(std::vector<std::unique_ptr<RenderBuffer>>& lowMipUploads);
    void readLowMipCache(uint32_t packIndex, std::vector<std::unique_ptr<RenderBuffer>>& lowMipUploads,
                         uint64_t& lowMipBytes);
    void preloadPacks();
    // The caller holds textureMapMutex.
    void clearReplacementDirectoriesLocked();
    void applyResolvedPath(Batch& batch, const ReplacementResolvedPath& path);
    void requestStream(Batch& batch, const ReplacementResolvedPath& path);
    void enterStreamResults(Batch& batch);
    static void freeTexture(Texture* texture);
    void decrementLockLocked();
    // The caller holds textureMapMutex.
    void reloadReplacements(bool clearQueue, uint64_t filterHash);
    void addResolvedPaths(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const TextureTile& loadTile,
                          const std::vector<uint8_t>& bytes, bool decodeTMEM,
                          std::vector<ReplacementResolvedPath>& resolvedPaths, uint64_t filterHash);
    void applyReplacements(Batch& batch);
    void uploadThreadLoop();
    bool takeBatch(Batch& batch);
    void recordCopies(Batch& batch);
    void recordDecodes(Batch& batch);
    void writeDecodeParameters(const Batch& batch);
    void publish(Batch& batch);

    const ShaderLibrary* shaderLibrary;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementResolvedPath> resolvedPathQueue;
    std::vector<StreamResult> streamResultQueue;
    // Raised under uploadQueueMutex whenever the packs are dropped, so that a batch taken before knows its
    // queued paths and results name packs that are gone.
    std::atomic<uint64_t> packGeneration{0};
    std::vector<std::unique_ptr<RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<RenderBuffer>> tmemUploadBuffers;
    // The batched decode's sets and parameter buffer; one group per TextureDecodeBatchSize decodes of a batch.
    struct DecodeSlots {
        std::unique_ptr<TextureDecodeBatchInputSet> input;
        std::unique_ptr<TextureDecodeBatchOutputSet> output;
        std::unique_ptr<RenderBuffer> parameters;
    };
    std::vector<DecodeSlots> decodeSlots;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    std::deque<StreamDescription> streamDescQueue;
    std::mutex streamDescQueueMutex;
    std::condition_variable streamDescQueueChanged;
    int32_t streamDescQueueActiveCount = 0;
    std::shared_ptr<const StreamHooks> streamHooks;  // under streamDescQueueMutex
    std::list<std::unique_ptr<StreamThread>> streamThreads;
    std::mutex streamPerformanceMutex;
    uint64_t streamLoadTimeTotal = 0;
    uint64_t streamLoadCount = 0;
    TextureMap textureMap;
    std::mutex textureMapMutex;
    RenderWorker* directWorker;
    RenderWorker* copyWorker;
    std::unique_ptr<RenderCommandList> loaderCommandList;
    std::unique_ptr<RenderCommandFence> loaderCommandFence;
    std::unique_ptr<RenderCommandSemaphore> uploadSemaphore;
    std::unique_ptr<RenderPool> uploadResourcePool;
    std::mutex uploadResourcePoolMutex;
    int32_t lockCounter = 0;
};

// Replaces the database entry of a hash and re-resolves the textures that carry it.
void setReplacementTextureOperationOrShift(TextureCache& textureCache, uint64_t hash, const ReplacementTexture& entry);

}  // namespace PRISMO
