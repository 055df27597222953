// Texture and replacement maps: index reuse, eviction by age, replacement holding, pool eviction and clearing.
#include "renderer/texture_cache/texture_map.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <sstream>

using namespace PRISMO;

namespace {

Texture* makeTexture(uint32_t width, uint32_t height, uint64_t memorySize = 0, uint32_t mipmaps = 1) {
    auto* texture = new Texture;
    texture->width = width;
    texture->height = height;
    texture->memorySize = memorySize;
    texture->mipmaps = mipmaps;
    return texture;
}

struct UseResult {
    bool found;
    uint32_t index;
    Float2 scale;
    Float3 size;
    bool replaced, mipmaps, half;
};

UseResult use(TextureMap& map, uint64_t hash, uint64_t frame) {
    UseResult r{};
    r.found = map.use(hash, frame, r.index, r.scale, r.size, r.replaced, r.mipmaps, r.half);
    return r;
}

}  // namespace

TEST(TextureMap, FreedIndicesAreReusedLastFreedFirst) {
    TextureMap map;
    for (uint64_t h = 0; h < 8; h++) map.add(100 + h, 0, makeTexture(8, 8));
    // Keep everything but indices 3 and 5 in use, then evict them in that order of age.
    std::vector<uint64_t> evicted;
    use(map, 103, 1);
    use(map, 105, 2);
    for (uint64_t h : {0, 1, 2, 4, 6, 7}) use(map, 100 + h, 50);
    EXPECT_TRUE(map.evict(50, evicted));
    EXPECT_EQ(evicted, (std::vector<uint64_t>{103, 105}));
    EXPECT_EQ(map.get(3), nullptr);
    map.add(200, 60, makeTexture(4, 4));
    map.add(201, 60, makeTexture(4, 4));
    EXPECT_EQ(use(map, 200, 60).index, 5u);
    EXPECT_EQ(use(map, 201, 60).index, 3u);
    EXPECT_EQ(map.getMaxIndex(), 8u);
    EXPECT_FALSE(use(map, 103, 60).found);
    EXPECT_EQ(use(map, 103, 60).index, 0u);
}

TEST(TextureMap, EvictionFollowsTheAgeOfEachTexture) {
    struct Case {
        uint64_t created, lastUse, survivesUntil;
    };
    // Lived under 9 frames: 8 frames; 9..127: as many as it lived; 128 or more: 128.
    for (const Case& c : {Case{100, 100, 107}, Case{100, 150, 199}, Case{100, 400, 527}}) {
        TextureMap map;
        map.add(1, c.created, makeTexture(1, 1));
        if (c.lastUse != c.created) use(map, 1, c.lastUse);
        std::vector<uint64_t> evicted;
        EXPECT_FALSE(map.evict(c.survivesUntil, evicted)) << c.lastUse;
        EXPECT_TRUE(evicted.empty());
        EXPECT_TRUE(map.evict(c.survivesUntil + 1, evicted)) << c.lastUse;
        EXPECT_EQ(evicted, (std::vector<uint64_t>{1}));
    }
    // The walk stops at the first entry used in this frame: older entries in front of it are not reached.
    TextureMap map;
    map.add(1, 0, makeTexture(1, 1));
    map.add(2, 0, makeTexture(1, 1));
    use(map, 1, 20);  // most recent: 1, then 2 (created 0)
    use(map, 2, 300);
    use(map, 1, 300);
    std::vector<uint64_t> evicted;
    EXPECT_FALSE(map.evict(300, evicted));
}

TEST(TextureMap, ReplacementsScaleAndHold) {
    TextureMap map;
    ReplacementMap& replacements = map.replacementMap;
    replacements.poolLimitBytes = 0;
    map.add(1, 0, makeTexture(16, 8));
    map.add(2, 0, makeTexture(32, 32));
    Texture* big = makeTexture(64, 16, 1000, 5);
    replacements.addLoadedTexture(big, 0, "big.dds", true);
    EXPECT_EQ(replacements.loadedBytes, 1000u);
    EXPECT_EQ(replacements.idleTextures.size(), 1u);

    const uint32_t version = map.mapVersion;
    map.replace(1, big, true, true);
    map.replace(2, big, false, true);
    EXPECT_EQ(replacements.referencedBytes, 1000u);
    EXPECT_TRUE(replacements.idleTextures.empty());
    UseResult r = use(map, 1, 1);
    EXPECT_TRUE(r.replaced);
    EXPECT_EQ(r.scale, (Float2{4.0f, 2.0f}));
    EXPECT_EQ(r.size, (Float3{64, 16, 5}));
    EXPECT_TRUE(r.mipmaps);
    EXPECT_TRUE(r.half);
    EXPECT_EQ(map.mapVersion, version + 2);

    // The same replacement with another shift flag changes only the flag.
    const uint32_t indexVersion = map.indexVersions[r.index];
    map.replace(1, big, false, true);
    EXPECT_EQ(map.indexVersions[r.index], indexVersion);
    EXPECT_FALSE(use(map, 1, 2).half);

    // Replacements switched off: the texture's own size and an identity scale.
    EXPECT_FALSE(map.flipReplacementsEnabled());
    r = use(map, 1, 3);
    EXPECT_FALSE(r.replaced);
    EXPECT_EQ(r.scale, IdentityScale);
    EXPECT_EQ(r.size, (Float3{16, 8, 1}));
    EXPECT_TRUE(map.flipReplacementsEnabled());

    // Held by two indices: the pool cannot evict it until both let go; then it is idle and goes.
    std::vector<Texture*> evicted;
    replacements.evict(evicted);
    EXPECT_TRUE(evicted.empty());
    std::vector<uint64_t> hashes;
    use(map, 2, 5);
    EXPECT_TRUE(map.evict(100, hashes));  // both aged out
    EXPECT_EQ(replacements.referencedBytes, 0u);
    EXPECT_EQ(replacements.idleTextures.front(), big);
    replacements.packStreamRequests.resize(1);
    replacements.packStreamRequests[0].insert("big.dds");
    replacements.evict(evicted);
    EXPECT_EQ(evicted, (std::vector<Texture*>{big}));
    EXPECT_TRUE(replacements.packStreamRequests[0].empty());
    EXPECT_EQ(replacements.getFromRelativePath(0, "big.dds"), nullptr);
    EXPECT_EQ(replacements.loadedBytes, 0u);
    delete big;
}

TEST(TextureMap, ClearingAndKeys) {
    TextureMap map;
    const uint32_t version = map.mapVersion;
    map.clearReplacements();
    EXPECT_EQ(map.mapVersion, version + 1);

    ReplacementMap& replacements = map.replacementMap;
    Texture* pinned = makeTexture(4, 4, 64);
    replacements.addLoadedTexture(pinned, 2, "a/b.png", false);
    EXPECT_EQ(replacements.getFromRelativePath(2, "a/b.png"), pinned);
    EXPECT_EQ(replacements.getFromRelativePath(1, "a/b.png"), nullptr);
    EXPECT_EQ(replacements.loadedBytes, 0u);  // the loader counts pinned bytes itself
    // The key: XXH3-64 of the pack index (4 bytes, little-endian) and the path.
    const std::string bytes = std::string("\x02\x00\x00\x00", 4) + "a/b.png";
    EXPECT_EQ(ReplacementMap::hashFromRelativePath(2, "a/b.png"), XXH3_64bits(bytes.data(), bytes.size()));

    replacements.packs.push_back({"pack", ""});
    replacements.packStreamRequests.emplace_back();
    replacements.lowMipTextures["x.dds"] = {makeTexture(2, 2), false};
    std::vector<Texture*> evicted;
    replacements.clear(evicted);
    EXPECT_EQ(evicted.size(), 2u);
    EXPECT_EQ(replacements.getFromRelativePath(2, "a/b.png"), nullptr);
    EXPECT_TRUE(replacements.packs.empty());
    EXPECT_TRUE(replacements.packStreamRequests.empty());
    for (Texture* t : evicted) delete t;
}

TEST(TextureMap, SavesAndTrimsTheEditableDatabase) {
    ReplacementMap replacements;
    replacements.editableDatabase = true;
    replacements.database.textures = {{"kept.png", {"1", ""}}, {"", {"2", ""}}, {"", {"3", ""}}};
    replacements.packPathsByHash.emplace_back();
    replacements.packPathsByHash[0][3] = {0, 3, "auto/3.png"};
    replacements.removeUnusedEntriesFromDatabase();
    ASSERT_EQ(replacements.database.textures.size(), 2u);
    EXPECT_EQ(replacements.database.textures[1].hashes.prismo, "3");
    EXPECT_EQ(replacements.database.getReplacement(3).hashes.prismo, "3");
    std::ostringstream out;
    EXPECT_TRUE(replacements.saveDatabase(out));
    EXPECT_EQ(out.str().substr(0, 22), "{\n    \"configuration\":");
    EXPECT_EQ(out.str().back(), '\n');
}
