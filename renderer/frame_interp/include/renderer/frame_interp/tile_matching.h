#pragma once
// Scrolling texture tiles: the per-frame step of a tile's coordinates, kept across the wrap of a masked tile.
#include <glm/glm.hpp>

#include "renderer/interop/rdp_records.h"

namespace PRISMO {

// The blend of one tile: uls, ult, lrs, lrt start at origin and move by delta per game frame.
struct TileMap {
    glm::vec4 delta{0.0f};
    glm::vec4 origin{0.0f};
    bool matched = false;
};

// Same format, size, stride, masks, shifts and clamp-mirror settings (address and palette may differ).
bool tilesAgree(const interop::RDPTile& t, const interop::RDPTile& u);

// Updates r (carried over from the previous frame) for current tile t and previous tile u; true when t moved.
bool updateTileMap(TileMap& r, const interop::RDPTile& t, const interop::RDPTile& u);

}  // namespace PRISMO
