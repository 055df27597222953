/*
 * Writes the install's message as a UTF-16LE text file and decides which paths it must not go to.
 * The message is decoded from UTF-8 into UTF-16 units, turned into bytes with a byte-order mark
 * and handed over for replacement in one step. The refusal check is separate and is not made by
 * the writer, so a caller has to ask it first.
 */
#include <system_error>

#include "base/platform/files.h"
#include "game/cartridge/cli_modes.h"

namespace qvc {

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = byte(i);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and leave the length at 0,
        // which marks them invalid. The minimum is the smallest code that needs this many bytes.
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        }
        // The length is compared with the text's end before the loop reads on, so a sequence cut
        // off at the end is invalid rather than read past the end.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const std::uint8_t next = byte(i + k);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // Rejects overlong forms, such as E0 80 80 for code 0, and surrogates, such as ED A0 80
        // for 0xD800.
        valid = valid && code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            // Skip the lead byte only, so the following bytes are read afresh.
            result.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
            // give 0xDE00.
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return result;
}

bool write_result_file(const std::filesystem::path& file, std::string_view message, int* error) {
    std::u16string units = utf8_to_utf16(message);
    units += u"\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : units) {
        // The low byte goes first to match the mark: the carriage return becomes 0D 00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    const int failure = platform::replace_file(file, bytes);
    if (error != nullptr) {
        *error = failure;
    }
    return failure == 0;
}

namespace {

// Names compared as the system resolves them, also when the file does not exist yet.
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec_a;
    std::error_code ec_b;
    const std::filesystem::path resolved_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ec_a);
    const std::filesystem::path resolved_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b), ec_b);
    return !ec_a && !ec_b && resolved_a == resolved_b;
}

}  // namespace

std::string result_file_refusal(const std::filesystem::path& file, const std::filesystem::path& image,
                                const std::filesystem::path& stored) {
    if (platform::same_file(file, image) || same_name(file, image)) {
        return "it is the ROM file being installed";
    }
    if (platform::same_file(file, stored) || same_name(file, stored)) {
        return "it is the game's stored copy of the ROM";
    }
    return {};
}

}  // namespace qvc
