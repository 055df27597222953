// Keys of the generational slot table: layout, first-in-first-out reuse past 64 freed keys, stale keys and the
// retirement of a slot whose version would wrap to 0.
#include "ui/core/slot_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace vanticui {
namespace {

using Map = slot_map<int>;

TEST(SlotMap, KeysCountFromOneVersionAndCrossPages) {
    Map map;
    EXPECT_EQ(map.emplace(1), 0x100000u);
    EXPECT_EQ(map.emplace(2), 0x100001u);
    for (int i = 2; i < 4096; ++i) map.emplace(i);
    // Slot 4096 is the first of the second page: page number 1 in bits 12-19.
    EXPECT_EQ(map.emplace(4096), 0x101000u);
    EXPECT_EQ(*map.find(0x101000u), 4096);
}

TEST(SlotMap, ReuseNeedsMoreThan64FreedKeys) {
    struct Case {
        int freed;
        uint32_t expected_next;
    };
    // 70 keys in use; freeing the first `freed` of them.
    const Case cases[] = {{64, 0x100000u + 70}, {65, 0x200000u}, {66, 0x200000u}};
    for (const Case& c : cases) {
        Map map;
        std::vector<uint32_t> keys;
        for (int i = 0; i < 70; ++i) keys.push_back(map.emplace(i));
        for (int i = 0; i < c.freed; ++i) ASSERT_TRUE(map.erase(keys[i]));
        uint32_t next = map.emplace(99);
        EXPECT_EQ(next, c.expected_next) << c.freed;
        EXPECT_EQ(map.find(keys[0]), nullptr) << "the old key stays stale";
    }
}

TEST(SlotMap, FreedKeysComeBackFirstInFirstOut) {
    Map map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 80; ++i) keys.push_back(map.emplace(i));
    // 67 freed keys: three reuses before the queue is down to 64.
    for (int i : {5, 3, 9}) map.erase(keys[i]);
    for (int i = 10; i < 74; ++i) map.erase(keys[i]);
    EXPECT_EQ(map.emplace(0), 0x200005u);
    EXPECT_EQ(map.emplace(0), 0x200003u);
    EXPECT_EQ(map.emplace(0), 0x200009u);
    EXPECT_EQ(map.emplace(0), 0x100000u + 80);
}

TEST(SlotMap, StaleKeysFailLookupAndErasure) {
    Map map;
    uint32_t k = map.emplace(7);
    struct Case {
        uint32_t key;
        bool found;
    };
    const Case cases[] = {
        {k, true},
        {k | 0x40000000u, true},  // tag bits are ignored
        {k & 0xFFFFFu, false},    // version 0 never matches
        {0x200000u, false},       // wrong version
        {0x100001u, false},       // beyond the highest index handed out
        {0x1FFFFFu, false},       // far beyond, no page
    };
    for (const Case& c : cases) EXPECT_EQ(map.find(c.key) != nullptr, c.found) << std::hex << c.key;
    EXPECT_FALSE(map.erase(0x200000u));
    EXPECT_TRUE(map.erase(k));
    EXPECT_FALSE(map.erase(k));
    EXPECT_EQ(map.find(k), nullptr);
}

TEST(SlotMap, SlotIsRetiredInsteadOfHandingOutVersionZero) {
    Map map;
    uint32_t key = map.emplace(0);
    // 65 other keys keep the queue long enough that each freed key of slot 0 comes back at once.
    std::vector<uint32_t> others;
    for (int i = 0; i < 65; ++i) others.push_back(map.emplace(i));
    for (uint32_t k : others) map.erase(k);
    for (uint32_t version = 1; version < 1023; ++version) {
        ASSERT_EQ(key >> 20, version);
        ASSERT_TRUE(map.erase(key));
        // Cycle the queue until slot 0 comes out again.
        uint32_t next;
        do {
            next = map.emplace(0);
            if ((next & 0xFFFFF) != 0) {
                map.erase(next);
            }
        } while ((next & 0xFFFFF) != 0);
        key = next;
    }
    ASSERT_EQ(key >> 20, 1023u);
    size_t queued = map.free_key_count();
    ASSERT_TRUE(map.erase(key));
    EXPECT_EQ(map.free_key_count(), queued) << "the slot is not queued again";
    for (int i = 0; i < 200; ++i) EXPECT_NE(map.emplace(0) >> 20, 0u);
}

TEST(SlotMap, ClearStartsAfresh) {
    Map map;
    for (int i = 0; i < 100; ++i) map.erase(map.emplace(i));
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.emplace(1), 0x100000u);
}

}  // namespace
}  // namespace vanticui
