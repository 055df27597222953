/*
 * Text helpers shared by the preset and shader parsers. Character tests and case folding cover
 * ASCII only and do not depend on the locale. The number parsers trim first, then require the
 * whole remaining text to be used, so "1.5x" is refused; on failure they return false and leave
 * `out` unchanged. Functions that return text hand back new strings, so results do not depend on
 * the input's lifetime.
 */
#include "renderer/postprocess/text.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <limits>

namespace PRISMO::SlangFX {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

namespace {

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Out-of-range doubles saturate to an infinity rather than being narrowed.
float narrow(double value) {
    // 1e39 becomes infinity here. A NaN fails both comparisons and is passed on as a float NaN.
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return float(value);
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    }
    return true;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerChar(c);
    return out;
}

bool parseFloat(std::string_view text, float& out) {
    // The copy also supplies the terminating NUL that strtod needs and a string_view does not
    // promise.
    const std::string number = trim(text);
    if (number.empty()) return false;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) return false;  // also stops at a NUL inside the text
    out = narrow(value);
    return true;
}

bool parseUnsigned(std::string_view text, std::uint32_t& out) {
    const std::string number = trim(text);
    if (number.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older ERANGE would otherwise make
    // a good number fail.
    errno = 0;
    const unsigned long long value = std::strtoull(number.c_str(), &end, 10);
    // The range test also catches "-1", which strtoull returns as the largest 64-bit value without
    // an error.
    if (end != number.c_str() + number.size() || errno == ERANGE || value > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    out = std::uint32_t(value);
    return true;
}

// Unlike splitList, this keeps empty parts and does not trim: "a,,b" at ',' gives a, an empty part
// and b. Empty text gives one empty part, so the result always has at least one element.
std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.emplace_back(text.substr(start));
    return parts;
}

}  // namespace PRISMO::SlangFX
