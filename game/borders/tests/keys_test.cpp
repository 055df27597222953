// The keys of layer statements as the compositor reads them, the choice of a style's block for a screen and
// what "@bg" stands for.
#include <gtest/gtest.h>

#include <algorithm>

#include "border_test_support.h"
#include "game/borders/borders.h"

namespace qvcws {
namespace {

using testing::pixel;
using testing::rgba;

// An exact key wins wherever its block stands, and among prefixes the longest wins, so "stage3"
// picks "stage*" over "stag*" in either order. Ties differ: of two equal prefixes the first block
// is taken, of two equal exact keys the last. A star inside a key is plain text, so "a*b" does not
// match "axb". The empty screen is served by "*" but not by an empty key.
TEST(BorderBlocks, ExactBeatsLongerPrefixBeatsStar) {
    struct Case {
        std::vector<std::string> blocks;  // the keys of each block, "," joined
        std::string screen;
        int chosen;  // index of the block, -1 for none
    };
    const Case cases[] = {
        {{"*", "stage*", "stage1"}, "stage1", 2},
        {{"*", "stage*", "stage1"}, "stage2", 1},
        {{"*", "stage*", "stage1"}, "title", 0},
        {{"stage*", "stag*"}, "stage3", 0},
        {{"stag*", "stage*"}, "stage3", 1},
        {{"stage*", "stage*"}, "stage3", 0},
        {{"stage1", "stage1"}, "stage1", 1},
        {{"stage*", "stage1"}, "stage1", 1},
        {{"stage1", "stage*"}, "stage1", 0},
        {{"stage*"}, "title", -1},
        {{"*"}, "", 0},
        {{"*"}, "anything", 0},
        {{""}, "", -1},
        {{"a*b"}, "axb", -1},
        {{"a*b"}, "a*b", 0},
        {{"x,stage*", "*"}, "stage4", 0},
        {{"stage*,title", "*"}, "title", 0},
        {{"title", "*"}, "", 1},
    };
    for (const Case& c : cases) {
        StyleDef style;
        for (const std::string& keys : c.blocks) style.entries.push_back(ScreenEntry{split(keys, ','), {}});
        const ScreenEntry* block = chooseBlock(style, c.screen);
        // chooseBlock returns a pointer into style.entries, so its distance from the first entry
        // is the block's index; null must be sorted out before the subtraction.
        const int index = block == nullptr ? -1 : int(block - style.entries.data());
        EXPECT_EQ(index, c.chosen) << "screen '" << c.screen << "' of " << ::testing::PrintToString(c.blocks);
    }
}

// Two raw assets on a crafted image: "a" 20 x 10 opaque red, "b" 12 x 8 half-transparent blue.
class BorderLayerKeys : public ::testing::Test {
protected:
    // The text stops inside an open 'for *' block, so lines that a test appends become layers of
    // style t. The assets nofmt and norom load although a key is missing; the error comes when a
    // layer decodes them, and it carries the asset's own line number, 5 or 6.
    static constexpr const char* kHead =
        "manifest 1\n"
        "const k 3\n"
        "asset a raw fmt=rgba32 rom=0x1000 w=20 h=10\n"
        "asset b raw fmt=rgba32 rom=0x2000 w=12 h=8\n"
        "asset nofmt raw rom=0x1000 w=1 h=1\n"
        "asset norom lzbg w=1 h=1\n"
        "screen one bg=a\n"
        "screen two bg=a+b\n"
        "screen none\n"
        "style t\n"
        "for *\n";
    static constexpr int kLayerLine = 12;

    BorderLayerKeys() {
        // Texels are written as RRGGBBAA, so 0x0000FF80 below is blue with alpha 128. The 800
        // bytes of "a" end at 0x1320, before "b" begins at 0x2000.
        for (int i = 0; i < 20 * 10; i++) rom_.put32(0x1000 + 4 * i, 0xFF0000FF);
        for (int i = 0; i < 12 * 8; i++) rom_.put32(0x2000 + 4 * i, 0x0000FF80);
    }

    // Composes style t for `screen` with the given layer lines; the error, or "" on success.
    std::string compose(const std::string& layers, const std::string& screen = "one") {
        std::string error;
        // The "load: " prefix keeps parser errors apart from composing errors, so an expected
        // message without it also proves that the text loaded.
        if (!borders_.loadManifest(kHead + layers, error)) return "load: " + error;
        if (!borders_.compose(rom_.rom, "t", screen, 0, canvas_, error)) return error;
        return "";
    }

    testing::CraftedRom rom_;
    Borders borders_;
    Image canvas_;
};

TEST_F(BorderLayerKeys, EveryKeyCheckHasItsMessage) {
    const std::string L = "line " + std::to_string(kLayerLine) + ": ";
    const std::pair<const char*, std::string> cases[] = {
        {"tile a scale=0", L + "scale must be 1..8"},
        {"tile a scale=9", L + "scale must be 1..8"},
        {"tile a scale=8", ""},
        {"tile a scale=k", ""},
        {"tile a crop=0,0,0,5", L + "crop outside the image"},
        {"tile a crop=-1,0,2,2", L + "crop outside the image"},
        {"tile a crop=10,0,11,10", L + "crop outside the image"},
        {"tile a crop=0,9,20,2", L + "crop outside the image"},
        {"tile a crop=10,0,10,10", ""},
        {"tile a crop=1,2,3", L + "crop needs x,y,w,h"},
        {"tile a crop=k", L + "crop needs x,y,w,h"},
        {"tile a crop=1,2,3,k", L + "bad crop"},
        {"fill 000000 side=top", L + "side=both|left|right"},
        {"tile a side=top scale=0", L + "side=both|left|right"},
        {"tile a alpha=k", L + "bad number for alpha"},
        {"tile a alpha=0.5x", L + "bad number for alpha"},
        {"tile a ox=q", L + "bad number for ox: q"},
        {"place a x=k y=k", ""},
        {"place a from=left", L + "from=inner|outer|center"},
        {"place a valign=middle", L + "valign=top|center|bottom"},
        {"place a mirror=sideways", ""},
        {"edge a mirror=sideways inset=k", ""},
        {"extend a mode=repeat", L + "mode=mirror|clamp|wrap"},
        {"extend a fit=fill", L + "fit=stretch|none"},
        {"extend a mode=wrap fit=none y=k", ""},
        {"fill 000000 ffffff", L + "fill RRGGBB[AA]"},
        {"fill 12345", L + "fill RRGGBB[AA]"},
        {"fill #123456", L + "fill RRGGBB[AA]"},
        {"fill \"#123456\"", ""},
        {"fill 12345678", ""},
        {"strip 1234", L + "strip RRGGBB width=N"},
        {"strip 000000 ffffff color=ff0000", ""},
        {"strip color=bad", L + "bad color for color: bad"},
        {"shade width=w", L + "bad number for width: w"},
        {"darken abc", ""},
        {"gradient top=000000", L + "missing bottom="},
        {"gradient bottom=000000", L + "missing top="},
        {"tile", L + "tile needs one asset name (or @bg)"},
        {"place a b", L + "place needs one asset name (or @bg)"},
        {"edge @title", "unknown asset @title"},
        {"tile nofmt", "line 5: asset nofmt: bad or missing fmt="},
        {"tile norom", "line 6: missing rom="},
        {"fill 102030\nplace a valign=middle\nfill zz", "line 13: valign=top|center|bottom"},
    };
    for (const auto& [layers, error] : cases) EXPECT_EQ(compose(std::string(layers) + "\n"), error) << layers;
    EXPECT_EQ(compose("fill 000000\n", "title"), "");
}

TEST_F(BorderLayerKeys, StyleAndBlockFailures) {
    std::string error;
    ASSERT_TRUE(borders_.loadManifest(std::string(kHead) + "fill 000000\nstyle u\nfor stage*\nfill 000000\n", error));
    EXPECT_FALSE(borders_.compose(rom_.rom, "nope", "one", 0, canvas_, error));
    EXPECT_EQ(error, "unknown style nope");
    EXPECT_FALSE(borders_.compose(rom_.rom, "u", "title", 0, canvas_, error));
    EXPECT_EQ(error, "style u has no entry for screen 'title' and no '*' entry");
    EXPECT_TRUE(borders_.compose(rom_.rom, "t", "", 0, canvas_, error)) << error;
}

TEST_F(BorderLayerKeys, BackgroundStandsForTheScreensAssets) {
    // The leading space lets this text follow a bare "else=", which then has an empty value.
    const std::string placeLeft = " from=outer side=left mirror=none\n";
    // No bg and no else: the layer is skipped without a message and the next one runs.
    ASSERT_EQ(compose("fill 00ff00\nplace @bg" + placeLeft + "strip 0000ff width=1", "none"), "");
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(0, 255, 0));
    // The left side is 80 columns wide by default, so column 79 lies next to the game, where the
    // strip of width 1 goes. Blue there proves that the layer after the skipped one was drawn.
    EXPECT_EQ(pixel(canvas_, 79, 0), rgba(0, 0, 255));
    // An else key with an empty value differs from no else: it names the asset "" and fails, hence
    // the message that ends in a space.
    EXPECT_EQ(compose("place @bg else=" + placeLeft, "none"), "unknown asset ");
    ASSERT_EQ(compose("place @bg else=b" + placeLeft, "none"), "");
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(0, 0, 128));  // half-transparent blue flattened onto black
    ASSERT_EQ(compose("place @bg else=b" + placeLeft, "one"), "");
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(255, 0, 0));
    // a+b: b laid over a where both reach; a alone beyond b's 12 columns and 8 rows.
    ASSERT_EQ(compose("place @bg" + placeLeft, "two"), "");
    // Blue at alpha 128 over opaque red keeps 255 * 127 / 255 = 127 of the red and adds 128 of
    // blue.
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(127, 0, 128));
    EXPECT_EQ(pixel(canvas_, 15, 0), rgba(255, 0, 0));
    EXPECT_EQ(pixel(canvas_, 0, 9), rgba(255, 0, 0));
    EXPECT_EQ(pixel(canvas_, 20, 0), rgba(0, 0, 0));
    // The cached "a" was not changed by the stacking.
    Image a;
    std::string error;
    // This has to run before the next loadManifest, because a successful load empties the cache
    // and "a" would then be decoded afresh.
    ASSERT_TRUE(borders_.decodeAsset(rom_.rom, "a", a, error));
    EXPECT_EQ(pixel(a, 0, 0), rgba(255, 0, 0));
    // Two screens with one key: the last one's bg counts.
    std::string text = std::string(kHead) + "place @bg" + placeLeft + "screen one bg=b\n";
    ASSERT_TRUE(borders_.loadManifest(text, error)) << error;
    ASSERT_TRUE(borders_.compose(rom_.rom, "t", "one", 0, canvas_, error)) << error;
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(0, 0, 128));
}

TEST_F(BorderLayerKeys, StripWithTwoColoursUsesItsColorKeyAndDarkenOfTextIsZero) {
    // The color key wins over both positional colours. darken reads "abc" as 0, so the grey of
    // column 78 stays at 128.
    ASSERT_EQ(compose("fill 808080\nstrip 000000 ffffff color=ff0000 width=1\ndarken abc"), "");
    EXPECT_EQ(pixel(canvas_, 79, 5), rgba(255, 0, 0));
    EXPECT_EQ(pixel(canvas_, 78, 5), rgba(128, 128, 128));
    // The right side starts at 80 + 320 = 400, so this is its column next to the game, the
    // counterpart of column 79.
    EXPECT_EQ(pixel(canvas_, 400, 5), rgba(255, 0, 0));
}

}  // namespace
}  // namespace qvcws
