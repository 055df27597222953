// The texture cache names textures; this file alone sees its hasher, whose TMEM size constant shares a name with
// the display processor's.
#include "renderer/texture_cache/tmem_hasher.h"

namespace PRISMO {

uint64_t tmemHash(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut) {
    return TMEMHasher::hash(tmem, tile, width, height, tlut, kCurrentTmemHashVersion);
}

}  // namespace PRISMO
