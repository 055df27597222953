#include "lut_image.h"

#include <climits>

// The decoder's functions stay private to this file, so other libraries of the program may carry their own copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace PRISMO {

bool decodeLutImage(const std::string& bytes, LutImage& image) {
    constexpr int Channels = 4;
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return false;
    int width = 0, height = 0, channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &width,
                                             &height, &channels, Channels);
    if (decoded == nullptr) return false;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.pixels.assign(decoded, decoded + size_t(width) * size_t(height) * Channels);
    stbi_image_free(decoded);
    return true;
}

}  // namespace PRISMO
