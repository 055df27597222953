// Set 3 binding 0: the framebuffer being drawn. `resolution` is its size in console pixels (the span of the draw's
// viewport), `resolutionScale` the target pixels per console pixel.
layout(set = 3, binding = 0) uniform FramebufferParams {
    vec2 resolution;
    vec2 resolutionScale;
    float horizontalMisalignment;
} FbParams;
