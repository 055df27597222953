// The 20-byte push block of every raster draw, `RasterParams`: the draw's render index, the half-pixel offset (clip
// units, added to positions) and the interpolation-grid offset (pixels the interpolated draw moved).
layout(push_constant) uniform RasterParams {
    uint renderIndex;
    float halfPixelOffsetX;
    float halfPixelOffsetY;
    float interpGridOffsetX;
    float interpGridOffsetY;
} rasterParams;
