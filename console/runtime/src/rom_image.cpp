/*
 * Loads ROM images, brings them to one byte order and tells whether they match an expected game. A
 * caller reads the file, normalises it with pad_and_normalize and then passes the data to
 * classify_rom, which does no reordering itself, so both its hash and its header name need the
 * normalised form. The functions keep no state between calls.
 */
#include "console/runtime/rom_image.h"

#include <xxhash.h>

#include <cstring>

#include "base/platform/files.h"

namespace vantic {

// Answers 0 for the target order, 1 for bytes reversed within each four-byte word, 2 for
// neighbouring bytes swapped and 3 for anything else, including data shorter than four bytes.
int check_rom_start(std::span<const std::uint8_t> data) {
    if (data.size() < 4) {
        return 3;
    }
    const std::uint8_t* b = data.data();
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) {
        return 0;
    }
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
        return 1;
    }
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
        return 2;
    }
    return 3;
}

// XOR with x picks the new place within a group, so x must lie in 0 to 3. With 3, 40 12 37 80
// becomes 80 37 12 40; with 1, 37 80 40 12 becomes the same. One to three bytes left over at the
// end stay untouched.
void byteswap_data(std::span<std::uint8_t> data, int x) {
    const std::size_t whole = data.size() & ~std::size_t{3};
    for (std::size_t i = 0; i < whole; i += 4) {
        std::uint8_t group[4];
        for (int k = 0; k < 4; ++k) {
            group[k ^ x] = data[i + k];
        }
        std::memcpy(&data[i], group, 4);
    }
}

bool pad_and_normalize(std::vector<std::uint8_t>& data) {
    // Rounds up to a multiple of four, 5 bytes becoming 8, so that byteswap_data covers the entire
    // image. The padding remains even when the function returns false.
    data.resize((data.size() + 3) & ~std::size_t{3}, 0);
    switch (check_rom_start(data)) {
        case 0:
            return true;
        case 1:
            byteswap_data(data, 3);
            return true;
        case 2:
            byteswap_data(data, 1);
            return true;
        default:
            return false;
    }
}

std::uint64_t rom_digest(std::span<const std::uint8_t> data) { return XXH3_64bits(data.data(), data.size()); }

FileRead read_rom_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::uint64_t max_size) {
    // Only a regular file is an image: a FIFO, device or folder under the name is reported, never waited on.
    switch (platform::read_regular_file(path, out, max_size).status) {
        case platform::FileReadStatus::ok:
            return FileRead::ok;
        case platform::FileReadStatus::missing:
            return FileRead::missing;
        case platform::FileReadStatus::too_large:
            out.clear();
            return FileRead::too_large;
        default:
            out.clear();
            return FileRead::failed;
    }
}

int classify_rom(std::span<const std::uint8_t> data, std::uint64_t rom_hash, std::string_view header_name) {
    // A rom_hash of 0 means that no hash is known, and skips the digest.
    if (rom_hash != 0 && rom_digest(data) == rom_hash) {
        return 0;
    }
    constexpr std::size_t header_name_offset = 0x20;
    // The size test guards the memcmp: a 20-character name needs at least 32 + 20 = 52 bytes. A
    // matching name with a different hash gives 5, anything else 3.
    const bool same_name = data.size() >= header_name_offset + header_name.size() &&
                           std::memcmp(data.data() + header_name_offset, header_name.data(), header_name.size()) == 0;
    return same_name ? 5 : 3;
}

}  // namespace vantic
