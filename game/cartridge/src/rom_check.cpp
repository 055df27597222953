/*
 * Decides whether a picked file is the supported cartridge image and words the answer for the
 * player. Reading problems and empty files are settled first; the remaining bytes are brought into
 * native order, hashed and compared with the configured identity. Header fields only serve to tell
 * another version from another game when the digest does not match. The status chosen on the way
 * selects the message.
 */
#include "game/cartridge/rom_check.h"

#include "console/runtime/rom_image.h"
#include "game/cartridge/sha1.h"

namespace qvc {

namespace {

constexpr std::size_t min_rom_size = 4096;

// Needs at least 0x34 bytes, which the minimum size ensures. The field is 20 bytes long; only
// padding at its end is removed, so spaces inside the name stay.
std::string header_name_of(const std::vector<std::uint8_t>& bytes) {
    std::string name(bytes.begin() + 0x20, bytes.begin() + 0x34);
    while (!name.empty() && (name.back() == '\0' || name.back() == ' ')) {
        name.pop_back();
    }
    return name;
}

// The build was configured without the supported image's digests, so no image can match: say so, and how to give
// them, rather than calling a good dump the wrong version.
std::string no_identity_message(const RomCheck& check) {
    return "This looks like Quorvan Vornix Trevalle (game code " + check.game_code +
           "), but this build of the program has no supported-cartridge identity, so it accepts no image.\n\nTo "
           "configure one, build the program with the SHA-1 and XXH3-64 of a good North American (NQVE) dump: cmake "
           "-S . -B build -DQVC_CART_SHA1=<40 hex digits> -DQVC_CART_XXH3=<16 hex digits> (see the README).\n\nYour "
           "file's SHA1: " +
           check.sha1;
}

}  // namespace

bool normalize_rom_byte_order(std::vector<std::uint8_t>& bytes) {
    // Tested before padding, so a file of 4095 bytes is refused although padding would bring it to
    // 4096.
    if (bytes.size() < min_rom_size) {
        return false;
    }
    return vantic::pad_and_normalize(bytes);
}

RomCheck check_rom_bytes(std::vector<std::uint8_t> bytes, const CartridgeIdentity& identity) {
    RomCheck check;
    if (!normalize_rom_byte_order(bytes)) {
        check.status = 2;
        return check;
    }
    // The fields below are read from the normalised bytes, so the same dump gives one digest and
    // one header in whichever byte order it was saved.
    check.bytes = std::move(bytes);
    check.header_name = header_name_of(check.bytes);
    check.game_code.assign(check.bytes.begin() + 0x3B, check.bytes.begin() + 0x3F);
    check.sha1 = sha1_hex(check.bytes);
    // Without a configured digest no image can reach status 0; the right game then falls through
    // to status 5, whose message explains this.
    if (!identity.sha1.empty() && check.sha1 == identity.sha1) {
        check.status = 0;
    } else if (check.header_name.find("VORNIX") != std::string::npos && check.game_code.substr(1, 2) == "QV") {
        // Only the middle two letters of the code are compared, so NQVE and a code with another
        // last letter such as NQVJ both count as this game. The name must match as well.
        check.status = 5;
    } else {
        check.status = 4;
    }
    return check;
}

RomCheck check_rom_file(const std::filesystem::path& file, const CartridgeIdentity& identity) {
    RomCheck check;
    // Only a regular file is read: a folder, FIFO or device (such as /dev/zero) cannot be opened as an image.
    std::vector<std::uint8_t> bytes;
    // The limit of 0x8000000 bytes is 128 MiB. A larger file is called no console image rather
    // than unreadable, since opening it was not the problem.
    switch (vantic::read_rom_file(file, bytes, max_rom_file_size)) {
        case vantic::FileRead::ok:
            break;
        case vantic::FileRead::too_large:
            check.status = 2;
            return check;
        case vantic::FileRead::missing:
        case vantic::FileRead::failed:
            check.status = 1;
            return check;
    }
    // Caught here because the byte check would report it as too short, status 2, and lose the hint
    // about a failed copy.
    if (bytes.empty()) {
        check.status = 3;
        return check;
    }
    return check_rom_bytes(std::move(bytes), identity);
}

RomCheck check_rom_file(const std::filesystem::path& file) { return check_rom_file(file, supported_cartridge()); }

std::string rom_check_message(const RomCheck& check, const CartridgeIdentity& identity) {
    switch (check.status) {
        case 0:
            return "ROM verified: Quorvan Vornix Trevalle (USA).";
        case 1:
            return "That file couldn't be opened. Please check that it exists and isn't in use by another program.";
        case 2:
            return "That file doesn't look like a Nintendo 64 ROM.\n\nPlease select an uncompressed .z64, .v64 or "
                   ".n64 dump (not a .zip/.7z archive).";
        case 3:
            return "That file is empty (0 bytes), so it isn't a ROM.\n\nThe copy or download probably failed. Please "
                   "dump or copy your ROM again and select the new file.";
        case 4: {
            std::string text = "That ROM isn't Quorvan Vornix Trevalle";
            // A blank header name leaves the remark out instead of showing empty quotes.
            if (!check.header_name.empty()) {
                text += " (it reports itself as \"" + check.header_name + "\")";
            }
            return text + ".\n\nPlease select your own dump of Quorvan Vornix Trevalle for the N64 (USA).";
        }
        case 5:
            // Without a full identity there is no expected digest to show, so the player is told
            // about the build instead.
            if (!identity.known()) {
                return no_identity_message(check);
            }
            return "This is Quorvan Vornix Trevalle, but not the supported version (game code " + check.game_code +
                   ").\n\nOnly the North American (USA, NQVE) cartridge is supported right now. Japanese/European "
                   "versions, hacks, translations and bad dumps are not.\n\nExpected SHA1: " +
                   identity.sha1 + "\nYour file:     " + check.sha1;
        default:
            return "Unknown error.";
    }
}

std::string rom_check_message(const RomCheck& check) { return rom_check_message(check, supported_cartridge()); }

}  // namespace qvc
