// Small string helpers shared by the readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrml {

// Cuts text into pieces and converts letter case and UTF-8. trim, split and split_words return
// views into the text they are given, which must outlive them, while lower returns a string of its
// own. next_codepoint and append_utf8 convert in opposite directions between bytes and code
// points.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Empty pieces are kept, so "a,,b" gives three and "a," gives two, but empty text gives none.
inline std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    if (s.empty()) return out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        // The loop runs one step past the end so that the last piece is closed as well.
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Splits at white space, keeping parenthesised groups such as rgba(1, 2, 3, 0.5) whole.
inline std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        if (i >= s.size()) break;
        size_t start = i;
        int depth = 0;
        // White space ends a word only outside parentheses.
        while (i < s.size() && (depth > 0 || !is_space(s[i]))) {
            if (s[i] == '(') ++depth;
            if (s[i] == ')') --depth;
            ++i;
        }
        out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Works byte by byte; the unsigned parameter keeps tolower defined for bytes from 0x80 up.
inline std::string lower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// Decodes one UTF-8 sequence at i, advancing i; invalid bytes give U+FFFD.
inline uint32_t next_codepoint(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    // The lead byte tells how many bytes follow; -1 marks a continuation byte standing alone.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // Keeps the payload bits of the lead byte. For C3 A9, extra is 1, C3 & 1F is 3, and 3 << 6 |
    // 29 gives E9.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so the next call starts on it.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

inline void append_utf8(std::string& out, uint32_t cp) {
    // Surrogates and values above the Unicode range have no UTF-8 form and are written as the
    // replacement character.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace qrml
