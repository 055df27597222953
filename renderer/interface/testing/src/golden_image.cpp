/*
 * Converts, saves and compares RGBA pictures, with stb reading and writing the PNG files.
 * compareGolden counts the pixels that are off while it builds the diff picture, and reports
 * through its string: empty for a pass, otherwise the reason.
 */
#include "renderer/interface/testing/golden_image.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// Private copies: the texture cache the tests link carries its own PNG-only stb_image.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace prismo_test {

// Swaps bytes 0 and 2 of each pixel in a copy. Testing i + 3 keeps the loop off an incomplete last
// pixel and copes with an empty picture.
RGBAImage RGBAImage::fromBGRA(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height) {
    RGBAImage image{width, height, bgra};
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
    return image;
}

// The coordinates are not checked, so they must lie inside the picture. Widening y first keeps the
// offset from overflowing 32 bits.
uint32_t RGBAImage::at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

namespace {

bool savePNG(const RGBAImage& image, const std::string& path) {
    return stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, image.rgba.data(),
                          int(image.width * 4)) != 0;
}

}  // namespace

std::string compareGolden(const RGBAImage& actual, const std::string& name, int tolerance, double maxBadFraction) {
    const std::string path = std::string(PRISMO_GOLDEN_DIR) + "/" + name + ".png";
    // Only the variable's presence counts, so setting it to 0 also rewrites the goldens.
    if (std::getenv("PRISMO_UPDATE_GOLDENS") != nullptr) {
        return savePNG(actual, path) ? std::string() : "cannot write " + path;
    }
    int w = 0, h = 0, n = 0;
    // Asking for four channels makes the offsets match the actual picture even if the PNG was
    // stored without alpha.
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (data == nullptr) {
        savePNG(actual, name + ".actual.png");
        return "cannot read " + path + " (saved " + name + ".actual.png)";
    }
    RGBAImage golden{uint32_t(w), uint32_t(h), std::vector<uint8_t>(data, data + size_t(w) * h * 4)};
    stbi_image_free(data);
    // The loop below indexes both pictures with the same offsets, so the sizes must agree first.
    if (golden.width != actual.width || golden.height != actual.height) return name + ": size differs from golden";
    RGBAImage diff = actual;
    size_t bad = 0;
    for (size_t i = 0; i < actual.rgba.size(); i += 4) {
        // The largest channel difference decides, alpha included, so a pixel counts once however
        // many channels are off.
        int worst = 0;
        for (int c = 0; c < 4; c++) worst = std::max(worst, std::abs(actual.rgba[i + c] - golden.rgba[i + c]));
        const bool off = worst > tolerance;
        bad += off ? 1 : 0;
        // Matching pixels are dimmed to a quarter so that the red ones stand out.
        diff.rgba[i] = off ? 255 : actual.rgba[i] / 4;
        diff.rgba[i + 1] = off ? 0 : actual.rgba[i + 1] / 4;
        diff.rgba[i + 2] = off ? 0 : actual.rgba[i + 2] / 4;
        diff.rgba[i + 3] = 255;
    }
    const size_t pixels = actual.rgba.size() / 4;
    // The limit is inclusive: a fraction of 0.25 on 100 pixels passes 25 bad ones and fails 26.
    if (double(bad) <= maxBadFraction * double(pixels)) return {};
    savePNG(actual, name + ".actual.png");
    savePNG(diff, name + ".diff.png");
    return std::to_string(bad) + " of " + std::to_string(pixels) + " pixels differ from " + path + " by more than " +
           std::to_string(tolerance) + " (saved " + name + ".actual.png and " + name + ".diff.png)";
}

}  // namespace prismo_test
