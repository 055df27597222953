/*
 * Turns the textual values of one manifest statement into numbers, colours, rectangles and
 * strings. The free functions parse a bare piece of text and report only success or failure; the
 * Reader methods look up a key, call them and add a message naming the key and the statement's
 * line. An absent optional key counts as success and leaves the output alone, so a caller puts its
 * default there before the call. Failures in Reader go through fail, which stores the message and
 * returns false.
 */
#include <algorithm>
#include <cstdlib>

#include "game/borders/manifest.h"

namespace qvcws {

bool isAssetKind(std::string_view word) {
    return std::find(AssetKinds.begin(), AssetKinds.end(), word) != AssetKinds.end();
}

bool isLayerOp(std::string_view word) { return std::find(LayerOps.begin(), LayerOps.end(), word) != LayerOps.end(); }

bool isAssetLayer(std::string_view op) { return op == "tile" || op == "edge" || op == "place" || op == "extend"; }

// Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is octal 8, and a minus sign is
// accepted. On failure out keeps its value.
bool parseNumber(const std::string& text, std::int64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // The whole text must be consumed, so 12x is refused instead of being read as 12.
    if (end != text.c_str() + text.size()) return false;
    out = value;
    return true;
}

// Takes RRGGBB or RRGGBBAA with an optional # and packs red into the lowest byte, the order
// texels.cpp also uses. #FF8000 becomes 0xFF0080FF, with alpha filled in as 255.
bool parseColor(const std::string& text, std::uint32_t& out) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 6 && digits.size() != 8) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    if (end != digits.c_str() + digits.size()) return false;
    const auto byte = [&](int shift) { return std::uint32_t((value >> shift) & 0xFF); };
    if (digits.size() == 6) {
        out = byte(16) | byte(8) << 8 | byte(0) << 16 | 0xFFu << 24;
    } else {
        // With eight digits the alpha is the last pair: 11223344 becomes 0x44332211.
        out = byte(24) | byte(16) << 8 | byte(8) << 16 | byte(0) << 24;
    }
    return true;
}

// Keeps empty pieces, so n separators give n + 1 pieces: "1,,2" yields "1", "" and "2", and empty
// text yields one empty piece. The exact piece count checked in rect depends on this.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string Reader::str(const std::string& key, const std::string& fallback) const {
    const auto it = statement_.values.find(key);
    return it == statement_.values.end() ? fallback : it->second;
}

bool Reader::has(const std::string& key) const { return statement_.values.count(key) != 0; }

// A literal number is tried first and a manifest constant second, so a constant whose name reads
// as a number is not reached.
bool Reader::num(const std::string& key, std::int64_t& out, bool required) const {
    const auto it = statement_.values.find(key);
    if (it == statement_.values.end()) return required ? fail("missing " + key + "=") : true;
    if (parseNumber(it->second, out)) return true;
    const auto constant = manifest_.constants.find(it->second);
    if (constant != manifest_.constants.end()) {
        out = std::int64_t(constant->second);
        return true;
    }
    return fail("bad number for " + key + ": " + it->second);
}

bool Reader::real(const std::string& key, double& out) const {
    const auto it = statement_.values.find(key);
    if (it == statement_.values.end()) return true;
    // A key present with no value means 0, whereas a missing key keeps the caller's default.
    if (it->second.empty()) {
        out = 0;
        return true;
    }
    char* end = nullptr;
    const double value = std::strtod(it->second.c_str(), &end);
    if (end != it->second.c_str() + it->second.size()) return fail("bad number for " + key);
    out = value;
    return true;
}

bool Reader::rect(const std::string& key, std::int32_t& x, std::int32_t& y, std::int32_t& w, std::int32_t& h) const {
    const auto it = statement_.values.find(key);
    if (it == statement_.values.end()) return true;
    const std::vector<std::string> pieces = split(it->second, ',');
    if (pieces.size() != 4) return fail(key + " needs x,y,w,h");
    // All four pieces are parsed into a local array first, so a bad one leaves x, y, w and h as
    // they were. Constant names are not looked up here.
    std::int64_t values[4];
    for (std::size_t i = 0; i < 4; i++) {
        if (!parseNumber(pieces[i], values[i])) return fail("bad " + key);
    }
    x = std::int32_t(values[0]);
    y = std::int32_t(values[1]);
    w = std::int32_t(values[2]);
    h = std::int32_t(values[3]);
    return true;
}

bool Reader::color(const std::string& key, std::uint32_t& out, bool required) const {
    const auto it = statement_.values.find(key);
    if (it == statement_.values.end()) return required ? fail("missing " + key + "=") : true;
    if (!parseColor(it->second, out)) return fail("bad color for " + key + ": " + it->second);
    return true;
}

// Returns false so that callers can write return fail(...). A later failure replaces the earlier
// message.
bool Reader::fail(const std::string& message) const {
    error_ = "line " + std::to_string(statement_.line) + ": " + message;
    return false;
}

}  // namespace qvcws
