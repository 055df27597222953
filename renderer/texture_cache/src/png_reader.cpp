// PNG through stb_image, built for PNG alone and fed only data that starts with the PNG signature.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_ASSERT(x) ((void)0)
// stb_image copies zero-length chunks from a null buffer (a memcpy of 0 bytes, harmless); the fuzzer's undefined-
// behaviour check would stop on it inside the library.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute"))), apply_to = function)
#endif
#include <stb/stb_image.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <cstring>

#include "renderer/texture_cache/image_data.h"

namespace PRISMO {

bool pngChunksInside(const uint8_t* bytes, size_t size) {
    constexpr size_t SignatureSize = 8, ChunkOverhead = 12;
    size_t at = SignatureSize;
    while (size >= ChunkOverhead && at <= size - ChunkOverhead) {
        const uint32_t length = (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
                                (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
        if (length > size - at - ChunkOverhead) return false;
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
        at += ChunkOverhead + length;
    }
    return false;
}

bool decodePng(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < sizeof(kSignature) || std::memcmp(bytes, kSignature, sizeof(kSignature)) != 0) return false;
    if (size > static_cast<size_t>(INT32_MAX) || !pngChunksInside(bytes, size)) return false;
    int w = 0, h = 0, components = 0;
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &components)) return false;
    if (w <= 0 || h <= 0 || w > int(kMaxImageDimension) || h > int(kMaxImageDimension)) return false;
    stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &components, 4);
    if (pixels == nullptr) return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    rgba.assign(pixels, pixels + size_t(width) * height * 4);
    stbi_image_free(pixels);
    return true;
}

}  // namespace PRISMO
