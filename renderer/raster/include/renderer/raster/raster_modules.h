#pragma once
// The raster modules built into the program: six specialisation sources, the ubershader's general shaders and its
// three post-blend dither-noise pixel shaders.
#include "renderer/raster/raster_shader.h"

namespace PRISMO {

RasterSpecSources embeddedRasterSpecSources();

struct RasterDynamicModules {
    SpirvBytes vertex;
    SpirvBytes pixel;    // one sample
    SpirvBytes pixelMS;  // two or more samples
};
RasterDynamicModules embeddedRasterDynamicModules();

struct RasterDitherNoiseModules {
    SpirvBytes add, sub, subNegative;
};
RasterDitherNoiseModules embeddedRasterDitherNoiseModules();

}  // namespace PRISMO
