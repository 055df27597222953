#pragma once
// Render-target sizes at an output resolution scale: the scaled size of a framebuffer, clamped to what a texture
// can be, and how far the centred picture sits off the grid of whole scaled pixels.
#include <cstdint>

namespace PRISMO {

struct TargetScale {
    float x = 1.0f, y = 1.0f;
};

struct ScaledSize {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t misalignX = 0;
};

constexpr uint32_t RenderTargetMaxDimension = 16384;

// round(value) clamped to 1..RenderTargetMaxDimension; NaN gives 1.
uint32_t clampScaledDimension(float value);
ScaledSize computeScaledSize(uint32_t width, uint32_t height, TargetScale scale);
// A horizontal scale whose scaled width is even; a zero width keeps the scale.
TargetScale computeFixedResolutionScale(uint32_t width, TargetScale scale);

}  // namespace PRISMO
