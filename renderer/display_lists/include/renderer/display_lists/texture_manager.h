#pragma once
// Between TMEM and the texture cache: each sampled tile is hashed, its upload queued once per hash while the
// cache keeps the texture, and, while dumping is on, its TMEM and the RDRAM bytes of the loads that filled it are
// written into the dump folder once per run.
#include <cstdint>
#include <set>
#include <vector>

#include "renderer/display_lists/texture_cache_seam.h"

namespace PRISMO {

struct State;

inline constexpr uint32_t kTextureHashVersion = 5;

class TextureManager {
public:
    uint64_t uploadTexture(State* state, const LoadTile& tile, TextureCacheSeam* cache, uint64_t creationFrame,
                           uint16_t width, uint16_t height, uint32_t tlut);
    uint64_t uploadTMEM(State* state, const LoadTile& tile, TextureCacheSeam* cache, uint64_t creationFrame,
                        uint16_t tmemStart, uint16_t tmemSize, uint16_t width, uint16_t height, uint32_t tlut);
    void uploadEmpty(State* state, TextureCacheSeam* cache, uint64_t creationFrame, uint16_t width, uint16_t height,
                     uint64_t hash);
    // Hashes the cache evicted: their next upload is queued again.
    void removeHashes(const std::vector<uint64_t>& hashes);
    void dumpTexture(uint64_t hash, State* state, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut);
    void forgetDumpedHashes() { dumpedHashes.clear(); }

    std::set<uint64_t> uploadedHashes;
    std::set<uint64_t> dumpedHashes;
};

// The TMEM hash of a sampled tile, in the texture cache's current version.
uint64_t tmemHash(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut);

}  // namespace PRISMO
