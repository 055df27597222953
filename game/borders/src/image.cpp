/*
 * Takes in a ROM image in any of three byte orders and stores it big-endian, so that other code
 * can read it one way, and sizes RGBA pixel buffers.
 */
#include "game/borders/image.h"

#include <algorithm>
#include <utility>

namespace qvcws {

namespace {

constexpr std::uint64_t kMinRomSize = 4096;
constexpr std::uint8_t kBigEndian[4] = {0x80, 0x37, 0x12, 0x40};
constexpr std::uint8_t kPairSwapped[4] = {0x37, 0x80, 0x40, 0x12};
constexpr std::uint8_t kLittleEndian[4] = {0x40, 0x12, 0x37, 0x80};

}  // namespace

bool Rom::assign(const std::uint8_t* data, std::uint64_t size, std::string& error) {
    // The multiple of 4 keeps the swapping loops below inside the buffer. A refusal here leaves
    // the earlier bytes in place, while an unknown header clears them.
    if (data == nullptr || size < kMinRomSize || size % 4 != 0) {
        error = "ROM is too small or not a multiple of 4 bytes";
        return false;
    }
    bytes.assign(data, data + size);
    if (std::equal(bytes.begin(), bytes.begin() + 4, kBigEndian)) return true;
    if (std::equal(bytes.begin(), bytes.begin() + 4, kPairSwapped)) {
        for (std::size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        return true;
    }
    if (std::equal(bytes.begin(), bytes.begin() + 4, kLittleEndian)) {
        for (std::size_t i = 0; i < bytes.size(); i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
        return true;
    }
    bytes.clear();
    error = "not an N64 ROM image";
    return false;
}

void Image::resize(std::int32_t w, std::int32_t h) {
    // A size below 1 gives an empty image, not an error.
    if (w < 1 || h < 1) {
        width = height = 0;
        pixels.clear();
        return;
    }
    width = w;
    height = h;
    pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
}

}  // namespace qvcws
