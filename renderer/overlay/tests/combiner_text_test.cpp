// Combiner formulas as text: the selector fields of both cycles, the position-dependent colour inputs and the
// alpha names, from combine words assembled field by field.
#include "renderer/overlay/combiner_text.h"

#include <gtest/gtest.h>

namespace PRISMO {
namespace {

// Fields of the combine command: [cycle] colour A, B, C, D then alpha A, B, C, D, as (word, shift).
struct Place {
    // True places the field in the combiner's H word, false in its L word.
    bool high;
    uint32_t shift;
};
// The values give cycle 0 colour A at bit 20 of L, B at bit 28 of H, C at bit 15 of L and D at bit
// 15 of H. Cycle 1 uses separate bits of the same two words.
constexpr Place kColor[2][4] = {{{false, 20}, {true, 28}, {false, 15}, {true, 15}},
                                {{false, 5}, {true, 24}, {false, 0}, {true, 6}}};
// Cycle 0 splits its alpha fields between both words, while cycle 1 keeps all four in H.
constexpr Place kAlpha[2][4] = {{{false, 12}, {true, 12}, {false, 9}, {true, 9}},
                                {{true, 21}, {true, 3}, {true, 18}, {true, 0}}};

// Selectors are ORed in without masking, so a value wider than its field would spill into a
// neighbour: colour A and B have four bits, colour C five, colour D and the alpha fields three.
// The ORs also rely on a new ColorCombiner starting with both words at zero.
ColorCombiner combiner(int cycle, const uint32_t color[4], const uint32_t alpha[4]) {
    ColorCombiner c;
    for (int p = 0; p < 4; p++) {
        (kColor[cycle][p].high ? c.H : c.L) |= color[p] << kColor[cycle][p].shift;
        (kAlpha[cycle][p].high ? c.H : c.L) |= alpha[p] << kAlpha[cycle][p].shift;
    }
    return c;
}

TEST(CombinerTextTest, ThePartsExamples) {
    const uint32_t color[4] = {1, 15, 4, 7};
    const uint32_t alpha[4] = {7, 7, 7, 4};
    // For cycle 0 the words come out as L = 0x127E00 and H = 0xF003F800. Cycle 1 puts the same
    // selectors on other bits and must still read back as the same text.
    for (int cycle = 0; cycle < 2; cycle++) {
        const ColorCombiner c = combiner(cycle, color, alpha);
        EXPECT_EQ(c.cycleColorText(uint8_t(cycle)), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)");
        EXPECT_EQ(c.cycleAlphaText(uint8_t(cycle)), "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_SHADE(4)");
    }
}

TEST(CombinerTextTest, ColourInputsByPosition) {
    // One number names different inputs by position: 7 is noise in A, K4 in B, combined alpha in C
    // and zero in D. The number in parentheses is the raw selector, which keeps the many selectors
    // that read as zero apart.
    const struct {
        uint32_t a, b, c, d;
        const char* text;
    } cases[] = {
        {6, 6, 15, 6, "(C_ONE(6) - C_KEY_CENTER(6)) * C_K5(15) + C_ONE(6)"},
        {7, 7, 6, 7, "(C_NOISE(7) - C_K4(7)) * C_KEY_SCALE(6) + C_ZERO(7)"},
        {8, 8, 7, 0, "(C_ZERO(8) - C_ZERO(8)) * C_COMBINED_ALPHA(7) + C_COMBINED(0)"},
        {15, 15, 16, 5, "(C_ZERO(15) - C_ZERO(15)) * C_ZERO(16) + C_ENVIRONMENT(5)"},
        {3, 2, 31, 4, "(C_PRIMITIVE(3) - C_TEXEL1(2)) * C_ZERO(31) + C_SHADE(4)"},
        {0, 5, 8, 1, "(C_COMBINED(0) - C_ENVIRONMENT(5)) * C_TEXEL0_ALPHA(8) + C_TEXEL0(1)"},
        {0, 0, 12, 0, "(C_COMBINED(0) - C_COMBINED(0)) * C_ENV_ALPHA(12) + C_COMBINED(0)"},
        {0, 0, 14, 0, "(C_COMBINED(0) - C_COMBINED(0)) * C_PRIM_LOD_FRAC(14) + C_COMBINED(0)"},
    };
    const uint32_t alpha[4] = {};
    for (const auto& c : cases) {
        const uint32_t color[4] = {c.a, c.b, c.c, c.d};
        EXPECT_EQ(combiner(0, color, alpha).cycleColorText(0), c.text);
        EXPECT_EQ(combiner(1, color, alpha).cycleColorText(1), c.text);
    }
}

TEST(CombinerTextTest, AlphaMultiplierHasItsOwnNames) {
    const uint32_t color[4] = {};
    const uint32_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(combiner(0, color, zeros).cycleAlphaText(0),
              "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)");
    // In the multiplier position 0 means the LOD fraction and 6 the primitive LOD fraction, where
    // the other three positions read combined and one.
    const uint32_t sixes[4] = {6, 6, 6, 6};
    EXPECT_EQ(combiner(1, color, sixes).cycleAlphaText(1), "(A_ONE(6) - A_ONE(6)) * A_PRIM_LOD_FRAC(6) + A_ONE(6)");
}

TEST(CombinerTextTest, EveryNonZeroCycleReadsCycleOneAndCyclesKeepApart) {
    const uint32_t first[4] = {1, 2, 3, 4}, second[4] = {5, 3, 9, 2};
    const uint32_t alpha[4] = {1, 2, 3, 4};
    ColorCombiner both = combiner(0, first, alpha);
    const ColorCombiner other = combiner(1, second, alpha);
    // The two cycles share no bits, so ORing the words keeps both sets of selectors intact.
    both.L |= other.L;
    both.H |= other.H;
    EXPECT_EQ(both.cycleColorText(0), "(C_TEXEL0(1) - C_TEXEL1(2)) * C_PRIMITIVE(3) + C_SHADE(4)");
    EXPECT_EQ(both.cycleColorText(1), "(C_ENVIRONMENT(5) - C_PRIMITIVE(3)) * C_TEXEL1_ALPHA(9) + C_TEXEL1(2)");
    EXPECT_EQ(both.cycleColorText(255), both.cycleColorText(1));
    EXPECT_EQ(both.cycleAlphaText(255), both.cycleAlphaText(1));
}

TEST(CombinerTextTest, InputNamesAndDecoding) {
    const ColorCombiner c;
    EXPECT_EQ(c.colorInputText(ColorCombiner::ColorInput::Zero), "C_ZERO");
    EXPECT_EQ(c.colorInputText(ColorCombiner::ColorInput::Combined), "C_COMBINED");
    // 21 matches no enumerator, which must give the fallback name.
    EXPECT_EQ(c.colorInputText(ColorCombiner::ColorInput(21)), "C_UNKNOWN");
    const uint32_t color[4] = {6, 7, 13, 6};
    const uint32_t alpha[4] = {};
    const ColorCombiner d = combiner(1, color, alpha);
    EXPECT_EQ(d.decodeColorInput(ColorCombiner::A, 1), ColorCombiner::ColorInput::One);
    EXPECT_EQ(d.decodeColorInput(ColorCombiner::B, 1), ColorCombiner::ColorInput::K4);
    EXPECT_EQ(d.decodeColorInput(ColorCombiner::C, 1), ColorCombiner::ColorInput::LODFraction);
    EXPECT_EQ(d.decodeColorInput(ColorCombiner::D, 1), ColorCombiner::ColorInput::One);
    // Position 4 lies past D and decodes as Zero.
    EXPECT_EQ(d.decodeColorInput(4, 1), ColorCombiner::ColorInput::Zero);
    // Only cycle 1 was filled, so cycle 0 still holds selector 0, which is Combined in position A.
    EXPECT_EQ(d.decodeColorInput(ColorCombiner::A, 0), ColorCombiner::ColorInput::Combined);
}

}  // namespace
}  // namespace PRISMO
