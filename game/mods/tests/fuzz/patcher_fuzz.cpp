// Any bytes as a patch, against a small image: the patcher must answer 0, 1 or 2 and stay within bounds.
#include <cstdlib>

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
    std::vector<std::uint8_t> out;
    int result = vantic::patcher::patch_rom_capped(image, {data + 1, size - 1}, out, 64 * 1024);
    if (result < 0 || result > 2) std::abort();
    if (result != 0 && !out.empty()) std::abort();
    if (out.size() > 64 * 1024) std::abort();
    return 0;
}
