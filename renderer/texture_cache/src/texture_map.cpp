/*
 * Keeps cached textures and the replacement images shown in their place. TextureMap gives each
 * texture a slot in parallel vectors, finds it by hash, reuses slots after eviction and orders
 * them in a recency list, newest first. ReplacementMap holds the loaded replacement images and
 * counts references to them; unreferenced tracked images wait in an idle list until the byte limit
 * pushes them out. The two meet in the held flag: a slot that took a reference must give it back
 * when its replacement changes or the slot is evicted.
 */
#include "renderer/texture_cache/texture_map.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "base/platform/log.h"

namespace PRISMO {

// Evicted slots hold null in textures, so nothing is deleted twice. Replacement images are left to
// ReplacementMap.
TextureMap::~TextureMap() {
    for (Texture* texture : textures) delete texture;
    for (Texture* texture : evictedTextures) delete texture;
}

void TextureMap::add(uint64_t hash, uint64_t creationFrame, Texture* texture) {
    uint32_t index;
    if (!freeIndices.empty()) {
        index = freeIndices.back();
        freeIndices.pop_back();
    } else {
        index = static_cast<uint32_t>(textures.size());
        // The parallel vectors grow together, so one index is valid in each of them.
        textures.push_back(nullptr);
        textureSizes.emplace_back();
        replacementTextures.push_back(nullptr);
        replacementSizes.emplace_back();
        halfShiftFlags.push_back(false);
        heldFlags.push_back(false);
        scales.push_back(IdentityScale);
        hashes.push_back(0);
        indexVersions.push_back(0);
        creationFrames.push_back(0);
        recentUsePositions.emplace_back();
    }
    indexByHash[hash] = index;
    textures[index] = texture;
    textureSizes[index] = {static_cast<float>(texture->width), static_cast<float>(texture->height), 1.0f};
    replacementTextures[index] = nullptr;
    halfShiftFlags[index] = false;
    heldFlags[index] = false;
    scales[index] = IdentityScale;
    hashes[index] = hash;
    // Raised rather than reset, so a reused slot never repeats the version of its previous
    // texture.
    indexVersions[index]++;
    creationFrames[index] = creationFrame;
    mapVersion++;
    recentUse.push_front({index, creationFrame});
    // The kept position lets use() and evict() reach this entry without searching the list.
    recentUsePositions[index] = recentUse.begin();
}

// An unknown hash is ignored. Past the same-pointer check the replacement's size is read, so it
// must not be null there.
void TextureMap::replace(uint64_t hash, Texture* replacement, bool shiftedByHalf, bool held) {
    const auto found = indexByHash.find(hash);
    if (found == indexByHash.end()) return;
    const uint32_t index = found->second;
    // The same image again changes only the shift flag. Returning here keeps one slot from taking
    // a second reference.
    if (replacementTextures[index] == replacement) {
        halfShiftFlags[index] = shiftedByHalf;
        return;
    }
    // Only a held replacement took a reference, so only then is one given back.
    if (replacementTextures[index] != nullptr && heldFlags[index]) {
        replacementMap.decrementReference(replacementTextures[index]);
    }
    replacementTextures[index] = replacement;
    halfShiftFlags[index] = shiftedByHalf;
    heldFlags[index] = held;
    const Texture* texture = textures[index];
    // Replacement size over original size, per axis: a 64x8 image for a 32x4 texture gives 2 and
    // 2.
    scales[index] = {static_cast<float>(replacement->width) / static_cast<float>(texture->width),
                     static_cast<float>(replacement->height) / static_cast<float>(texture->height)};
    // The third component is the mip count; add() stores 1 there for the cached texture itself.
    replacementSizes[index] = {static_cast<float>(replacement->width), static_cast<float>(replacement->height),
                               static_cast<float>(replacement->mipmaps)};
    indexVersions[index]++;
    mapVersion++;
    if (held) replacementMap.incrementReference(replacement);
}

// On a miss this returns false with index 0 and leaves size and replaced unwritten, so the result
// must be checked before those are read.
bool TextureMap::use(uint64_t hash, uint64_t frame, uint32_t& index, Float2& scale, Float3& size, bool& replaced,
                     bool& hasMipmaps, bool& shiftedByHalf) {
    scale = IdentityScale;
    hasMipmaps = false;
    shiftedByHalf = false;
    const auto found = indexByHash.find(hash);
    if (found == indexByHash.end()) {
        index = 0;
        return false;
    }
    index = found->second;
    const Texture* replacement = replacementTextures[index];
    // With the switch off the slot keeps its replacement but reports the original size, so
    // switching back on needs no reload.
    if (replacementsEnabled && replacement != nullptr) {
        replaced = true;
        scale = scales[index];
        size = replacementSizes[index];
        hasMipmaps = replacement->mipmaps > 1;
        shiftedByHalf = halfShiftFlags[index];
    } else {
        replaced = false;
        size = textureSizes[index];
    }
    // Moving the entry to the front keeps the list in order of use, which evict() relies on.
    if (recentUsePositions[index]) recentUse.erase(*recentUsePositions[index]);
    recentUse.push_front({index, frame});
    recentUsePositions[index] = recentUse.begin();
    return true;
}

// Walks from the least recently used entry. A slot may stay unused for as many frames as it was in
// use, clamped to 8 to 128: created at frame 10 and last used at 50, it goes at frame 90. The
// frame must not be behind a recorded use, because the unsigned difference would wrap.
bool TextureMap::evict(uint64_t frame, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    auto it = recentUse.end();
    while (it != recentUse.begin()) {
        --it;
        const uint32_t index = it->index;
        const uint64_t lastUse = it->lastUse;
        const uint64_t age = lastUse - creationFrames[index];
        const uint64_t limit = std::clamp<uint64_t>(age, 8, 128);
        // Limits differ by slot, so an entry that stays does not end the walk; a newer one may
        // have a shorter limit. An entry used in this frame does end it, as those in front are
        // just as recent.
        if (frame - lastUse < limit) {
            if (lastUse == frame) break;
            continue;
        }
        // Moved aside instead of deleted, so pointers handed out earlier stay valid for now.
        evictedTextures.push_back(textures[index]);
        textures[index] = nullptr;
        scales[index] = IdentityScale;
        const uint64_t hash = hashes[index];
        hashes[index] = 0;
        creationFrames[index] = 0;
        freeIndices.push_back(index);
        recentUsePositions[index].reset();
        // erase returns the entry behind the removed one, so the next decrement lands on the newer
        // neighbour.
        it = recentUse.erase(it);
        indexByHash.erase(hash);
        evictedHashes.push_back(hash);
        // The reference is found by pointer, so it must be released before the pointer is cleared
        // below.
        if (heldFlags[index] && replacementTextures[index] != nullptr) {
            replacementMap.decrementReference(replacementTextures[index]);
        }
        replacementTextures[index] = nullptr;
        halfShiftFlags[index] = false;
        heldFlags[index] = false;
    }
    return !evictedHashes.empty();
}

// Reference counts are not lowered here, so they stay right only if the ReplacementMap is cleared
// as well. Old scales and sizes may remain, since use() reads them only beside a non-null
// replacement.
void TextureMap::clearReplacements() {
    for (size_t i = 0; i < replacementTextures.size(); i++) {
        if (replacementTextures[i] == nullptr) continue;
        replacementTextures[i] = nullptr;
        halfShiftFlags[i] = false;
        heldFlags[i] = false;
        indexVersions[i]++;
    }
    mapVersion++;
}

ReplacementMap::~ReplacementMap() {
    // Tracked or not, a loaded texture is in this table; the idle list and keyByTexture only point
    // to the same objects.
    for (auto& [key, entry] : loadedByKey) delete entry.texture;
    for (auto& [path, lowMip] : lowMipTextures) delete lowMip.texture;
}

// The pack index goes in first, so the same path in two packs gives different keys. The path is
// hashed as spelled.
uint64_t ReplacementMap::hashFromRelativePath(uint32_t packIndex, const std::string& relativePath) {
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    // Fixed low-byte-first order makes the key independent of the machine: pack 258 becomes 2, 1,
    // 0, 0.
    const uint8_t index[4] = {static_cast<uint8_t>(packIndex), static_cast<uint8_t>(packIndex >> 8),
                              static_cast<uint8_t>(packIndex >> 16), static_cast<uint8_t>(packIndex >> 24)};
    XXH3_64bits_update(state, index, sizeof(index));
    XXH3_64bits_update(state, relativePath.data(), relativePath.size());
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

Texture* ReplacementMap::getFromRelativePath(uint32_t packIndex, const std::string& relativePath) const {
    const auto found = loadedByKey.find(hashFromRelativePath(packIndex, relativePath));
    return found == loadedByKey.end() ? nullptr : found->second.texture;
}

// A tracked texture starts idle with no references and counts towards the pool. An untracked one
// can only be looked up: reference calls ignore it and evict() never picks it.
void ReplacementMap::addLoadedTexture(Texture* texture, uint32_t packIndex, const std::string& relativePath,
                                      bool tracked) {
    const uint64_t key = hashFromRelativePath(packIndex, relativePath);
    MapEntry& entry = loadedByKey[key];
    entry = {packIndex, relativePath, texture, 0, std::nullopt};
    if (!tracked) return;
    idleTextures.push_front(texture);
    entry.idlePosition = idleTextures.begin();
    keyByTexture[texture] = key;
    loadedBytes += texture->memorySize;
}

void ReplacementMap::incrementReference(Texture* texture) {
    const auto key = keyByTexture.find(texture);
    if (key == keyByTexture.end()) return;
    MapEntry& entry = loadedByKey.at(key->second);
    // The first reference takes the texture off the idle list, out of evict()'s reach. Its bytes
    // count once, however many references follow.
    if (entry.references == 0) {
        if (entry.idlePosition) idleTextures.erase(*entry.idlePosition);
        entry.idlePosition.reset();
        referencedBytes += texture->memorySize;
    }
    entry.references++;
}

void ReplacementMap::decrementReference(Texture* texture) {
    const auto key = keyByTexture.find(texture);
    if (key == keyByTexture.end()) return;
    MapEntry& entry = loadedByKey.at(key->second);
    // An unmatched release must not wrap the count or subtract the bytes twice.
    if (entry.references == 0) return;
    if (--entry.references == 0) {
        idleTextures.push_front(texture);
        entry.idlePosition = idleTextures.begin();
        referencedBytes -= texture->memorySize;
    }
}

// Drops idle textures, longest idle first, until the pool fits: with a limit of 100 and 150
// loaded, idle sizes 30 and 40 bring it to 120, then 80. Referenced bytes count too, so the total
// can stay above the limit once the idle list is empty. The caller takes over the evicted
// pointers.
void ReplacementMap::evict(std::vector<Texture*>& evicted) {
    while (loadedBytes > poolLimitBytes && !idleTextures.empty()) {
        Texture* texture = idleTextures.back();
        idleTextures.pop_back();
        evicted.push_back(texture);
        const uint64_t key = keyByTexture.at(texture);
        const MapEntry& entry = loadedByKey.at(key);
        // Must come before the erase below, because entry refers into loadedByKey.
        if (entry.packIndex < packStreamRequests.size()) packStreamRequests[entry.packIndex].erase(entry.relativePath);
        loadedByKey.erase(key);
        keyByTexture.erase(texture);
        loadedBytes -= texture->memorySize;
    }
}

// Hands every texture to the caller, referenced ones included, so no slot may go on using its
// replacement afterwards.
void ReplacementMap::clear(std::vector<Texture*>& evicted) {
    for (auto& [key, entry] : loadedByKey) evicted.push_back(entry.texture);
    for (auto& [path, lowMip] : lowMipTextures) evicted.push_back(lowMip.texture);
    loadedByKey.clear();
    keyByTexture.clear();
    idleTextures.clear();
    hashVersionsInUse.clear();
    lowMipTextures.clear();
    packFileSystems.clear();
    packPathsByHash.clear();
    packHashVersions.clear();
    packStreamRequests.clear();
    packStreamWaiters.clear();
    packs.clear();
    editableDatabase = false;
    referencedBytes = 0;
    loadedBytes = 0;
}

bool ReplacementMap::saveDatabase(std::ostream& stream) const {
    try {
        // dump throws on text that is not valid UTF-8, and does so before anything reaches the
        // stream.
        stream << nlohmann::json(database).dump(4) << '\n';
    } catch (const nlohmann::json::exception& e) {
        platform::log::print(platform::log::Area::Untagged, "JSON writing error: %s", e.what());
        return false;
    }
    // Flushing first lets a failed write of buffered text show in the state tested next.
    stream.flush();
    return !stream.bad();
}

// An entry stays if it names a path itself or if pack 0 resolved its hash to one.
void ReplacementMap::removeUnusedEntriesFromDatabase() {
    if (!editableDatabase || packPathsByHash.empty()) return;
    const ResolvedPathMap& resolved = packPathsByHash[0];
    std::vector<ReplacementTexture> kept;
    for (const ReplacementTexture& texture : database.textures) {
        const auto found = resolved.find(ReplacementDatabase::stringToHash(texture.hashes.prismo));
        if (!texture.path.empty() || (found != resolved.end() && !found->second.relativePath.empty())) {
            kept.push_back(texture);
        }
    }
    database.textures = std::move(kept);
    // Dropping entries shifts the later ones, so the lookup maps are rebuilt from the new list.
    database.buildHashMaps();
}

bool TextureMap::flipReplacementsEnabled() {
    bool current = replacementsEnabled.load();
    // A failed exchange reloads current, so two threads flipping at once both take effect. On
    // success current holds the old value, and its inverse is returned.
    while (!replacementsEnabled.compare_exchange_weak(current, !current)) {
    }
    return !current;
}

}  // namespace PRISMO
