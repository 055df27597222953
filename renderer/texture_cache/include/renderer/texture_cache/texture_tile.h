#pragma once
// The texture cache keeps the interpreter's load tile with every texture, unchanged.
#include "renderer/interop/load_tile.h"

namespace PRISMO {

using TextureTile = LoadTile;

}  // namespace PRISMO
