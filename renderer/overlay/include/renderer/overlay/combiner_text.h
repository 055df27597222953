#pragma once
// The colour combiner of a draw call as readable formulas: each cycle computes (A - B) * C + D for colour and for
// alpha, each letter a selector field of the combine command that picks an input.
#include <cstdint>
#include <string>

namespace PRISMO {

struct ColorCombiner {
    // The colour inputs a selector can pick; value 20 is zero.
    enum class ColorInput : uint32_t {
        Combined,
        Texel0,
        Texel1,
        Primitive,
        Shade,
        Environment,
        KeyCenter,
        KeyScale,
        CombinedAlpha,
        Texel0Alpha,
        Texel1Alpha,
        PrimitiveAlpha,
        ShadeAlpha,
        EnvAlpha,
        LODFraction,
        PrimLODFraction,
        Noise,
        K4,
        K5,
        One,
        Zero,
    };
    // Selector positions of one formula.
    enum Position : uint32_t { A = 0, B = 1, C = 2, D = 3 };

    // The first and the second word of the combine command as the display list carries it.
    uint32_t L = 0;
    uint32_t H = 0;

    static ColorCombiner fromCombine(uint64_t combine) { return {uint32_t(combine), uint32_t(combine >> 32)}; }

    // Cycle 0 reads the fields of cycle 0, any other value those of cycle 1; a position past D gives zero.
    ColorInput decodeColorInput(uint32_t position, uint32_t cycle) const;
    // The raw selector values of one cycle's formula, A to D.
    void colorSelectors(uint32_t cycle, uint32_t out[4]) const;
    void alphaSelectors(uint32_t cycle, uint32_t out[4]) const;

    std::string colorInputText(ColorInput input) const;
    std::string cycleColorText(uint8_t cycle) const;
    std::string cycleAlphaText(uint8_t cycle) const;
};

}  // namespace PRISMO
