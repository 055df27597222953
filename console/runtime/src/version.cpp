/*
 * Parses "major.minor.patch" with an optional suffix into a Version and turns it back into text,
 * refusing anything incomplete or out of range.
 */
#include "console/runtime/version.h"

#include <cstddef>
#include <utility>

namespace vantic {

namespace {

constexpr std::int32_t max_component = 65535;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits text[begin, end): at least one, digits only, value within range.
bool parse_component(std::string_view text, std::int32_t& out) {
    if (text.empty()) {
        return false;
    }
    std::int32_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit, so `value` never passes 655359 and a long run of digits cannot
        // overflow it.
        if (value > max_component) {
            return false;
        }
    }
    out = value;
    return true;
}

}  // namespace

// `out` is written only on success. "1.2" and "1.2.3x" are refused; "1.2.3-rc1" gives 1, 2, 3 and
// the suffix "-rc1".
bool Version::from_string(std::string_view text, Version& out) {
    if (text.empty()) {
        return false;
    }
    const std::size_t first_dot = text.find('.');
    if (first_dot == std::string_view::npos || first_dot + 1 == text.size()) {
        return false;
    }
    const std::size_t second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) {
        return false;
    }
    Version parsed;
    if (!parse_component(text.substr(0, first_dot), parsed.major) ||
        !parse_component(text.substr(first_dot + 1, second_dot - first_dot - 1), parsed.minor)) {
        return false;
    }
    std::size_t patch_end = second_dot + 1;
    while (patch_end < text.size() && is_digit(text[patch_end])) {
        ++patch_end;
    }
    // With no digit after the second dot, as in "1.2.-a", the part is empty and refused.
    if (!parse_component(text.substr(second_dot + 1, patch_end - second_dot - 1), parsed.patch)) {
        return false;
    }
    if (patch_end < text.size()) {
        if (text[patch_end] != '-' && text[patch_end] != '+') {
            return false;
        }
        // The suffix keeps its leading '-' or '+', so to_string can append it unchanged.
        parsed.suffix = std::string(text.substr(patch_end));
    }
    out = std::move(parsed);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

}  // namespace vantic
