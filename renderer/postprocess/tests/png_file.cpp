// Compiled on its own, outside the unity batches: the golden-image helper carries a second private stb_image.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "gpu_fixture.h"

namespace postprocess_test {

RGBAImage loadPng(const std::string& path) {
    int w = 0, h = 0, n = 0;
    uint8_t* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    EXPECT_NE(data, nullptr) << path;
    if (data == nullptr) return {};
    RGBAImage image{uint32_t(w), uint32_t(h), std::vector<uint8_t>(data, data + size_t(w) * h * 4)};
    stbi_image_free(data);
    return image;
}

}  // namespace postprocess_test
