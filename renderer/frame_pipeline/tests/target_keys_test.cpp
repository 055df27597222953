// Render-target and framebuffer keys: their byte layout and hashes (against python3-xxhash), and lookups that
// keep keys apart even when their hashes collide.
#include "renderer/frame_pipeline/target_keys.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PRISMO;

namespace {

// Checks that render-target keys hash to fixed values and that RenderTargetMap hands out one
// target per distinct key. The map makes a target through the factory given to it on the first
// lookup of a key and returns the same pointer afterwards. An override set for a key is returned
// instead, unless the lookup passes true as its second argument.
struct FakeTarget {
    RenderTargetKey key;
};

// The factory keeps the made pointer, so that vector has to outlive the map. It gets one entry per
// target created, not per lookup.
RenderTargetMap<FakeTarget> makeMap(std::vector<RenderTargetKey>* made = nullptr) {
    return RenderTargetMap<FakeTarget>([made](const RenderTargetKey& key) {
        if (made != nullptr) made->push_back(key);
        return std::make_unique<FakeTarget>(FakeTarget{key});
    });
}

// Hashes of the keys' little-endian words: xxhash.xxh3_64_intdigest(struct.pack('<4I', ...)) and '<9I'.
TEST(RenderTargetKey, HashesTheRawKeyBytes) {
    EXPECT_EQ(RenderTargetKey(0x100000, 320, 2, FramebufferType::Color).hash(), 0x786fc72a96ce4a6dull);
    EXPECT_EQ(RenderTargetKey(0x100000, 320, 2, FramebufferType::Depth).hash(), 0x3e7bdfc539ce3a48ull);
    // Nine words: four for the color key, four for the depth key, then the 7.
    const RenderFramebufferKey key{
        {0x100000, 320, 2, FramebufferType::Color}, {0x200000, 320, 2, FramebufferType::Depth}, 7};
    EXPECT_EQ(key.hash(), 0xa74e52c00c2d29c2ull);
}

TEST(RenderTargetKey, EmptyWithoutTypeOrWidth) {
    EXPECT_TRUE(RenderTargetKey{}.isEmpty());
    EXPECT_TRUE(RenderTargetKey(0x100, 0, 2, FramebufferType::Color).isEmpty());
    EXPECT_TRUE(RenderTargetKey(0x100, 320, 2, FramebufferType::None).isEmpty());
    // Address 0 and a zero third field do not make a key empty; only width and type count.
    EXPECT_FALSE(RenderTargetKey(0, 1, 0, FramebufferType::Depth).isEmpty());
}

TEST(RenderTargetMap, EqualKeysShareATargetAndOthersDoNot) {
    std::vector<RenderTargetKey> made;
    auto map = makeMap(&made);
    const RenderTargetKey key(0x100000, 320, 2, FramebufferType::Color);
    FakeTarget* target = map.get(key, false);
    // With no override set, both values of the flag reach the same target.
    EXPECT_EQ(map.get(key, true), target);
    EXPECT_NE(map.get({0x100000, 320, 3, FramebufferType::Color}, false), target);
    EXPECT_NE(map.get({0x100000, 320, 2, FramebufferType::Depth}, false), target);
    // Four lookups but three factory calls, since the repeated key is found again.
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0], key);
}

TEST(RenderTargetMap, CollidingHashesStillGiveSeparateTargets) {
    // A hasher that sends every key to one bucket: only full-key comparison keeps them apart.
    struct Collide {
        size_t operator()(const RenderTargetKey&) const { return 42; }
    };
    std::unordered_map<RenderTargetKey, int, Collide> map;
    map[{1, 320, 2, FramebufferType::Color}] = 1;
    map[{2, 320, 2, FramebufferType::Color}] = 2;
    EXPECT_EQ(map.size(), 2u);
    auto targets = makeMap();
    FakeTarget* a = targets.get({1, 320, 2, FramebufferType::Color}, false);
    FakeTarget* b = targets.get({2, 320, 2, FramebufferType::Color}, false);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->key.address, 1u);
    EXPECT_EQ(b->key.address, 2u);
}

TEST(RenderTargetMap, OverridesSubstituteUntilRemovedAndSurviveDestroyAll) {
    auto map = makeMap();
    const RenderTargetKey key(0x100000, 320, 2, FramebufferType::Color);
    // Owned by the test: the map only points at it, and destroyAll leaves it alone.
    FakeTarget substitute;
    map.setOverride(key, &substitute);
    EXPECT_EQ(map.get(key, false), &substitute);
    FakeTarget* owned = map.get(key, true);
    EXPECT_NE(owned, &substitute);
    // Ends the life of owned, which must not be used from here on.
    map.destroyAll();
    EXPECT_EQ(map.ownedCount(), 0u);
    EXPECT_EQ(map.get(key, false), &substitute);
    map.removeOverride(key);
    // Removing an override that is already gone does nothing.
    map.removeOverride(key);
    EXPECT_NE(map.get(key, false), &substitute);
    EXPECT_EQ(map.get(key, false), map.get(key, true));
}

}  // namespace
