/*
 * Loads a cartridge image whole into memory, brings it to the byte order that starts 80 37 12 40,
 * and identifies it by digest or header name. The first four bytes decide which swap
 * pad_and_normalize applies. The digest covers every byte, so a hash matches only when it was
 * taken over the same order and padding.
 */
#include "vantic/rom_image.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

namespace vantic {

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

// Each byte moves to its index XOR x within its group of four: x = 3 turns 40 12 37 80 into 80 37
// 12 40, and x = 1 does the same for 37 80 40 12. Up to three leftover bytes stay untouched.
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
    // Rounds up to whole groups, so 5 bytes become 8; the padding stays even when false is
    // returned.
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

// Leaves out empty on any result but ok; an empty file gives ok with no bytes.
FileRead read_rom_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out) {
    out.clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return errno == ENOENT ? FileRead::missing : FileRead::failed;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return FileRead::failed;
    }
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return FileRead::failed;
    }
    // A directory opens on some systems and reports a nonsense size; it is no image either way.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return FileRead::failed;
    }
    try {
        out.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        return FileRead::failed;
    }
    if (std::fread(out.data(), 1, out.size(), file.get()) != out.size()) {
        out.clear();
        return FileRead::failed;
    }
    return FileRead::ok;
}

// A rom_hash of 0 skips the digest check. The name check needs the whole name in range: 8
// characters take at least 0x28 bytes.
int classify_rom(std::span<const std::uint8_t> data, std::uint64_t rom_hash, std::string_view header_name) {
    if (rom_hash != 0 && rom_digest(data) == rom_hash) {
        return 0;
    }
    constexpr std::size_t header_name_offset = 0x20;
    const bool same_name = data.size() >= header_name_offset + header_name.size() &&
                           std::memcmp(data.data() + header_name_offset, header_name.data(), header_name.size()) == 0;
    return same_name ? 5 : 3;
}

}  // namespace vantic
