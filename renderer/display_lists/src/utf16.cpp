/*
 * Converts UTF-8 to UTF-16 in one strict pass and throws at the first malformed sequence, so no
 * partial result is returned. Each lead byte sets the sequence's length and the range its second
 * byte must lie in.
 */
#include "renderer/display_lists/utf16.h"

#include <cerrno>

namespace PRISMO::win32 {
namespace {

[[noreturn]] void invalid() {
    throw Utf8ConversionException("Invalid UTF-8 sequence found in input string.", EILSEQ, 0);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    if (text.empty()) return out;
    if (text.size() > 0x7FFFFFFFu)
        throw std::overflow_error("Input string too long: size_t-length doesn't fit into int.");
    // This is enough room: a sequence never yields more units than it has bytes, and four bytes
    // make two units.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            out.push_back(char16_t(b));
            i++;
            continue;
        }
        uint32_t length, cp, low = 0x80, high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they are rejected.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, cp = b & 0x0F;
            // Second-byte ranges exclude overlong forms (E0) and surrogates (ED).
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, cp = b & 0x07;
            if (b == 0xF0) low = 0x90;
            // Keeps the code point at or below U+10FFFF.
            if (b == 0xF4) high = 0x8F;
        } else {
            invalid();
        }
        // Checked before the continuation bytes are read.
        if (n - i < length) invalid();
        for (uint32_t k = 1; k < length; k++) {
            const uint8_t c = s[i + k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) invalid();
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which becomes D83D DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += length;
    }
    return out;
}

}  // namespace PRISMO::win32
