/*
 * Turns a binding's type and id into the short text shown for it. InputField::to_string picks a
 * formatter by input type: keys go through a table built once at start-up, buttons and axes
 * through arrays indexed by id. Ids without a symbol fall back to text with a number in it, so an
 * empty string comes only from an unbound field.
 */
#include <string>
#include <unordered_map>

#include "game/input/input_field.h"

namespace vantic {
namespace {

// Encodes one code point as one to four UTF-8 bytes: a lead byte with the top bits, then six bits
// in each following byte. U+FF21 takes the three-byte branch and gives EF BC A1.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// The prompt font draws these code points as key caps.
const std::unordered_map<int32_t, std::string> scancode_codepoints = [] {
    std::unordered_map<int32_t, std::string> map;
    map.max_load_factor(1.0f);
    // Scancodes and full-width letters run in the same order, so an offset is enough: 29 gives
    // U+FF21 + 25 = U+FF3A.
    for (int32_t s = 4; s <= 29; s++) map[s] = utf8(U'\uFF21' + (s - 4));
    for (int32_t s = 30; s <= 38; s++) map[s] = utf8(U'\uFF11' + (s - 30));
    // Zero follows nine in the scancodes but precedes one in Unicode, so it cannot join the loop
    // above.
    map[39] = utf8(U'\uFF10');
    for (int32_t s = 58; s <= 69; s++) map[s] = utf8(U'\u2460' + (s - 58));
    const std::pair<int32_t, char32_t> others[] = {
        {40, U'\u242E'}, {41, U'\u242F'}, {42, U'\u242D'}, {43, U'\u242B'}, {44, U'\u243A'},
        {57, U'\u242C'}, {70, U'\u2430'}, {71, U'\u2431'}, {72, U'\u2432'}, {73, U'\u2434'},
        {74, U'\u2435'}, {75, U'\u2436'}, {76, U'\u2437'}, {77, U'\u2438'}, {78, U'\u2439'},
        {79, U'\u23F5'}, {80, U'\u23F4'}, {81, U'\u23F7'}, {82, U'\u23F6'}, {83, U'\u2433'},
    };
    for (auto [scancode, cp] : others) map[scancode] = utf8(cp);
    map[225] = "L" + utf8(U'\u2429');
    map[229] = "R" + utf8(U'\u2429');
    return map;
}();

}  // namespace

std::string keyboard_input_to_string(int32_t scancode) {
    auto it = scancode_codepoints.find(scancode);
    return it != scancode_codepoints.end() ? it->second : std::to_string(scancode);
}

std::string controller_button_to_string(int32_t button) {
    static constexpr char32_t symbols[] = {
        U'\u21A7', U'\u21A6', U'\u21A4', U'\u21A5', U'\u21FA', U'\u21F9', U'\u21FB', U'\u21BA',
        U'\u21BB', U'\u2198', U'\u2199', U'\u219F', U'\u21A1', U'\u219E', U'\u21A0',
    };
    // Ids 0 to 14 have a symbol here. The lower bound keeps negative ids out of the array, so -1
    // ends as "Button -1".
    if (button >= 0 && button < int32_t(std::size(symbols))) {
        return utf8(symbols[button]);
    }
    if (button == 20) {
        return utf8(U'\u21E7');
    }
    return "Button " + std::to_string(button);
}

std::string controller_axis_to_string(int32_t axis) {
    static constexpr char32_t positive[] = {U'\u21C0', U'\u21C2', U'\u21C1', U'\u21C3', U'\u2196', U'\u2197'};
    static constexpr char32_t negative[] = {U'\u21BC', U'\u21BE', U'\u21BD', U'\u21BF', U'\u21DC', U'\u21DD'};
    // Widened to 64 bits before negating, since the lowest int32_t has no positive counterpart.
    int64_t magnitude = axis < 0 ? -int64_t(axis) : int64_t(axis);
    if (magnitude >= 1 && magnitude <= 6) {
        return utf8(axis > 0 ? positive[magnitude - 1] : negative[magnitude - 1]);
    }
    if (magnitude == 0) {
        // Id 0 names no axis; it takes the negative branch of the generic text.
        return "Axis -1-";
    }
    // An id is the axis number plus one, signed by direction: 7 reads "Axis 6+" and -9 reads "Axis
    // 8-".
    return "Axis " + std::to_string(magnitude - 1) + (axis > 0 ? "+" : "-");
}

std::string InputField::to_string() const {
    switch (input_type) {
        case kInputTypeNone:
            return {};
        case kInputTypeKeyboard:
            return keyboard_input_to_string(input_id);
        case kInputTypeControllerButton:
            return controller_button_to_string(input_id);
        case kInputTypeControllerAxis:
            return controller_axis_to_string(input_id);
        default:
            return std::to_string(input_type) + "," + std::to_string(input_id);
    }
}

}  // namespace vantic
