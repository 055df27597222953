#pragma once
// Names a texture by what the display processor would sample: the TMEM bytes a tile covers, the palette entries
// those bytes use, and the tile's size and format, hashed with XXH3-64. Every older rule set (versions 0 to 4)
// stays computable because texture packs record the version their names were made with.
#include <cstdint>

#include "renderer/interop/load_tile.h"
#include "renderer/texture_cache/texture_tile.h"

namespace PRISMO {

inline constexpr uint32_t kCurrentTmemHashVersion = 5;

struct TMEMHasher {
    // `tmem` points at the whole 4096-byte TMEM image; `tlut` 0 means no palette. Never reads outside the image,
    // whatever the tile, size or version (versions above 5 hash as 5).
    static uint64_t hash(const uint8_t* tmem, const TextureTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                         uint32_t version);
};

}  // namespace PRISMO
