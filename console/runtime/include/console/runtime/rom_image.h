#pragma once
// Byte-order handling, digest and file reading of cartridge images, shared by the registry and its checks.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace vantic {

// 0 for 80 37 12 40 (big-endian), 1 for 40 12 37 80 (little-endian words), 2 for 37 80 40 12 (swapped
// half-words), 3 for anything else or fewer than 4 bytes.
int check_rom_start(std::span<const std::uint8_t> data);
// Moves byte k of every 4-byte group to position k XOR x; a trailing partial group is left alone.
void byteswap_data(std::span<std::uint8_t> data, int x);
// Pads to a multiple of 4 and brings the data into big-endian order; false for an unknown first word (the
// padding stays).
bool pad_and_normalize(std::vector<std::uint8_t>& data);
std::uint64_t rom_digest(std::span<const std::uint8_t> data);

enum class FileRead {
    ok,
    // The file does not exist.
    missing,
    // It exists but could not be opened or read completely.
    failed,
    // It is larger than the limit the caller gave; nothing was read.
    too_large,
};
// Reads a regular file whole; `out` is left empty unless the read succeeded.
FileRead read_rom_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out,
                       std::uint64_t max_size = UINT64_MAX);

// What a padded, normalised image is compared with a registered game: the select_rom codes 0, 3 and 5.
int classify_rom(std::span<const std::uint8_t> data, std::uint64_t rom_hash, std::string_view header_name);

}  // namespace vantic
