#pragma once
// A C++ model of the raster pixel logic, written from raster_design.md (not from the shader text): the combiner of
// a key for a flat shade colour over a framebuffer colour, all channels 8-bit.
#include <array>

#include "PRISMO/raster/shader_description.h"

namespace raster_model {

using Rgba = std::array<int, 4>;

// The colour the key writes for a pixel of shade colour `shade` over `memory`; weights of dual-source blending are
// applied in floating point as the blend unit does (compare with a tolerance of 1 where the key blends).
Rgba pixel(const PRISMO::ShaderDescription& key, const Rgba& shade, const Rgba& memory, bool& blends);

}  // namespace raster_model
