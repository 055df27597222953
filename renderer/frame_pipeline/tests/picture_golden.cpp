/*
 * Checks a picture against a PNG on disk, or rewrites that PNG when the environment asks for it.
 * Both sides are 8-bit RGBA with packed rows, so one byte index names the same channel in each.
 * The outcome is a message, empty on success.
 */
#include "picture_golden.h"

#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace prismo_test {

Picture Picture::fromBGRA(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
    Picture picture{width, height, bgra};
    // Red and blue trade places while green and alpha stay; the bound leaves an incomplete last
    // pixel alone.
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) std::swap(picture.rgba[i], picture.rgba[i + 2]);
    return picture;
}

uint32_t Picture::at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    // Red lands in the top byte: opaque red reads 0xFF0000FF.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

namespace {

bool save(const Picture& picture, const std::string& path) {
    return stbi_write_png(path.c_str(), int(picture.width), int(picture.height), 4, picture.rgba.data(),
                          int(picture.width * 4)) != 0;
}

}  // namespace

std::string compareGolden(const Picture& picture, const std::string& name, int tolerance, uint32_t maxBad) {
    const char* dir = std::getenv("PRISMO_GOLDEN_DIR");
    const std::string path = std::string(dir != nullptr ? dir : "goldens") + "/" + name + ".png";
    if (const char* update = std::getenv("PRISMO_UPDATE_GOLDENS"); update != nullptr && update[0] == '1') {
        return save(picture, path) ? "" : "could not write " + path;
    }
    int w = 0, h = 0, channels = 0;
    // The last argument makes the loader return four channels whatever the file stores.
    stbi_uc* golden = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (golden == nullptr) return "no golden " + path;
    // The loop below indexes the golden by the picture's size, so the sizes must agree first.
    if (uint32_t(w) != picture.width || uint32_t(h) != picture.height) {
        stbi_image_free(golden);
        return "size differs from " + path;
    }
    Picture diff = picture;
    uint32_t bad = 0;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        bool same = true;
        // The tolerance is inclusive: at 2, 100 against 102 passes, while 103 in a single channel
        // makes the pixel bad.
        for (size_t c = 0; c < 4; ++c)
            same = same && std::abs(int(picture.rgba[i + c]) - int(golden[i + c])) <= tolerance;
        bad += same ? 0 : 1;
        // The mask is opaque red where pixels differ and black elsewhere.
        diff.rgba[i] = same ? 0 : 255;
        diff.rgba[i + 1] = diff.rgba[i + 2] = 0;
        diff.rgba[i + 3] = 255;
    }
    stbi_image_free(golden);
    if (bad <= maxBad) return "";
    save(picture, name + ".actual.png");
    save(diff, name + ".diff.png");
    return std::to_string(bad) + " pixels differ from " + path + " (saved " + name + ".actual.png and " + name +
           ".diff.png)";
}

}  // namespace prismo_test
