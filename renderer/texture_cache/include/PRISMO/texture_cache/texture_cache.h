#pragma once
// Turns the interpreter's texture loads into GPU textures. Uploads are queued from any thread; the "PRISMO
// Texture" thread takes everything queued in one batch, copies each TMEM image to the GPU on a copy queue,
// decodes it to RGBA with the texture-decode compute program on the direct queue, and publishes the results in
// the texture map, which frame recording reads by TMEM hash. Evicted textures stay alive while any holder of the
// lock count records a frame.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PRISMO/render_workers/render_worker.h"
#include "PRISMO/shaders/descriptor_sets.h"
#include "PRISMO/shaders/shader_library.h"
#include "PRISMO/texture_cache/texture_map.h"
#include "PRISMO/texture_cache/texture_tile.h"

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

class TextureCache {
public:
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

    // Mounts the packs (folders or ".pmz" archives; a later pack wins), reads their databases and queues the
    // replacements of the textures already cached. False, with no pack loaded, when a pack cannot be mounted.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    void clearReplacementDirectories();
    // Whether any pack names a replacement for exactly this hash.
    bool hasReplacement(uint64_t hash);
    void setReplacementPoolMaxSize(uint64_t bytes);

    // Counts of the GPU objects named so far in this process (the next name's number).
    static uint64_t tmemTexturesCreated();
    static uint64_t decodedTexturesCreated();

private:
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
    };
    bool mountPacks(const std::vector<ReplacementDirectory>& directories);
    void readPackDatabases();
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
    void publish(Batch& batch);

    const ShaderLibrary* shaderLibrary;
    std::vector<TextureUpload> uploadQueue;
    std::vector<ReplacementResolvedPath> resolvedPathQueue;
    std::vector<std::unique_ptr<RenderBuffer>> replacementUploadBuffers;
    std::vector<std::unique_ptr<RenderBuffer>> tmemUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets;
    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;
    std::condition_variable uploadQueueFinished;
    std::thread uploadThread;
    std::atomic<bool> uploadThreadRunning{false};
    TextureMap textureMap;
    std::mutex textureMapMutex;
    RenderWorker* directWorker;
    RenderWorker* copyWorker;
    std::unique_ptr<RenderCommandSemaphore> uploadSemaphore;
    std::unique_ptr<RenderPool> uploadResourcePool;
    std::mutex uploadResourcePoolMutex;
    int32_t lockCounter = 0;
};

}  // namespace PRISMO
