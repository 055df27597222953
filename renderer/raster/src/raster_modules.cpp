/*
 * Exposes the SPIR-V arrays from the blob headers as pairs of data and byte size, grouped by who
 * consumes them. One group feeds per-key specialisation, one the ubershader, and one the
 * dither-noise pipelines.
 */
#include "renderer/raster/raster_modules.h"

#include "PostBlendDitherNoiseAddPSBlobSPIRV.h"
#include "PostBlendDitherNoiseSubNegativePSBlobSPIRV.h"
#include "PostBlendDitherNoiseSubPSBlobSPIRV.h"
#include "RasterPSDynamicBlobSPIRV.h"
#include "RasterPSDynamicMSBlobSPIRV.h"
#include "RasterPSSpecConstantBlobSPIRV.h"
#include "RasterPSSpecConstantFlatBlobSPIRV.h"
#include "RasterPSSpecConstantFlatMSBlobSPIRV.h"
#include "RasterPSSpecConstantMSBlobSPIRV.h"
#include "RasterVSDynamicBlobSPIRV.h"
#include "RasterVSSpecConstantBlobSPIRV.h"
#include "RasterVSSpecConstantFlatBlobSPIRV.h"

namespace PRISMO {

// The argument must be a real array: sizeof then gives its length in bytes, whereas for a pointer
// it would give the size of the pointer.
#define PRISMO_SPIRV_BYTES(name) \
    SpirvBytes { name, sizeof(name) }

RasterSpecSources embeddedRasterSpecSources() {
    RasterSpecSources s;
    s.vertex = PRISMO_SPIRV_BYTES(RasterVSSpecConstantBlobSPIRV);
    s.vertexFlat = PRISMO_SPIRV_BYTES(RasterVSSpecConstantFlatBlobSPIRV);
    s.pixel = PRISMO_SPIRV_BYTES(RasterPSSpecConstantBlobSPIRV);
    s.pixelMS = PRISMO_SPIRV_BYTES(RasterPSSpecConstantMSBlobSPIRV);
    s.pixelFlat = PRISMO_SPIRV_BYTES(RasterPSSpecConstantFlatBlobSPIRV);
    s.pixelFlatMS = PRISMO_SPIRV_BYTES(RasterPSSpecConstantFlatMSBlobSPIRV);
    return s;
}

RasterDynamicModules embeddedRasterDynamicModules() {
    // Filled by position, so the order has to follow the struct: vertex, single-sample pixel,
    // multisampled pixel.
    return {PRISMO_SPIRV_BYTES(RasterVSDynamicBlobSPIRV), PRISMO_SPIRV_BYTES(RasterPSDynamicBlobSPIRV),
            PRISMO_SPIRV_BYTES(RasterPSDynamicMSBlobSPIRV)};
}

RasterDitherNoiseModules embeddedRasterDitherNoiseModules() {
    // Also positional: add, subtract, subtract negative. The ubershader pairs each module with its
    // own blend operation.
    return {PRISMO_SPIRV_BYTES(PostBlendDitherNoiseAddPSBlobSPIRV),
            PRISMO_SPIRV_BYTES(PostBlendDitherNoiseSubPSBlobSPIRV),
            PRISMO_SPIRV_BYTES(PostBlendDitherNoiseSubNegativePSBlobSPIRV)};
}

}  // namespace PRISMO
