/*
 * Decodes the colour combiner's two packed words into selectors, named inputs and a readable
 * formula per cycle. Field tables say where each selector sits, read extracts it, and mapSelector
 * resolves colour values whose meaning depends on the position. Alpha selectors skip that step and
 * index their name tables directly. Nothing is cached, so each call reads the words afresh.
 */
#include "renderer/overlay/combiner_text.h"

#include <array>

namespace PRISMO {
namespace {

using Input = ColorCombiner::ColorInput;

// Indexed by the numeric value of ColorInput, so the order here must follow that enum.
constexpr std::array<const char*, 21> kColorInputNames = {
    "C_COMBINED",    "C_TEXEL0",    "C_TEXEL1",         "C_PRIMITIVE",     "C_SHADE",        "C_ENVIRONMENT",
    "C_KEY_CENTER",  "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA",  "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA",
    "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION",   "C_PRIM_LOD_FRAC", "C_NOISE",        "C_K4",
    "C_K5",          "C_ONE",       "C_ZERO",
};

// Alpha selectors name their input by raw value; the multiplier has its own column.
constexpr std::array<const char*, 8> kAlphaNames = {"A_COMBINED", "A_TEXEL0",      "A_TEXEL1", "A_PRIMITIVE",
                                                    "A_SHADE",    "A_ENVIRONMENT", "A_ONE",    "A_ZERO"};
// Differs from kAlphaNames only at 0 and 6, where the multiplier reads the two LOD fractions.
constexpr std::array<const char*, 8> kAlphaMultiplierNames = {
    "A_LOD_FRACTION", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};

// Selector values 6 and up name a different input at each position; values past a field's width never occur.
constexpr std::array<Input, 10> kHighA = {Input::One,  Input::Noise, Input::Zero, Input::Zero, Input::Zero,
                                          Input::Zero, Input::Zero,  Input::Zero, Input::Zero, Input::Zero};
// Entry 0 stands for selector 6, so ten entries reach 15, the largest value of a four-bit field.
constexpr std::array<Input, 10> kHighB = {Input::KeyCenter, Input::K4,   Input::Zero, Input::Zero, Input::Zero,
                                          Input::Zero,      Input::Zero, Input::Zero, Input::Zero, Input::Zero};
constexpr std::array<Input, 10> kHighC = {
    Input::KeyScale,   Input::CombinedAlpha, Input::Texel0Alpha, Input::Texel1Alpha,     Input::PrimitiveAlpha,
    Input::ShadeAlpha, Input::EnvAlpha,      Input::LODFraction, Input::PrimLODFraction, Input::K5};
// The D field has three bits, which leaves only selectors 6 and 7 to map.
constexpr std::array<Input, 2> kHighD = {Input::One, Input::Zero};

// Bit position and width of a field in one of the two words.
struct Field {
    // True reads the word H, false reads L.
    bool high;
    uint32_t shift;
    uint32_t bits;
};

// [cycle][position] for colour and alpha.
constexpr Field kColorFields[2][4] = {
    {{false, 20, 4}, {true, 28, 4}, {false, 15, 5}, {true, 15, 3}},
    {{false, 5, 4}, {true, 24, 4}, {false, 0, 5}, {true, 6, 3}},
};
constexpr Field kAlphaFields[2][4] = {
    {{false, 12, 3}, {true, 12, 3}, {false, 9, 3}, {true, 9, 3}},
    {{true, 21, 3}, {true, 3, 3}, {true, 18, 3}, {true, 0, 3}},
};

// Shifts the field down and masks it to its width: colour C of cycle 0 with L = 0x38000 gives (L
// >> 15) & 31 = 7.
uint32_t read(const ColorCombiner& combiner, const Field& field) {
    const uint32_t word = field.high ? combiner.H : combiner.L;
    return (word >> field.shift) & ((1u << field.bits) - 1u);
}

// Any cycle other than 0 reads the second row, so the field tables are never indexed past their
// end.
uint32_t cycleIndex(uint32_t cycle) { return cycle == 0 ? 0 : 1; }

Input mapSelector(uint32_t position, uint32_t value) {
    // Values 0 to 5 mean the same input at each position and are cast directly, which ties them to
    // the enum's first six values.
    if (value < 6) return Input(value);
    switch (position) {
        case ColorCombiner::A:
            return kHighA[value - 6];
        case ColorCombiner::B:
            return kHighB[value - 6];
        case ColorCombiner::C:
            // C is five bits wide and can reach 31, while kHighC ends at selector 15; the test
            // keeps 16 and up from reading past it.
            return value < 16 ? kHighC[value - 6] : Input::Zero;
        default:
            return kHighD[value - 6];
    }
}

// Keeps the raw selector beside each name, as several selectors can share one name. Alpha
// selectors 1, 7, 4, 7 give (A_TEXEL0(1) - A_ZERO(7)) * A_SHADE(4) + A_ZERO(7).
std::string formula(const std::string names[4], const uint32_t values[4]) {
    return "(" + names[0] + "(" + std::to_string(values[0]) + ") - " + names[1] + "(" + std::to_string(values[1]) +
           ")) * " + names[2] + "(" + std::to_string(values[2]) + ") + " + names[3] + "(" + std::to_string(values[3]) +
           ")";
}

}  // namespace

void ColorCombiner::colorSelectors(uint32_t cycle, uint32_t out[4]) const {
    for (uint32_t p = 0; p < 4; p++) out[p] = read(*this, kColorFields[cycleIndex(cycle)][p]);
}

void ColorCombiner::alphaSelectors(uint32_t cycle, uint32_t out[4]) const {
    for (uint32_t p = 0; p < 4; p++) out[p] = read(*this, kAlphaFields[cycleIndex(cycle)][p]);
}

ColorCombiner::ColorInput ColorCombiner::decodeColorInput(uint32_t position, uint32_t cycle) const {
    // The field tables have no row entry beyond D, so a larger position must return before the
    // lookup.
    if (position > D) return Input::Zero;
    return mapSelector(position, read(*this, kColorFields[cycleIndex(cycle)][position]));
}

std::string ColorCombiner::colorInputText(ColorInput input) const {
    const uint32_t index = uint32_t(input);
    return index < kColorInputNames.size() ? kColorInputNames[index] : "C_UNKNOWN";
}

std::string ColorCombiner::cycleColorText(uint8_t cycle) const {
    uint32_t values[4];
    colorSelectors(cycle, values);
    std::string names[4];
    for (uint32_t p = 0; p < 4; p++) names[p] = colorInputText(mapSelector(p, values[p]));
    return formula(names, values);
}

std::string ColorCombiner::cycleAlphaText(uint8_t cycle) const {
    uint32_t values[4];
    alphaSelectors(cycle, values);
    std::string names[4];
    // Three-bit fields keep each value within the eight names.
    for (uint32_t p = 0; p < 4; p++) names[p] = (p == C ? kAlphaMultiplierNames : kAlphaNames)[values[p]];
    return formula(names, values);
}

}  // namespace PRISMO
