#version 450
#extension GL_GOOGLE_include_directive : require
// Raster vertex stage: positions arrive as screen positions (console pixels, y down, depth 0..1) with their clip w
// and go to clip space over the framebuffer's console resolution, then move by the half-pixel offset; the colour
// goes out smooth and, unless the key shades smoothly, once more without interpolation.
#define VERTEX_STAGE
#include "raster_params.glsl"
#include "raster_push.glsl"
#include "raster_framebuffer.glsl"

layout(location = 0) in vec4 iPosition;
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#ifndef SMOOTH_ONLY
layout(location = 2) flat out vec4 oFlatColor;
#endif
layout(location = 3) flat out uint oRenderIndex;

void main() {
    // Console row 0 lands on target row 0 at clip y = -1. Scaling x, y and z by w undoes the division the screen
    // position went through, so the interpolation stays perspective-correct.
    float w = iPosition.w;
    vec2 ndc = 2.0 * iPosition.xy / FbParams.resolution - 1.0;
    // The frame renderer's half-pixel offset (1 / width, -1 / height) is given with y up: half a pixel right and
    // half a pixel down, moving the console's pixel corners onto the GPU's pixel centres.
    precise vec4 position = vec4((ndc + vec2(rasterParams.halfPixelOffsetX, -rasterParams.halfPixelOffsetY)) * w,
                                 iPosition.z * w, w);
    gl_Position = position;
    oUV = iUV;
    oSmoothColor = iColor;
    // The draw's first instance adds to the push block's index, so a run of draws needs no push-constant change.
    oRenderIndex = rasterParams.renderIndex + uint(gl_InstanceIndex);
#ifndef SMOOTH_ONLY
    oFlatColor = iColor;
#endif
}
