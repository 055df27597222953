#pragma once
// What a call's draws really sampled from a tile, from the texture-coordinate bounds they recorded; the full sync
// uses it to keep or drop a tile's framebuffer copy and to bound a tile that could read past TMEM.
#include <cstdint>

#include "renderer/display_lists/workload.h"

namespace PRISMO {

struct SampledTileSize {
    int64_t width = 0, height = 0;
};

SampledTileSize sampledTileSize(const DrawCallTile& tile);
// Whether a tile can read more bytes than TMEM holds when it samples this many texels.
bool readsPastTMEM(const LoadTile& tile, uint16_t sampleWidth, uint16_t sampleHeight);
// A tile copy smaller than what was sampled is dropped (the tile is then hashed from TMEM); a kept one, or a raw
// tile with a huge sample size, is bounded by what was sampled.
void settleSampledTile(DrawCallTile& tile);

}  // namespace PRISMO
