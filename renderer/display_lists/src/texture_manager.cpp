// Texture uploads by hash and the texture dumps.
#include "renderer/display_lists/texture_manager.h"

#include <xxhash.h>

#include <algorithm>

#include "renderer/display_lists/state.h"

namespace PRISMO {
namespace {

// A TMEM range and its bounds; a range past TMEM's end is cut at it.
uint64_t rawTMEMHash(const uint8_t* tmem, uint16_t tmemStart, uint16_t tmemSize) {
    // start is limited first, so the subtraction below cannot wrap. In a TMEM of 4096 bytes, start
    // 4000 and size 200 leave 96 bytes to hash.
    const uint32_t start = std::min<uint32_t>(tmemStart, kTmemBytes);
    const uint32_t size = std::min<uint32_t>(tmemSize, kTmemBytes - start);
    XXH3_state_t* xs = XXH3_createState();
    XXH3_64bits_reset(xs);
    XXH3_64bits_update(xs, tmem + start, size);
    // The bounds go in as the caller gave them, so equal bytes from two different ranges get
    // different hashes. Writing them byte by byte keeps the hash independent of the host's byte
    // order.
    const uint8_t tail[4] = {uint8_t(tmemStart), uint8_t(tmemStart >> 8), uint8_t(tmemSize), uint8_t(tmemSize >> 8)};
    XXH3_64bits_update(xs, tail, sizeof(tail));
    const uint64_t hash = XXH3_64bits_digest(xs);
    XXH3_freeState(xs);
    return hash;
}

}  // namespace

// TMEM bytes are only needed for a hash not remembered, a new upload or a dump.
uint64_t TextureManager::uploadTexture(State* state, const LoadTile& tile, TextureCacheSeam* cache,
                                       uint64_t creationFrame, uint16_t width, uint16_t height, uint32_t tlut) {
    RDP& rdp = *state->rdp;
    TMEMReplay& replay = state->tmemReplay;
    // The key includes the replay's fingerprint of TMEM, so the loads before this draw must have
    // been passed to the replay already.
    const uint64_t key = replay.tileKey(tile, width, height, tlut);
    uint64_t hash = 0;
    if (!replay.recall(key, hash)) {
        hash = tmemHash(replay.bytes(rdp), tile, width, height, tlut);
        replay.remember(key, hash);
    }
    // insert succeeds only for a hash not yet in the set, so a texture is queued once until
    // removeHashes drops it.
    if (uploadedHashes.insert(hash).second)
        cache->queueGPUUploadTMEM(hash, creationFrame, replay.bytes(rdp), int32_t(kTmemBytes), width, height, tlut,
                                  tile, true);
    if (!state->textureDumpPath.empty()) {
        // Called for its side effect: a recalled hash can leave loads pending, and dumpTexture
        // reads rdp->tmem itself.
        replay.bytes(rdp);
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

uint64_t TextureManager::uploadTMEM(State* state, const LoadTile& tile, TextureCacheSeam* cache, uint64_t creationFrame,
                                    uint16_t tmemStart, uint16_t tmemSize, uint16_t width, uint16_t height,
                                    uint32_t tlut) {
    RDP& rdp = *state->rdp;
    TMEMReplay& replay = state->tmemReplay;
    // The raw flag and the bounds are part of the key, which keeps this hash apart from the one
    // uploadTexture remembers for the same tile.
    const uint64_t key = replay.tileKey(tile, width, height, tlut, true, tmemStart, tmemSize);
    uint64_t hash = 0;
    if (!replay.recall(key, hash)) {
        hash = rawTMEMHash(replay.bytes(rdp), tmemStart, tmemSize);
        replay.remember(key, hash);
    }
    if (uploadedHashes.insert(hash).second)
        cache->queueGPUUploadTMEM(hash, creationFrame, replay.bytes(rdp), int32_t(kTmemBytes), width, height, 0,
                                  LoadTile{}, false);
    // The size limits apply to the dump alone; the upload above has been queued whatever the size.
    const bool sized = width >= 1 && width <= 4096 && height >= 1 && height <= 4096;
    if (!state->textureDumpPath.empty() && sized) {
        replay.bytes(rdp);
        dumpTexture(hash, state, tile, width, height, tlut);
    }
    return hash;
}

// The caller supplies the name, and no bytes are sent, so TMEM and the pending loads are left
// alone.
void TextureManager::uploadEmpty(State*, TextureCacheSeam* cache, uint64_t creationFrame, uint16_t width,
                                 uint16_t height, uint64_t hash) {
    if (uploadedHashes.insert(hash).second)
        cache->queueGPUUploadTMEM(hash, creationFrame, nullptr, 0, width, height, 0, LoadTile{}, false);
}

// State calls this with the hashes the cache evicted. The replay may still recall such a hash, and
// its next use then queues the upload again.
void TextureManager::removeHashes(const std::vector<uint64_t>& hashes) {
    for (uint64_t hash : hashes) uploadedHashes.erase(hash);
}

}  // namespace PRISMO
