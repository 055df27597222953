#pragma once
// Version numbers of the program and of mods: "major.minor.patch" with an optional "-" or "+" suffix.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantic {

struct Version {
    std::int32_t major = -1;
    std::int32_t minor = -1;
    std::int32_t patch = -1;
    std::string suffix;

    // True and `out` overwritten when `text` is a valid version; false and `out` untouched otherwise.
    static bool from_string(std::string_view text, Version& out);
    std::string to_string() const;

    // The suffix takes no part in ordering, so equality follows the numbers too.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b) {
        if (auto c = a.major <=> b.major; c != 0) return c;
        if (auto c = a.minor <=> b.minor; c != 0) return c;
        return a.patch <=> b.patch;
    }
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace vantic
