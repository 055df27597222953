// Arbitrary bytes through the image readers: DDS, PNG and the low-mip cache. Every level, pitch and offset a
// reader accepts must lie inside the input; nothing may crash or read past it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "renderer/texture_cache/image_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PRISMO::DdsImage image;
    if (PRISMO::readDds(data, size, image)) {
        for (const PRISMO::ImageLevel& level : image.levels) {
            if (level.offset + level.size > size) std::abort();
        }
    }
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (PRISMO::decodePng(data, size, rgba, width, height) && rgba.size() != size_t(width) * height * 4) std::abort();
    std::vector<PRISMO::LowMipEntry> entries;
    if (PRISMO::readLowMipCache(data, size, entries)) {
        for (const PRISMO::LowMipEntry& entry : entries) {
            for (const PRISMO::ImageLevel& level : entry.levels) {
                if (level.offset + level.size > size || level.size < uint64_t{level.rowBytes} * level.rows)
                    std::abort();
            }
        }
    }
    return 0;
}
