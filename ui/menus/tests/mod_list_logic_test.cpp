/*
 * Checks the mods list's calculations on plain values, with no menu or context. A drop goes
 * through two steps, from pointer height to slot and from slot to new index. The gap's animation
 * gets its time as an argument, so its results do not depend on the real clock. Thumbnails are
 * judged from short headers built here byte by byte.
 */
#include "ui/menus/mod_list_logic.h"

#include <gtest/gtest.h>

#include <vector>

namespace vanticui {
namespace {

TEST(ModDrag, SlotsAndNewIndices) {
    // Four 128 px entries from y = 0: middles 64, 192, 320, 448.
    const std::vector<float> middles = {64, 192, 320, 448};
    struct Case {
        uint32_t dragged;
        float y;
        uint32_t slot, index;
    };
    // The slot counts the middles at or above the pointer: 330 passes 64, 192 and 320, giving slot
    // 3. Taking entry 0 out moves the later ones up, so its new index is 2. A pointer exactly on a
    // middle, as at 64, counts as past it.
    const Case cases[] = {
        {0, 330, 3, 2}, {0, 1000, 4, 3}, {3, -5, 0, 0}, {2, 250, 2, 2}, {1, 64, 1, 1}, {1, 63.9f, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t slot = drop_slot(middles, c.y);
        EXPECT_EQ(slot, c.slot) << c.y;
        EXPECT_EQ(dropped_index(slot, c.dragged), c.index) << c.dragged << " " << c.y;
    }
    EXPECT_EQ(drop_slot({}, 10), 0u);
}

// Times are in nanoseconds; this is one millisecond.
constexpr int64_t kMs = 1'000'000;

TEST(ModSpacer, AnimatesAtAThousandDpPerSecondAndSnaps) {
    SpacerAnimation spacer;
    EXPECT_TRUE(spacer.set_target_height(128, true, 0));
    EXPECT_EQ(spacer.height, 0);
    int64_t now = 0;
    int updates = 0;
    bool more = true;
    // Each frame adds 16 dp, so seven reach 112 and the eighth 128, where `step` returns false.
    // The limit of 100 ends the loop if it never does.
    while (more && updates < 100) {
        now += 16 * kMs;
        more = spacer.step(now);
        ++updates;
    }
    EXPECT_EQ(spacer.height, 128);
    EXPECT_EQ(updates, 8) << "128 dp need 0.128 s: eight 16 ms frames";
    // One step of 64 ms covers 64 dp: the height follows the time passed, not the number of steps.
    SpacerAnimation half;
    half.set_target_height(128, true, 0);
    EXPECT_TRUE(half.step(64 * kMs));
    EXPECT_FLOAT_EQ(half.height, 64);
    EXPECT_FALSE(half.step(128 * kMs));
    EXPECT_EQ(half.height, 128);
}

TEST(ModSpacer, NearTargetsAndClockSteps) {
    SpacerAnimation spacer;
    spacer.height = 10;
    EXPECT_FALSE(spacer.set_target_height(10.005f, true, 5)) << "within 0.01: taken at once, no update";
    EXPECT_EQ(spacer.height, 10.005f);
    EXPECT_FALSE(spacer.set_target_height(0, false, 5));
    EXPECT_EQ(spacer.height, 0);
    spacer.set_target_height(128, true, 100 * kMs);
    EXPECT_TRUE(spacer.step(50 * kMs)) << "a clock step backwards moves nothing";
    EXPECT_EQ(spacer.height, 0);
    spacer.set_target_height(0, true, 0);
    // No time passes in this step, so only the snap within 0.01 can bring the height to 0.
    spacer.height = 0.005f;
    EXPECT_FALSE(spacer.step(0));
    EXPECT_EQ(spacer.height, 0);
}

TEST(ModNav, TargetsPerCase) {
    struct Case {
        bool configure, toggle;
        const char* up;
        const char* right;
    };
    for (Case c :
         {Case{true, true, kConfigureTarget, kToggleTarget}, Case{true, false, kConfigureTarget, kConfigureTarget},
          Case{false, true, kToggleTarget, kToggleTarget}, Case{false, false, "#tab_mods", ""}}) {
        // Going up from the footer prefers "Configure", going right from an entry prefers the
        // toggle, and each falls back to the other.
        ModNavigation nav = mod_navigation(c.configure, c.toggle);
        EXPECT_EQ(nav.footer_up, c.up);
        EXPECT_EQ(nav.entry_right, c.right);
    }
    EXPECT_EQ(generate_thumbnail_src_for_mod("moon_boots"), "?/mods/moon_boots/thumb");
}

std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h}) {
        // Writes the highest byte first: 1025 becomes 0, 0, 4, 1.
        for (int s = 24; s >= 0; s -= 8) {
            b.push_back(uint8_t(v >> s));
        }
    }
    return b;
}

std::vector<uint8_t> dds_header(uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {'D', 'D', 'S', ' ', 124, 0, 0, 0, 0, 0, 0, 0};
    // Here the height comes before the width, each with its lowest byte first.
    for (uint32_t v : {h, w}) {
        for (int s = 0; s < 32; s += 8) {
            b.push_back(uint8_t(v >> s));
        }
    }
    return b;
}

TEST(ModThumbnail, CapsOnBytesAndPixels) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    std::vector<uint8_t> huge = png_header(120, 120);
    // The header still says 120 by 120, so only the byte limit can refuse it.
    huge.resize(kMaxThumbnailBytes + 1);
    std::vector<uint8_t> truncated = png_header(120, 120);
    // Twenty bytes keep the width but cut off the height.
    truncated.resize(20);
    const Case cases[] = {
        {png_header(120, 120), true},
        {png_header(1024, 1024), true},
        {png_header(1025, 1024), false},
        {png_header(65535, 65535), false},
        {png_header(0, 5), false},
        {dds_header(256, 128), true},
        {dds_header(4096, 4096), false},
        {huge, false},
        {truncated, false},
        {{'G', 'I', 'F', '8'}, false},
        {{}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(thumbnail_acceptable(cases[i].bytes), cases[i].accepted) << i;
    }
    ASSERT_TRUE(thumbnail_size(dds_header(256, 128)));
    // The unequal sides would reveal a swap of width and height.
    EXPECT_EQ(thumbnail_size(dds_header(256, 128))->width, 256u);
}

}  // namespace
}  // namespace vanticui
