/*
 * Stands in for the texture cache by recording calls instead of decoding or uploading anything. A
 * test fills replacements and toEvict beforehand, runs the code that uses the cache, then reads
 * the logs and counters.
 */
#pragma once
// A recording texture cache: replacements are a set of hashes, uploads and lock changes are kept in order.
#include <xxhash.h>

#include <set>
#include <vector>

#include "renderer/display_lists/texture_cache_seam.h"

namespace PRISMO::test {

class FakeTextureCache : public TextureCacheSeam {
public:
    struct Upload {
        uint64_t hash = 0, creationFrame = 0;
        int32_t byteCount = 0, width = 0, height = 0;
        uint32_t tlut = 0;
        bool decodeTMEM = false;
        // What the uploaded bytes held when queued.
        uint64_t bytesHash = 0;
    };
    bool hasReplacement(uint64_t hash) override {
        // Logged before the lookup, so misses appear as well.
        replacementQueries.push_back(hash);
        return replacements.count(hash) != 0;
    }
    void queueGPUUploadTMEM(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                            int32_t width, int32_t height, uint32_t tlut, const LoadTile&, bool decodeTMEM) override {
        // Hashed at once, because the entry does not keep the bytes and the caller may change them
        // later. Null bytes give 0.
        const uint64_t bytesHash = bytes != nullptr ? XXH3_64bits(bytes, size_t(byteCount)) : 0;
        uploads.push_back({hash, creationFrame, byteCount, width, height, tlut, decodeTMEM, bytesHash});
    }
    void waitForGPUUploads() override { waits++; }
    bool evict(uint64_t, std::vector<uint64_t>& evicted) override {
        // Hands over the prepared list once; the next call finds it empty and returns false.
        evicted = toEvict;
        toEvict.clear();
        return !evicted.empty();
    }
    void incrementLock() override { lockCount++; }
    void decrementLock() override { lockCount--; }

    std::set<uint64_t> replacements;
    std::vector<uint64_t> replacementQueries;
    std::vector<Upload> uploads;
    std::vector<uint64_t> toEvict;
    int waits = 0;
    // Returns to zero when locks and unlocks balance.
    int lockCount = 0;
};

}  // namespace PRISMO::test
