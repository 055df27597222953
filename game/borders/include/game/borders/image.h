#pragma once
// The two values the border code passes between its pieces: the cartridge image, always held in the cartridge's
// own big-endian byte order, and the RGBA8 image that decoders produce and the compositor draws into.
#include <cstdint>
#include <string>
#include <vector>

namespace qvcws {

struct Rom {
    // The whole image in big-endian order: a valid one starts 0x80 0x37 0x12 0x40.
    std::vector<std::uint8_t> bytes;

    // Copies `size` bytes and brings 16-bit swapped (.v64) or little-endian (.n64) dumps into big-endian order.
    // A size below 4096 or not a multiple of 4 fails and keeps the previous bytes; an unknown order empties them.
    bool assign(const std::uint8_t* data, std::uint64_t size, std::string& error);
    // Reads a whole file and passes it to assign(); "cannot open " + path when it cannot be read.
    bool load(const std::string& path, std::string& error);
};

struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // width * height pixels, rows top to bottom, each red, green, blue, alpha; colour not premultiplied.
    std::vector<std::uint8_t> pixels;

    // Sets the size and makes every pixel transparent black; a size below 1 makes the image empty.
    void resize(std::int32_t w, std::int32_t h);
    bool empty() const { return width < 1 || height < 1; }
    std::uint8_t* at(std::int64_t x, std::int64_t y) { return pixels.data() + (y * width + x) * 4; }
    const std::uint8_t* at(std::int64_t x, std::int64_t y) const { return pixels.data() + (y * width + x) * 4; }
};

}  // namespace qvcws
