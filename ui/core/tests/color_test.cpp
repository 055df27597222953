// The colour parser against its table of forms, the interpolation, the pulse on an injected clock and HSV.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "console/os/timers.h"
#include "ui/core/ui_color.h"
#include "ui/engine/style.h"

namespace vanticui {
namespace {

// Pins down colour text parsing, blending between two colours, a time-driven pulse and the
// conversions between HSV and RGB. The tests are mostly tables whose rows give an input and its
// exact result, so rounding and clamping are part of what is fixed here. The parser is called
// directly first, then reached through style declarations once it has been installed. The pulse
// test swaps the clock source for a local one and has to put the default back before it ends.
TEST(ColorParser, Table) {
    struct Case {
        const char* text;
        // Empty means the text must be refused.
        std::optional<qrml::Colour> colour;
    };
    // A short hex digit is doubled, so the 8 of #0008 becomes 0x88, which is 136. Percentages and
    // fractional alpha round down: 50% of 255 is 127.5 and gives 127. Channels are clamped, 300 to
    // 255 and -5 to 0. A missing closing bracket is accepted, but a wrong count of components is
    // not. Colour names ignore case while the function name does not.
    const Case cases[] = {
        {"#FFF", qrml::Colour{255, 255, 255, 255}},
        {"#ffffff", qrml::Colour{255, 255, 255, 255}},
        {"#0008", qrml::Colour{0, 0, 0, 136}},
        {"#12345678", qrml::Colour{0x12, 0x34, 0x56, 0x78}},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"#12g", std::nullopt},
        {"#", std::nullopt},
        {"rgb(255, 0, 0)", qrml::Colour{255, 0, 0, 255}},
        {"rgb(100%, 50%, 0%)", qrml::Colour{255, 127, 0, 255}},
        {"rgba(0, 0, 0, 0.5)", qrml::Colour{0, 0, 0, 127}},
        {"rgba(0, 0, 0, 50%)", qrml::Colour{0, 0, 0, 127}},
        {"rgba(10, 20, 30, 255)", qrml::Colour{10, 20, 30, 255}},
        {"rgb(300, -5, 20)", qrml::Colour{255, 0, 20, 255}},
        {"rgb(1, 2, 3", qrml::Colour{1, 2, 3, 255}},
        {"rgba(1, 2, 3)", std::nullopt},
        {"rgb(1, 2, 3, 4)", std::nullopt},
        {"rgb 1, 2, 3", std::nullopt},
        {"RGB(1, 2, 3)", std::nullopt},
        {"WHITE", qrml::Colour{255, 255, 255, 255}},
        {"WhiteSmoke", qrml::Colour{245, 245, 245, 255}},
        {"grey", qrml::Colour{128, 128, 128, 255}},
        {"orange", qrml::Colour{255, 165, 0, 255}},
        {"transparent", qrml::Colour{0, 0, 0, 0}},
        {"cyan", std::nullopt},
        {"magenta", std::nullopt},
        {"", std::nullopt},
    };
    PropertyParserColorHack parser;
    for (const Case& c : cases) {
        // The number 42 is a marker: a refused text must leave the property exactly as it was, not
        // half written or reset.
        qrml::Property p = qrml::Property::number(42);
        bool ok = parser.ParseValue(p, c.text);
        EXPECT_EQ(ok, c.colour.has_value()) << c.text;
        if (c.colour) {
            EXPECT_EQ(p, qrml::Property::colour_value(*c.colour)) << c.text;
        } else {
            EXPECT_EQ(p, qrml::Property::number(42)) << "untouched: " << c.text;
        }
    }
}

TEST(ColorParser, InstalledParserReadsStyleSheets) {
    // Has to come before the declarations are parsed, since it puts this parser behind the style
    // sheet's colour properties.
    apply_color_hack();
    qrml::Declarations out;
    std::string error;
    ASSERT_TRUE(qrml::parse_declaration("background-color", "rgba(0, 0, 0, 50%)", out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].second, qrml::Property::colour_value({0, 0, 0, 127}));
    out.clear();
    EXPECT_TRUE(qrml::parse_declaration("color", "WhiteSmoke", out, error));
    EXPECT_FALSE(qrml::parse_declaration("color", "cyan", out, error));
}

TEST(LerpColor, Table) {
    struct Case {
        Color a, b;
        float t;
        Color out;
    };
    // The last row moves its channels in different directions: at a quarter of the way 0 towards
    // 200 gives 50, 200 towards 0 gives 150, and equal ends stay put.
    const Case cases[] = {
        {{10, 20, 30, 40}, {110, 120, 130, 140}, 0.0f, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, {110, 120, 130, 140}, 1.0f, {110, 120, 130, 140}},
        {{10, 20, 30, 40}, {110, 120, 130, 140}, 0.5f, {60, 70, 80, 90}},
        {{0, 200, 7, 255}, {200, 0, 7, 255}, 0.25f, {50, 150, 7, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(lerp_color(c.a, c.b, c.t), c.out) << c.t;
}

struct FixedClock : palimon::ClockSource {
    std::chrono::milliseconds since_start{0};
    // Counting from the program's own start makes the elapsed time exactly the chosen
    // milliseconds, whenever the test runs.
    std::chrono::steady_clock::time_point now() const override { return palimon::get_start() + since_start; }
};

TEST(PulseColor, FollowsTheRuntimeClock) {
    FixedClock clock;
    // The source is a pointer to a local, so it must be reset before this function returns. The
    // checks below do not leave early on failure, so the reset is reached.
    palimon::set_clock_source(&clock);
    const Color a{23, 214, 232, 255};
    const Color b{162, 239, 246, 255};
    struct Case {
        int ms;
        Color colour;
    };
    // With a period of 1000 the pulse starts at b, reaches a at 500 and is back at b at 1000. At
    // 250 it is halfway: red is (23 + 162) / 2 = 92.5, cut to 92.
    const Case cases[] = {{0, b}, {250, {92, 226, 239, 255}}, {500, a}, {1000, b}, {1500, a}};
    for (const Case& c : cases) {
        clock.since_start = std::chrono::milliseconds(c.ms);
        EXPECT_EQ(get_pulse_color(1000), c.colour) << c.ms;
    }
    palimon::set_clock_source(nullptr);
}

TEST(Hsv, ByteConversions) {
    struct Case {
        HsvColor hsv;
        RgbColor rgb;
    };
    // With no saturation the hue of 77 has no effect and the result is grey. Hue 43 is close to a
    // sixth of the byte circle, which is why red comes out as 254 and not 255.
    const Case to_rgb[] = {{{77, 0, 99}, {99, 99, 99}}, {{0, 255, 255}, {255, 0, 0}}, {{43, 255, 255}, {254, 255, 0}}};
    for (Case c : to_rgb) {
        RgbColor out;
        HsvToRgb(c.hsv, out);
        EXPECT_EQ(out, c.rgb) << int(c.hsv.h);
    }
    // Hue is a byte that wraps, so a colour just short of red on the blue side gets 235 rather
    // than a negative hue. Greys and black have no hue and report 0 for it and for saturation.
    const Case to_hsv[] = {{{0, 0, 0}, {0, 0, 0}},           {{0, 255, 255}, {255, 0, 0}},
                           {{85, 255, 255}, {0, 255, 0}},    {{171, 255, 255}, {0, 0, 255}},
                           {{235, 255, 255}, {255, 0, 128}}, {{0, 0, 40}, {40, 40, 40}}};
    for (Case c : to_hsv) {
        HsvColor out;
        RgbToHsv(c.rgb, out);
        EXPECT_EQ(out, c.hsv) << int(c.rgb.r) << "," << int(c.rgb.g) << "," << int(c.rgb.b);
    }
}

TEST(Hsv, FloatConversion) {
    struct Case {
        HsvColorF hsv;
        RgbColor rgb;
    };
    // Here hue is in degrees and the other two run from 0 to 1. Channels round to nearest, so 0.5
    // gives 127.5 and then 128, where the text parser gives 127. A hue of 360 is the same red as
    // 0.
    const Case cases[] = {{{0, 0, 0.5f}, {128, 128, 128}},
                          {{120, 1, 1}, {0, 255, 0}},
                          {{60, 1, 1}, {255, 255, 0}},
                          {{360, 1, 1}, {255, 0, 0}},
                          {{300, 0.5f, 1}, {255, 128, 255}}};
    for (const Case& c : cases) {
        RgbColor out;
        HsvFToRgb(c.hsv, out);
        EXPECT_EQ(out, c.rgb) << c.hsv.h;
    }
}

}  // namespace
}  // namespace vanticui
