#pragma once
// Checks a cartridge image file the player picked before the runtime stores it: size, byte order, SHA-1, and
// for a wrong image whether it is another game or another version of this one.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "game/cartridge/cartridge_identity.h"

namespace qvc {

struct RomCheck {
    // 0 supported cartridge, 1 unreadable, 2 not a console image, 3 empty, 4 another game, 5 another version.
    std::int32_t status = 0;
    std::string sha1;
    std::string header_name;
    std::string game_code;
    // The image in native order, padded to a multiple of 4 (statuses 0, 4 and 5).
    std::vector<std::uint8_t> bytes;
};

inline constexpr std::uint64_t max_rom_file_size = 0x8000000;

RomCheck check_rom_file(const std::filesystem::path& file);
RomCheck check_rom_file(const std::filesystem::path& file, const CartridgeIdentity& identity);
// The checks after reading: `bytes` is the whole file.
RomCheck check_rom_bytes(std::vector<std::uint8_t> bytes, const CartridgeIdentity& identity);

std::string rom_check_message(const RomCheck& check);
std::string rom_check_message(const RomCheck& check, const CartridgeIdentity& identity);

// Brings the bytes into native order; false when fewer than 4096 bytes or an unknown first word.
bool normalize_rom_byte_order(std::vector<std::uint8_t>& bytes);

}  // namespace qvc
