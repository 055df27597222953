#version 450
#extension GL_GOOGLE_include_directive : require
// Raster vertex stage: positions arrive in clip space and move by the half-pixel offset; the colour goes out smooth and, unless the key shades
// smoothly, once more without interpolation.
#define VERTEX_STAGE
#include "raster_params.glsl"
#include "raster_push.glsl"

layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#ifndef SMOOTH_ONLY
layout(location = 2) flat out vec4 oFlatColor;
#endif

void main() {
    // The frame renderer's half-pixel offset, in clip units: moves the console's pixel corners onto the GPU's pixel
    // centres.
    precise vec4 position = iPosition + vec4(rasterParams.halfPixelOffsetX, rasterParams.halfPixelOffsetY, 0.0, 0.0) * iPosition.w;
    gl_Position = position;
    oUV = iUV;
    oSmoothColor = iColor;
#ifndef SMOOTH_ONLY
    oFlatColor = iColor;
#endif
}
