#pragma once
// How one game call lands on a render target that is wider and larger than the console's framebuffer: the maths
// that moves its rectangles, viewports and scissors there, and the draw command the frame renderer records for it.
#include <cstdint>
#include <vector>

#include "renderer/interface/prismo_values.h"
#include "renderer/interface/render_interface.h"
#include "renderer/interop/rdp_records.h"

namespace PRISMO {

// 2048 and above: the element has no horizontal anchor.
constexpr uint16_t NoOrigin = 2048;

struct ScaleXY {
    float x = 1.0f, y = 1.0f;
};

// A rectangle in target pixels; anchored edges follow their anchor as the picture widens by `ratio`.
RenderRect convertFixedRect(const FixedRect& rect, ScaleXY scale, int32_t width, float ratio, float extPercentage,
                            int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin);
RenderViewport convertViewportRect(const FixedRect& rect, ScaleXY scale, int32_t width, float ratio,
                                   float extPercentage, float misalignment, uint16_t leftOrigin, uint16_t rightOrigin);
void moveViewportRect(RenderViewport& viewport, float offset, float extPercentage, float misalignment, uint16_t origin);
// previous + (current - previous) * weight for the position and the size.
RenderViewport blendViewport(const RenderViewport& previous, const RenderViewport& current, float weight);
// The viewport that puts vertices spanning `span` (console pixels) exactly onto `placed`: the raster vertex stage
// maps positions over the framebuffer's whole console `resolution`, so a rectangle's own viewport is widened to the
// framebuffer-sized one in which its corners land there. Width 0 when the span is empty.
RenderViewport spanViewport(const RenderViewport& placed, const FixedRect& span, float resolutionX, float resolutionY);
// Lower-right edges within one console pixel of the reference's are snapped onto them when enabled.
FixedRect fixRect(FixedRect rect, const FixedRect& reference, bool enabled);

enum class InstanceDrawType : uint32_t {
    Nothing = 0,
    RSPTriangles = 2,
    RawTriangles = 3,
    Rectangles = 4,
    Clear = 5,
    VertexTestZ = 6,
};

// The constants of one vertex depth test.
struct VertexTestZParams {
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t vertexIndex = 0, srcIndexStart = 0, dstIndexStart = 0, indexCount = 0;
};

enum InstanceDrawFlag : uint8_t {
    DrawFromTestZIndices = 1,
    DrawPostBlendNoise = 2,
    DrawPostBlendNoiseNegative = 4,
};

// One game call as the frame renderer records it.
struct InstanceDrawCall {
    InstanceDrawType type = InstanceDrawType::Nothing;
    // Clears.
    RenderRect rect{};
    RenderColor color{};
    // Vertex depth tests.
    VertexTestZParams vertexTestZ;
    // Draws.
    interop::RenderParams shaderDesc{};
    const RenderPipeline* pipeline = nullptr;
    RenderRect scissor{};
    RenderViewport viewport{};
    uint32_t start = 0, triangleCount = 0;
    interop::float2 interpGridOffset{0.0f, 0.0f};
    uint8_t flags = 0;
};

// The cycle type of an other-mode high word is fill (both bits 20 and 21 set).
inline bool isFillCycle(uint32_t otherModeH) { return ((otherModeH >> 20) & 3u) == 3u; }

}  // namespace PRISMO
