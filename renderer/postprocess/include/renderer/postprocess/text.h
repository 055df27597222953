#pragma once
// Small text helpers shared by the preset and shader-source readers. White space and letters are those of the C
// locale whatever locale the process runs in, and bytes above 127 are neither.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PRISMO::SlangFX {

bool isSpace(char c);
bool isDigit(char c);
bool isAlpha(char c);

// `text` without leading and trailing white space.
std::string trim(std::string_view text);

// Equal when both have the same length and equal letters without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The parts of `text` between the separators; a trailing separator gives an empty last part.
std::vector<std::string> splitAt(std::string_view text, char separator);

// `text` with ASCII letters lower-cased.
std::string toLower(std::string_view text);

// Numbers as strtod and strtoull (base 10) read them; each counts only when the whole trimmed text is one. A
// float beyond the float range becomes an infinity; an unsigned number must be below 2^32.
bool parseFloat(std::string_view text, float& out);
bool parseUnsigned(std::string_view text, std::uint32_t& out);

}  // namespace PRISMO::SlangFX
