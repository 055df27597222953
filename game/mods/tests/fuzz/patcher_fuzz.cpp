// Any bytes as a patch, against a small image: the patcher must answer with one of its results and stay within
// bounds. The patch's own checksum is written into its last four bytes before the call, so that mutations reach
// the actions instead of stopping at the footer.
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "game/mods/patcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> rom = [] {
        std::vector<std::uint8_t> bytes(64);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        return bytes;
    }();
    // The first byte picks the image length so that the source-size check can pass.
    if (size == 0) return 0;
    std::span<const std::uint8_t> image(rom.data(), data[0] % (rom.size() + 1));
    std::vector<std::uint8_t> patch(data + 1, data + size);
    if (patch.size() >= 4) {
        const uLong crc = crc32(0L, patch.data(), static_cast<uInt>(patch.size() - 4));
        for (int i = 0; i < 4; ++i) patch[patch.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    std::vector<std::uint8_t> out;
    int result = vantic::patcher::patch_rom_capped(image, patch, out, 64 * 1024);
    if (result < vantic::patcher::PatchGood || result > vantic::patcher::PatchWrongTarget) std::abort();
    if (result != 0 && !out.empty()) std::abort();
    if (out.size() > 64 * 1024) std::abort();
    return 0;
}
