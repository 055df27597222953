#pragma once
// The raster modules built into the program: six specialisation sources and the ubershader's general shaders.
#include "PRISMO/raster/raster_shader.h"

namespace PRISMO {

RasterSpecSources embeddedRasterSpecSources();

struct RasterDynamicModules {
    SpirvBytes vertex;
    SpirvBytes pixel;    // one sample
    SpirvBytes pixelMS;  // two or more samples
};
RasterDynamicModules embeddedRasterDynamicModules();

}  // namespace PRISMO
