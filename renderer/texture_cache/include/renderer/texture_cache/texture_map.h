#pragma once
// The table behind the texture cache: every texture made from TMEM gets a small index (its slot in the frame
// renderer's descriptor array), found by TMEM hash, with its replacement from a pack, a version per index and
// the frames of creation and last use that decide eviction. The replacement map owns the pack textures, counts
// the indices holding each, and frees idle ones beyond the pool limit. Neither has a lock: the cache calls them
// under its texture-map mutex.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer/interface/render_interface.h"
#include "renderer/pack_files/file_system.h"
#include "renderer/replacement_database/replacement_database.h"
#include "renderer/texture_cache/texture_tile.h"

namespace PRISMO {

struct Float2 {
    float x = 0, y = 0;
    bool operator==(const Float2&) const = default;
};
struct Float3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Float3&) const = default;
};
inline constexpr Float2 IdentityScale{1.0f, 1.0f};

struct Texture {
    uint64_t creationFrame = 0;
    std::unique_ptr<RenderTexture> texture;  // what draws sample; absent for a TMEM-only texture
    std::unique_ptr<RenderTexture> tmem;     // the raw TMEM bytes, R8_UINT, one row
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    uint32_t tlut = 0;
    TextureTile loadTile;
    uint32_t mipmaps = 0;
    uint64_t memorySize = 0;
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;
};

struct LowMipCacheTexture {
    Texture* texture = nullptr;
    bool transitioned = false;
};

// A loaded pack: a folder, or a zip archive with an optional base folder inside it.
struct ReplacementDirectory {
    std::filesystem::path dirOrZipPath;
    std::string zipBasePath;
};

class ReplacementMap {
public:
    struct MapEntry {
        uint32_t packIndex = 0;
        std::string relativePath;
        Texture* texture = nullptr;
        uint32_t references = 0;
        std::optional<std::list<Texture*>::iterator> idlePosition;
    };

    ReplacementMap() = default;
    ReplacementMap(const ReplacementMap&) = delete;
    ReplacementMap& operator=(const ReplacementMap&) = delete;
    ~ReplacementMap();

    // Tracked textures count in the pool and may be evicted when idle; untracked (pinned) ones stay.
    void addLoadedTexture(Texture* texture, uint32_t packIndex, const std::string& relativePath, bool tracked);
    static uint64_t hashFromRelativePath(uint32_t packIndex, const std::string& relativePath);
    Texture* getFromRelativePath(uint32_t packIndex, const std::string& relativePath) const;
    void incrementReference(Texture* texture);
    void decrementReference(Texture* texture);
    void evict(std::vector<Texture*>& evicted);
    void clear(std::vector<Texture*>& evicted);
    bool saveDatabase(std::ostream& stream) const;
    void removeUnusedEntriesFromDatabase();

    std::unordered_map<uint64_t, MapEntry> loadedByKey;
    std::unordered_map<Texture*, uint64_t> keyByTexture;
    std::list<Texture*> idleTextures;
    std::vector<uint32_t> hashVersionsInUse;
    std::unordered_map<std::string, LowMipCacheTexture> lowMipTextures;
    std::vector<std::unique_ptr<FileSystem>> packFileSystems;
    std::vector<ResolvedPathMap> packPathsByHash;
    std::vector<uint32_t> packHashVersions;
    std::vector<std::set<std::string>> packStreamRequests;
    std::vector<std::multimap<std::string, ReplacementResolvedPath>> packStreamWaiters;
    std::vector<ReplacementDirectory> packs;
    uint64_t referencedBytes = 0;
    uint64_t loadedBytes = 0;
    uint64_t poolLimitBytes = 0;
    ReplacementDatabase database;
    bool editableDatabase = false;
};

class TextureMap {
public:
    TextureMap() = default;
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;
    ~TextureMap();

    void add(uint64_t hash, uint64_t creationFrame, Texture* texture);
    void replace(uint64_t hash, Texture* replacement, bool shiftedByHalf, bool held);
    bool use(uint64_t hash, uint64_t frame, uint32_t& index, Float2& scale, Float3& size, bool& replaced,
             bool& hasMipmaps, bool& shiftedByHalf);
    bool evict(uint64_t frame, std::vector<uint64_t>& evictedHashes);
    void clearReplacements();
    Texture* get(uint32_t index) const { return index < textures.size() ? textures[index] : nullptr; }
    uint32_t getMaxIndex() const { return static_cast<uint32_t>(textures.size()); }

    struct RecentUse {
        uint32_t index;
        uint64_t lastUse;
    };

    std::unordered_map<uint64_t, uint32_t> indexByHash;
    std::vector<Texture*> textures;
    std::vector<Float3> textureSizes;
    std::vector<Texture*> replacementTextures;
    std::vector<Float3> replacementSizes;
    std::vector<bool> halfShiftFlags;
    std::vector<bool> heldFlags;
    std::vector<Float2> scales;
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> freeIndices;
    std::vector<uint32_t> indexVersions;
    std::vector<uint64_t> creationFrames;
    uint32_t mapVersion = 0;
    std::list<RecentUse> recentUse;
    std::vector<std::optional<std::list<RecentUse>::iterator>> recentUsePositions;
    std::vector<Texture*> evictedTextures;
    ReplacementMap replacementMap;
    // The developer switch flips it on the input thread while texture lookups read it.
    std::atomic<bool> replacementsEnabled{true};
    // Flips the switch as one atomic step; returns the new state.
    bool flipReplacementsEnabled();
};

}  // namespace PRISMO
