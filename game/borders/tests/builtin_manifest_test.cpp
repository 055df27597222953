// The manifest the program carries: it loads, answers the glue's questions, and each style runs the block meant
// for each screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/platform/files.h"
#include "border_test_support.h"
#include "game/borders/borders.h"

namespace qvcws {
namespace {

// Pins the manifest's text and the answers derived from it. The sizes, counts and names below are
// exact, so an edit to the manifest that changes them needs the matching edit here.
TEST(BuiltinBorderManifest, TextLoadsAndAnswersTheGlue) {
    const std::string& text = builtinManifest();
    std::string file;
    ASSERT_EQ(platform::read_regular_file(QVC_BUILTIN_BORDER_MANIFEST, file).status, platform::FileReadStatus::ok);
    // The text built into the program must equal the manifest file byte for byte.
    EXPECT_EQ(text, file);
    EXPECT_EQ(text.size(), 5856u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 133);
    // Only newlines and printable ASCII pass, which rules out tabs, carriage returns and UTF-8
    // text.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); }));

    Borders borders;
    testing::loadBuiltin(borders);
    EXPECT_EQ(borders.styles(), (std::vector<std::string>{"bricks", "stage", "planks", "characters"}));
    EXPECT_EQ(borders.defaultStyle(), "bricks");
    EXPECT_EQ(borders.styleLabel("bricks"), "Title bricks + town panorama");
    EXPECT_EQ(borders.styleLabel("stage"), "Stage background edge extension");
    EXPECT_EQ(borders.styleLabel("planks"), "Wood planks + gold frames");
    EXPECT_EQ(borders.styleLabel("characters"), "Character sprites");
    // An unknown style gives an empty label rather than an error.
    EXPECT_EQ(borders.styleLabel("nope"), "");
    EXPECT_EQ(borders.defaultSideWidth(), 80);
    EXPECT_EQ(borders.gameWidth(), 320);
    EXPECT_EQ(borders.gameHeight(), 240);
    EXPECT_EQ(borders.expectedSha1().size(), 40u);
    EXPECT_EQ(borders.manifest().code, "NQVE");
    EXPECT_EQ(borders.manifest().dataVram, 0x80079540u);
    EXPECT_EQ(borders.manifest().dataRom, 0x7A140u);
    EXPECT_EQ(borders.manifest().constants.size(), 7u);

    const std::pair<std::uint32_t, const char*> loads[] = {
        {0xB0200, "stage0"}, {0xBD3C0, "stage1"},    {0xF0B30, "stage5"},    {0x6DC230, "title"}, {0x6E93E0, "title"},
        {0x6E77A0, "title"}, {0x5E7F60, "cutscene"}, {0x697AA0, "cutscene"}, {0x697AA1, ""},      {0, ""},
    };
    // Offsets match exactly, not by range: 0x697AA0 belongs to the cutscene, but one byte further
    // gives an empty name. Several offsets may lead to one screen, as the three title entries
    // show.
    for (const auto& [offset, screen] : loads) EXPECT_EQ(borders.screenForBgLoad(offset), screen) << offset;
    const auto screens = borders.screens();
    // Fatal on a mismatch, because back() on an empty list would be undefined; the asset names
    // below get the same guard before they are indexed.
    ASSERT_EQ(screens.size(), 8u);
    EXPECT_EQ(screens.back().match.size(), 22u);

    const std::vector<std::string> names = borders.assetNames();
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names.front(), "bg_stage0");
    EXPECT_EQ(names[9], "title_full");
    EXPECT_EQ(names.back(), "cloud_long");

    std::string error;
    EXPECT_TRUE(borders.checkRom(testing::syntheticRom(), error)) << error;
    // A 4096-byte image holding little more than a header is accepted, so neither the size nor the
    // expected SHA-1 decides the result here. Changing the last letter of the code to P is enough
    // for a refusal, and the message names both codes.
    EXPECT_TRUE(borders.checkRom(testing::CraftedRom(4096, "NQVE").rom, error));
    EXPECT_FALSE(borders.checkRom(testing::CraftedRom(4096, "NQVP").rom, error));
    EXPECT_EQ(error, "ROM game code NQVP does not match the manifest (NQVE)");
}

// Checks which block chooseBlock picks for each pair of style and screen, then that a block
// drawing the screen's background is picked only where there is one.
TEST(BuiltinBorderManifest, EachStyleRunsItsBlockForEachScreen) {
    Borders borders;
    testing::loadBuiltin(borders);
    // The keys of the block that runs, per style, for title, stage0..stage5, cutscene and "other".
    const std::vector<std::string> screens = {"title",  "stage0", "stage1",   "stage2", "stage3",
                                              "stage4", "stage5", "cutscene", "other"};
    // Each row runs parallel to the screens list, so both must keep the same length and order. For
    // example, "stage" on stage3 is index 4 and expects "stage*", while cutscene at index 7 falls
    // back to "*".
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"bricks", {"title", "*", "*", "*", "*", "*", "*", "*", "*"}},
        {"stage", {"title", "stage*", "stage*", "stage*", "stage*", "stage*", "stage*", "*", "*"}},
        {"planks", {"*", "*", "*", "*", "*", "*", "*", "*", "*"}},
        {"characters", {"*", "stage*", "stage*", "stage*", "stage*", "stage*", "stage*", "*", "*"}},
    };
    for (const auto& [style, keys] : expected) {
        const auto& styles = borders.manifest().styles;
        const auto def = std::find_if(styles.begin(), styles.end(), [&](const StyleDef& s) { return s.name == style; });
        // Has to be fatal, since def is dereferenced in the loop below.
        ASSERT_NE(def, styles.end());
        for (std::size_t i = 0; i < screens.size(); i++) {
            const ScreenEntry* block = chooseBlock(*def, screens[i]);
            ASSERT_NE(block, nullptr) << style << " " << screens[i];
            // Compared with a list of one key, so a block that carries a second key fails even if
            // the expected one is among them.
            EXPECT_EQ(block->keys, std::vector<std::string>{keys[i]}) << style << " " << screens[i];
            // Every block that uses @bg is reached only by screens that have one.
            const bool usesBg = std::any_of(block->layers.begin(), block->layers.end(), [](const LayerDef& l) {
                // A statement may have no arguments, so emptiness is tested before the first one
                // is read.
                return !l.statement.args.empty() && l.statement.args[0] == "@bg";
            });
            if (usesBg) {
                EXPECT_FALSE(backgroundOf(borders.manifest(), screens[i]).empty()) << screens[i];
            }
        }
    }
    EXPECT_EQ(backgroundOf(borders.manifest(), "title"), "title_back");
    EXPECT_EQ(backgroundOf(borders.manifest(), "stage3"), "bg_stage3");
    // A screen without a background gives an empty name, the value the loop above rejects for
    // blocks that use @bg.
    EXPECT_EQ(backgroundOf(borders.manifest(), "cutscene"), "");
}

}  // namespace
}  // namespace qvcws
