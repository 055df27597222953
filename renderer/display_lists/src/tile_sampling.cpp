/*
 * Measures how much of a tile a draw call samples, from its texture coordinate range and the
 * tile's shift, clamp and mask fields. settleSampledTile uses that measure to keep a framebuffer
 * copy that is large enough or fall back to TMEM, and to decide whether a tile with an oversized
 * sample still needs raw TMEM.
 */
#include "renderer/display_lists/tile_sampling.h"

#include <algorithm>
#include <cmath>

namespace PRISMO {
namespace {

// Shifts up to 10 divide and larger ones multiply: 3 gives 1/8, 11 gives 32 and 15 gives 2.
double shiftScaleExact(uint8_t shift) { return shift <= 10 ? 1.0 / double(1u << shift) : double(1u << (16 - shift)); }

int64_t sampledAxis(int32_t minimum, int32_t maximum, uint8_t shift, uint16_t ul, uint16_t lr, uint8_t mask,
                    uint8_t cm) {
    int64_t first = INT32_MIN, last = INT32_MAX;
    if (maximum >= minimum) {
        const double scale = shiftScaleExact(shift);
        first = int64_t(std::trunc(minimum * scale)) - ul / 4;
        last = int64_t(std::ceil(maximum * scale)) - ul / 4;
    }
    if (mask == 0 || (cm & 2) != 0) {
        first = std::max<int64_t>(first, 0);
        last = std::min<int64_t>(last, (int64_t(lr) - ul + 3) >> 2);
    }
    if (mask == 0) return last;
    const int64_t wrap = int64_t(1) << std::min<uint8_t>(mask, 15);
    // A negative start wraps round to the far end, so the whole period is needed. With mask 5,
    // texels -4 to 20 give 32, while 0 to 20 give 20.
    return first < 0 ? wrap : std::min(wrap, last);
}

uint16_t sampleSize(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, 0xFFFF)); }

}  // namespace

SampledTileSize sampledTileSize(const DrawCallTile& tile) {
    const LoadTile& t = tile.loadTile;
    return {sampledAxis(tile.minTexcoord[0], tile.maxTexcoord[0], t.shifts, t.uls, t.lrs, t.masks, t.cms),
            sampledAxis(tile.minTexcoord[1], tile.maxTexcoord[1], t.shiftt, t.ult, t.lrt, t.maskt, t.cmt)};
}

bool readsPastTMEM(const LoadTile& t, uint16_t sampleWidth, uint16_t sampleHeight) {
    // 32-bit RGBA texels are split between the halves of TMEM, so the limit is one half, at two
    // bytes per texel.
    const uint64_t limit = (t.fmt == 0 && t.siz == 3) ? 2048 : 4096;
    return (uint64_t(sampleWidth) << std::min<uint8_t>(t.siz, 2)) / 2 + (uint64_t(sampleHeight) * 8 - 8) * t.line >
           limit;
}

void settleSampledTile(DrawCallTile& tile) {
    if (!tile.usesTileCopy && !tile.rawTMEM) return;
    const SampledTileSize sampled = sampledTileSize(tile);
    if (tile.usesTileCopy) {
        if (tile.tileCopyWidth >= sampled.width && tile.tileCopyHeight >= sampled.height) {
            tile.rawTMEM = false;
        } else {
            // The copy's id is no texture's hash: the tile is hashed from what TMEM held instead.
            tile.usesTileCopy = false;
            tile.reinterpret = false;
            // A nonzero value would make State::fullSyncFramebufferPairTiles queue an empty
            // texture under it.
            tile.tmemHashOrID = 0;
        }
    }
    if (tile.rawTMEM && (tile.sampleWidth > 4096 || tile.sampleHeight > 4096)) {
        tile.sampleWidth = sampleSize(sampled.width);
        tile.sampleHeight = sampleSize(sampled.height);
        tile.rawTMEM = readsPastTMEM(tile.loadTile, tile.sampleWidth, tile.sampleHeight);
    }
}

}  // namespace PRISMO
