#version 450
#extension GL_GOOGLE_include_directive : require
// Raster vertex stage: positions arrive in clip space; the colour goes out smooth and, unless the key shades
// smoothly, once more without interpolation.
#define VERTEX_STAGE
#include "raster_params.glsl"

layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#ifndef SMOOTH_ONLY
layout(location = 2) flat out vec4 oFlatColor;
#endif

void main() {
    gl_Position = iPosition;
    oUV = iUV;
    oSmoothColor = iColor;
#ifndef SMOOTH_ONLY
    oFlatColor = iColor;
#endif
}
