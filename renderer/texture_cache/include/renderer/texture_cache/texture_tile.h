#pragma once
// The texture cache keeps the interpreter's load tile with every texture, unchanged.
#include "PRISMO/interop/load_tile.h"

namespace PRISMO {

using TextureTile = LoadTile;

}  // namespace PRISMO
