#pragma once
// What the interpreter asks of the texture cache: replacement lookups, uploads of TMEM images under their hash,
// eviction at the end of a frame and the lock held while a frame renders to RAM. The renderer host adapts the real
// cache to it; tests record it.
#include <cstdint>
#include <vector>

#include "renderer/interop/load_tile.h"

namespace PRISMO {

class TextureCacheSeam {
public:
    virtual ~TextureCacheSeam() = default;
    virtual bool hasReplacement(uint64_t hash) = 0;
    // bytes may be null with byteCount 0: an entry under the hash without TMEM data.
    virtual void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                                    int32_t width, int32_t height, uint32_t tlut, const LoadTile& loadTile,
                                    bool decodeTMEM) = 0;
    virtual void waitForGPUUploads() = 0;
    virtual bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) = 0;
    virtual void incrementLock() = 0;
    virtual void decrementLock() = 0;
};

}  // namespace PRISMO
