// What each layer operation draws, checked at pixels worked out by hand on the default 480 x 240 canvas (left
// border columns 0-79, game area 80-399, right border 400-479), and the canvas geometry's limits.
#include <gtest/gtest.h>

#include "border_test_support.h"
#include "game/borders/borders.h"

namespace qvcws {
namespace {

using testing::pixel;
using testing::rgba;

// Sources whose pixels say where they come from: red + 256 x green is the source column and blue the source row,
// except for "tall", whose row is in green.
class BorderCompose : public ::testing::Test {
protected:
    BorderCompose() : rom_(0x100000) {
        source(0x1000, 12, 4);
        source(0x2000, 20, 4);
        source(0x3000, 5, 8);
        source(0x4000, 4, 300, true);
        source(0x10000, 320, 240);
        source(0x60000, 384, 144);
    }

    void source(std::size_t at, int w, int h, bool rowInGreen = false) {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const std::uint32_t v = rowInGreen ? rgba(std::uint8_t(x), std::uint8_t(y), std::uint8_t(y >> 8))
                                                   : rgba(std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(y));
                rom_.put32(at + 4 * (y * w + x), __builtin_bswap32(v));
            }
        }
    }

    // Composes one block of layers; the canvas header line sets the geometry when given.
    void compose(const std::string& layers, const std::string& canvasLine = "", int side = 0) {
        std::string error;
        const std::string text = "manifest 1\n" + canvasLine +
                                 "asset c12 raw fmt=rgba32 rom=0x1000 w=12 h=4\n"
                                 "asset c20 raw fmt=rgba32 rom=0x2000 w=20 h=4\n"
                                 "asset e5 raw fmt=rgba32 rom=0x3000 w=5 h=8\n"
                                 "asset tall raw fmt=rgba32 rom=0x4000 w=4 h=300\n"
                                 "asset bg raw fmt=rgba32 rom=0x10000 w=320 h=240\n"
                                 "asset wide raw fmt=rgba32 rom=0x60000 w=384 h=144\n"
                                 "style s\nfor *\n" +
                                 layers;
        ASSERT_TRUE(borders_.loadManifest(text, error)) << error;
        ok_ = borders_.compose(rom_.rom, "s", "x", side, canvas_, error);
        error_ = error;
        ASSERT_TRUE(ok_ || !canvasLine.empty()) << error;
    }

    int column(int x, int y) const {
        const std::uint32_t p = pixel(canvas_, x, y);
        return int(p & 0xFF) + 256 * int(p >> 8 & 0xFF);
    }
    bool black(int x, int y) const { return pixel(canvas_, x, y) == rgba(0, 0, 0); }

    testing::CraftedRom rom_;
    Borders borders_;
    Image canvas_;
    bool ok_ = false;
    std::string error_;
};

// What a probe reads at one canvas pixel: the whole colour, the source column, or one channel.
enum class Probe { Color, Column, Green, Blue };

struct Example {
    const char* layers;
    int x, y;
    Probe probe;
    std::uint32_t value;
};

// The worked examples, one pixel each. Sources: c12, c20 (12 and 20 x 4), e5 (5 x 8), tall (4 x 300, row in
// green), bg (320 x 240) and wide (384 x 144); column in red + 256 x green, row in blue.
const Example kExamples[] = {
    // fill at alpha 0.5: red 255 at alpha 127.5 -> 128, flattened onto black -> 128; black stays black.
    {"fill ff0000 alpha=0.5", 0, 0, Probe::Color, rgba(128, 0, 0)},
    {"fill ff0000 alpha=0.5", 479, 239, Probe::Color, rgba(128, 0, 0)},
    {"fill ff0000 alpha=0.5", 80, 0, Probe::Color, 0},
    {"fill ff0000 alpha=0.5", 399, 239, Probe::Color, 0},
    {"fill 000000 alpha=0.5", 10, 10, Probe::Color, rgba(0, 0, 0)},
    {"fill ff0000 side=left", 79, 0, Probe::Color, rgba(255, 0, 0)},
    {"fill ff0000 side=left", 400, 0, Probe::Color, rgba(0, 0, 0)},
    // gradient: row 120 of 240 is round(255 x 120 / 239) = 128.
    {"gradient top=000000 bottom=ffffff", 5, 0, Probe::Color, rgba(0, 0, 0)},
    {"gradient top=000000 bottom=ffffff", 5, 239, Probe::Color, rgba(255, 255, 255)},
    {"gradient top=000000 bottom=ffffff", 405, 120, Probe::Color, rgba(128, 128, 128)},
    // tile of a 12-wide source from column 80: left 79 -> 11, right 400 -> posmod(320, 12) = 8, mirrored 0.
    {"tile c12 ox=80", 79, 0, Probe::Column, 11},
    {"tile c12 ox=80", 400, 0, Probe::Column, 8},
    {"tile c12 ox=80", 68, 0, Probe::Column, 0},
    {"tile c12 ox=80", 79, 5, Probe::Blue, 1},
    {"tile c12 ox=80 mirror=right", 79, 0, Probe::Column, 11},
    {"tile c12 ox=80 mirror=right", 400, 0, Probe::Column, 0},
    {"tile c12 ox=80 scale=2 oy=-1", 77, 0, Probe::Column, 10},
    {"tile c12 ox=80 scale=2 oy=-1", 79, 6, Probe::Blue, 3},  // posmod(6 + 1, 8) / 2
    {"tile c12 ox=80 scale=2 oy=-1", 79, 7, Probe::Blue, 0},
    // edge of a 5 x 8 crop, inset 0: columns 75..79 and 400..404, the right one flipped unless mirror=none.
    {"edge e5 crop=0,0,5,8 inset=0", 74, 0, Probe::Color, rgba(0, 0, 0)},
    {"edge e5 crop=0,0,5,8 inset=0", 75, 0, Probe::Column, 0},
    {"edge e5 crop=0,0,5,8 inset=0", 79, 0, Probe::Column, 4},
    {"edge e5 crop=0,0,5,8 inset=0", 400, 0, Probe::Column, 4},
    {"edge e5 crop=0,0,5,8 inset=0", 404, 0, Probe::Column, 0},
    {"edge e5 crop=0,0,5,8 inset=0", 405, 0, Probe::Color, rgba(0, 0, 0)},
    {"edge e5 crop=0,0,5,8 inset=0", 75, 9, Probe::Blue, 1},
    {"edge e5 mirror=none", 400, 0, Probe::Column, 0},
    {"edge e5 mirror=none", 404, 0, Probe::Column, 4},
    {"edge c12 crop=2,0,5,4 inset=3", 72, 0, Probe::Column, 2},
    {"edge c12 crop=2,0,5,4 inset=3", 76, 0, Probe::Column, 6},
    {"edge c12 crop=2,0,5,4 inset=3", 77, 0, Probe::Color, rgba(0, 0, 0)},
    // place of a 20-wide source, x=3 from the inner edge: 57..76 and 403..422 (mirrored); from=outer: 3..22 and
    // 457..476; from=center: 3 + (80 - 20) / 2 = 33 and 400 - 3 + 30 = 427, rows (240 - 4) / 2 - 2 = 116..119.
    {"place c20 x=3", 56, 0, Probe::Color, rgba(0, 0, 0)},
    {"place c20 x=3", 57, 0, Probe::Column, 0},
    {"place c20 x=3", 76, 0, Probe::Column, 19},
    {"place c20 x=3", 77, 0, Probe::Color, rgba(0, 0, 0)},
    {"place c20 x=3", 403, 0, Probe::Column, 19},
    {"place c20 x=3", 422, 0, Probe::Column, 0},
    {"place c20 x=3", 423, 0, Probe::Color, rgba(0, 0, 0)},
    {"place c20 x=3", 57, 4, Probe::Color, rgba(0, 0, 0)},
    {"place c20 x=3 from=outer mirror=none", 3, 0, Probe::Column, 0},
    {"place c20 x=3 from=outer mirror=none", 22, 0, Probe::Column, 19},
    {"place c20 x=3 from=outer mirror=none", 457, 0, Probe::Column, 0},
    {"place c20 x=3 from=outer mirror=none", 476, 0, Probe::Column, 19},
    {"place c20 x=3 from=center mirror=both valign=center y=-2", 33, 116, Probe::Column, 19},
    {"place c20 x=3 from=center mirror=both valign=center y=-2", 427, 116, Probe::Column, 19},
    {"place c20 x=3 from=center mirror=both valign=center y=-2", 33, 115, Probe::Color, rgba(0, 0, 0)},
    {"place c20 x=3 from=center mirror=both valign=center y=-2", 33, 120, Probe::Color, rgba(0, 0, 0)},
    // A 300-row source at valign=bottom starts 60 rows above the canvas.
    {"place tall valign=bottom y=0 from=outer", 0, 0, Probe::Green, 60},
    {"place tall valign=bottom y=0 from=outer", 0, 239, Probe::Green, 299 & 0xFF},
    {"place c20 x=-10", 79, 0, Probe::Column, 9},
    {"place c20 x=-10", 80, 0, Probe::Color, 0},
    // extend of a 320 x 240 background: mirror 79 -> 0, 0 -> 79, 400 -> 319, 479 -> 240; clamp; wrap.
    {"extend bg mode=mirror", 79, 0, Probe::Column, 0},
    {"extend bg mode=mirror", 0, 0, Probe::Column, 79},
    {"extend bg mode=mirror", 400, 0, Probe::Column, 319},
    {"extend bg mode=mirror", 479, 0, Probe::Column, 240},
    {"extend bg mode=mirror", 0, 239, Probe::Blue, 239},
    {"extend bg mode=clamp", 0, 0, Probe::Column, 0},
    {"extend bg mode=clamp", 40, 0, Probe::Column, 0},
    {"extend bg mode=clamp", 479, 0, Probe::Column, 319},
    {"extend bg mode=wrap", 79, 0, Probe::Column, 319},
    {"extend bg mode=wrap", 400, 0, Probe::Column, 0},
    {"extend wide fit=stretch", 0, 239, Probe::Blue, 143},  // min(144 x 239 / 240, 143)
    {"extend wide fit=stretch", 0, 5, Probe::Blue, 3},
    // A 384-wide source with fit=none y=48: x0 = 48; 48..79 show 0..31, 0..47 show 47..0; rows 48..191 only.
    {"fill 0000ff\nextend wide fit=none y=48", 48, 48, Probe::Column, 0},
    {"fill 0000ff\nextend wide fit=none y=48", 79, 48, Probe::Column, 31},
    {"fill 0000ff\nextend wide fit=none y=48", 47, 48, Probe::Column, 0},
    {"fill 0000ff\nextend wide fit=none y=48", 0, 48, Probe::Column, 47},
    {"fill 0000ff\nextend wide fit=none y=48", 0, 191, Probe::Blue, 143},
    {"fill 0000ff\nextend wide fit=none y=48", 0, 47, Probe::Color, rgba(0, 0, 255)},
    {"fill 0000ff\nextend wide fit=none y=48", 0, 192, Probe::Color, rgba(0, 0, 255)},
    // strip width 2, inset 0: columns 78, 79, 400, 401.
    {"strip ffffff", 78, 100, Probe::Color, rgba(255, 255, 255)},
    {"strip ffffff", 79, 100, Probe::Color, rgba(255, 255, 255)},
    {"strip ffffff", 400, 100, Probe::Color, rgba(255, 255, 255)},
    {"strip ffffff", 401, 100, Probe::Color, rgba(255, 255, 255)},
    {"strip ffffff", 77, 100, Probe::Color, rgba(0, 0, 0)},
    {"strip ffffff", 402, 100, Probe::Color, rgba(0, 0, 0)},
    {"strip color=ff0000 width=3 inset=2", 75, 0, Probe::Color, rgba(255, 0, 0)},
    {"strip color=ff0000 width=3 inset=2", 78, 0, Probe::Color, rgba(0, 0, 0)},
    {"strip color=ff0000 width=3 inset=2", 404, 0, Probe::Color, rgba(255, 0, 0)},
    {"strip width=0x7FFFFFFFFFFFFFFF inset=-0x7FFFFFFFFFFFFFFF", 0, 0, Probe::Color, rgba(0, 0, 0)},
    // shade width 10: column 79 at the full factor, column 70 at a tenth (1 - 0.9 in double precision is just
    // below 0.1, so 25.4999... rounds to 25), 69 untouched.
    {"fill 000000\nshade width=10 color=ffffff", 79, 0, Probe::Color, rgba(255, 255, 255)},
    {"fill 000000\nshade width=10 color=ffffff", 70, 0, Probe::Color, rgba(25, 25, 25)},
    {"fill 000000\nshade width=10 color=ffffff", 69, 0, Probe::Color, rgba(0, 0, 0)},
    {"fill 000000\nshade width=10 color=ffffff", 409, 0, Probe::Color, rgba(25, 25, 25)},
    {"fill 000000\nshade width=1000 color=ffffff", 0, 0, Probe::Color, rgba(235, 235, 235)},  // 255 x 0.921
    // darken 0.25 turns 200 into 150 and keeps alpha (128 here, so 75 once flattened); the default is 0.3.
    {"fill c8c8c880\ndarken 0.25", 0, 0, Probe::Color, rgba(75, 75, 75)},
    {"fill c8c8c8\ndarken", 0, 0, Probe::Color, rgba(140, 140, 140)},
};

TEST_F(BorderCompose, WorkedExamples) {
    for (const Example& e : kExamples) {
        compose(std::string(e.layers) + "\n");
        ASSERT_EQ(canvas_.width, 480);
        ASSERT_EQ(canvas_.height, 240);
        const std::uint32_t p = pixel(canvas_, e.x, e.y);
        const std::uint32_t read = e.probe == Probe::Color    ? p
                                   : e.probe == Probe::Column ? std::uint32_t(column(e.x, e.y))
                                   : e.probe == Probe::Green  ? (p >> 8 & 0xFF)
                                                              : (p >> 16 & 0xFF);
        EXPECT_EQ(read, e.value) << e.layers << " at " << e.x << "," << e.y;
    }
}

TEST_F(BorderCompose, TheGameAreaEndsUpClear) {
    compose("fill ff0000\nextend bg\nplace c20 x=-200\n");
    for (int y = 0; y < 240; y++) {
        for (int x = 80; x < 400; x++) ASSERT_EQ(pixel(canvas_, x, y), 0u) << x << "," << y;
    }
}

TEST_F(BorderCompose, OutOfRangeAmountsAreClamped) {
    compose("fill ff000080 alpha=2\n");
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(128, 0, 0));
    compose("fill ff0000 alpha=-1\n");
    EXPECT_TRUE(black(0, 0));
    compose("fill ff0000 alpha=nan\n");
    EXPECT_TRUE(black(0, 0));
    compose("fill c8c8c8\ndarken 1.5\n");
    EXPECT_TRUE(black(0, 0));
    compose("fill c8c8c8\ndarken -1\n");
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(200, 200, 200));
    compose("fill c8c8c8\ndarken nan\n");
    EXPECT_EQ(pixel(canvas_, 0, 0), rgba(200, 200, 200));
}

TEST_F(BorderCompose, CanvasGeometry) {
    compose("fill ff0000\n", "", 10);
    EXPECT_EQ(canvas_.width, 340);
    EXPECT_EQ(pixel(canvas_, 9, 0), rgba(255, 0, 0));
    EXPECT_EQ(pixel(canvas_, 10, 0), 0u);
    EXPECT_EQ(pixel(canvas_, 330, 0), rgba(255, 0, 0));

    struct Case {
        const char* canvas;
        const char* error;  // empty: it composes
        int width, height;
        bool transparent;  // no border columns at all
    };
    const Case cases[] = {
        {"canvas side=0\n", "", 320, 240, true},
        {"canvas side=-100\n", "", 120, 240, true},
        {"canvas side=16 game=2x3\n", "", 34, 3, false},
        {"canvas side=3936\n", "", 8192, 240, false},
        {"canvas game=320x8192\n", "", 480, 8192, false},
        {"canvas side=-200\n", "canvas -80x240 is outside 1..8192", 0, 0, false},
        {"canvas side=3937\n", "canvas 8194x240 is outside 1..8192", 0, 0, false},
        {"canvas game=320x8193\n", "canvas 480x8193 is outside 1..8192", 0, 0, false},
        {"canvas side=0x7FFFFFFF\n", "canvas 4294967614x240 is outside 1..8192", 0, 0, false},
    };
    for (const Case& c : cases) {
        compose("fill ff0000\nshade\nextend bg\nplace c20 x=-30\nstrip\ntile c12\nedge e5\n", c.canvas);
        EXPECT_EQ(ok_, *c.error == 0) << c.canvas << error_;
        if (!ok_) {
            EXPECT_EQ(error_, c.error);
            continue;
        }
        EXPECT_EQ(canvas_.width, c.width) << c.canvas;
        EXPECT_EQ(canvas_.height, c.height) << c.canvas;
        const bool clear = canvas_.pixels == std::vector<std::uint8_t>(canvas_.pixels.size(), 0);
        EXPECT_EQ(clear, c.transparent) << c.canvas;
    }
}

}  // namespace
}  // namespace qvcws
