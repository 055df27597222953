#pragma once
// Lookup images of presets, decoded to tightly packed 8-bit RGBA.
#include <cstdint>
#include <string>
#include <vector>

namespace PRISMO {

struct LutImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Any format the image decoder knows (PNG, JPEG, BMP, TGA, ...), forced to four channels; false when the bytes
// are not an image.
bool decodeLutImage(const std::string& bytes, LutImage& image);

}  // namespace PRISMO
