/*
 * Turns the raw video interface registers into the numbers the pipeline draws with. Register
 * values are masked once on entry, and the derived getters work from that copy. Framebuffer size
 * feeds the placement, which fits the picture into a window and yields viewport, scissor and video
 * resolution. A separate history keeps the last three records and rate factors in small rings.
 */
#include "renderer/frame_pipeline/vi_record.h"

#include <algorithm>
#include <cmath>

namespace PRISMO {

namespace {

uint32_t clampDimension(float value) {
    // Written as a negated comparison so that NaN also ends up as 1.
    if (!(value >= 1.0f)) return 1;
    if (value >= float(VIRecord::MaxDimension)) return VIRecord::MaxDimension;
    return uint32_t(value);
}

}  // namespace

VIRecord VIRecord::fromRegisters(const palimon::ViRegisters& r) {
    VIRecord vi;
    vi.status = r.status;
    vi.origin = r.origin & 0xFFFFFFu;
    vi.width = r.width & 0xFFFu;
    vi.intr = r.v_intr & 0x3FFu;
    vi.vCurrentLine = r.v_current & 0x3FFu;
    vi.burst = r.burst;
    vi.vSync = r.v_sync & 0x3FFu;
    vi.hSync = r.h_sync;
    vi.leap = r.leap;
    vi.hRegion = r.h_start;
    vi.vRegion = r.v_start;
    vi.vBurst = r.v_burst;
    vi.xTransform = r.x_scale;
    vi.yTransform = r.y_scale;
    return vi;
}

float VIRecord::gamma() const { return gammaCorrectionEnable() ? 1.0f / 2.2f : 1.0f; }

// Origin is not compared, so two records that flip between buffers with the same geometry are
// compatible.
bool VIRecord::compatibleWith(const VIRecord& o) const {
    return lineWidth() == o.lineWidth() && hStart() == o.hStart() && hEnd() == o.hEnd() && vStart() == o.vStart() &&
           vEnd() == o.vEnd() && xScale() == o.xScale() && xOffset() == o.xOffset() && yScale() == o.yScale() &&
           yOffset() == o.yOffset();
}

uint8_t VIRecord::fbSiz() const {
    const uint32_t t = type();
    return t >= 2 ? uint8_t(t) : uint8_t(0);
}

// For types 2 and 3 the origin is taken to lie one line into the buffer, or two on odd serrated
// lines, and is moved back by that much. Width 320 with type 2 has 640-byte lines, so origin
// 0x100280 gives 0x100000. An origin smaller than the step is returned unchanged, since the
// subtraction would wrap.
uint32_t VIRecord::fbAddress() const {
    const uint32_t t = type();
    if ((t & 2u) == 0) return origin;
    const uint32_t lineBytes = lineWidth() << (t - 1);
    const uint32_t lines = (serrate() && (vCurrentLine & 1u)) ? 2 : 1;
    const uint32_t d = lineBytes * lines;
    return origin < d ? origin : origin - d;
}

VISize VIRecord::fbSize() const {
    const uint32_t w = lineWidth();
    uint32_t resultWidth = w;
    if (serrate() && xScale() != 0) {
        const float visible = (float(hEnd()) - float(hStart())) / (1024.0f / float(xScale()));
        // Serrated output may use a line width that spans two lines. Width 640 with 320 visible
        // pixels gives 341.3 > 320, so the picture is 320 wide.
        if (float(w) / 1.875f > visible) resultWidth = w >> 1;
    }
    float height = 0.0f;
    if (w != 0 && yScale() != 0) {
        const float ratio = float(resultWidth) / float(w);
        const float h = (float(vEnd()) - float(vStart())) / (2.0f * (1024.0f / float(yScale())) * ratio);
        // A width of 1 halves to 0, and the zero ratio makes h infinite or NaN; the height then
        // stays 0 and is clamped to 1 below.
        if (std::isfinite(h)) {
            const long n = lroundf(h);
            // Adds 2 and rounds to a multiple of 4: 237 becomes 239, then 59.75 rounds to 60,
            // giving 240.
            height = 4.0f * float(lroundf(float(n + 2) * 0.25f));
        }
    }
    return {clampDimension(float(resultWidth)), clampDimension(height)};
}

float VIRecord::xScaleFloat() const { return xScale() != 0 ? 1024.0f / float(xScale()) : 1.0f; }

float VIRecord::yScaleFloat() const { return yScale() != 0 ? 1024.0f / float(yScale()) : 1.0f; }

VIPlacement placeVIPicture(uint32_t windowWidth, uint32_t windowHeight, const VIRecord& vi, VIPoint rs,
                           uint32_t downsamplingScale) {
    VIPlacement placement;
    const bool scaleUsable = std::isfinite(rs.x) && std::isfinite(rs.y) && rs.x > 0.0f && rs.y > 0.0f;
    if (!scaleUsable) rs = {1.0f, 1.0f};
    const float d = float(std::max(downsamplingScale, 1u));
    const VIPoint out{float(VIRecord::Width) * rs.x / d, float(VIRecord::Height) * rs.y / d};
    const VISize fb = vi.fbSize();
    placement.videoResolution = {float(fb.width) * rs.x / d, float(fb.height) * rs.y / d};

    const float W = float(windowWidth), H = float(windowHeight);
    // Uses the smaller factor so that the whole output space fits. A 4:3 space in a 1920 x 1080
    // window takes the height factor and leaves 240 pixels on each side. A window of zero height
    // takes the width factor, which avoids dividing by H.
    const float f = (H > 0.0f && out.x / out.y < W / H) ? H / out.y : W / out.x;
    auto map = [&](float x, float y) {
        return VIPoint{(x - out.x / 2.0f) * f + W / 2.0f, (y - out.y / 2.0f) * f + H / 2.0f};
    };
    // The view and crop rectangles both span the whole output space.
    const VIPoint topLeft = map(0.0f, 0.0f), bottomRight = map(out.x, out.y);
    placement.viewport = {topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y, 0.0f, 1.0f};
    placement.scissor = {int32_t(lroundf(topLeft.x)), int32_t(lroundf(topLeft.y)), int32_t(lroundf(bottomRight.x)),
                         int32_t(lroundf(bottomRight.y))};
    return placement;
}

void VIRecordHistory::pushVI(const VIRecord& vi, uint32_t framebufferWidth) {
    viIndex = (viIndex + 1) % 3;
    entries[size_t(viIndex)] = {vi, framebufferWidth};
}

void VIRecordHistory::pushFactor(uint32_t factor) {
    factorIndex = (factorIndex + 1) % 3;
    factors[size_t(factorIndex)] = factor;
}

// Needs three equal, non-zero factors, so their order in the ring does not matter. Three factors
// of 2 give 30; a mixed or unfilled history gives 0.
uint32_t VIRecordHistory::logicalRateFromFactors() const {
    const uint32_t f = factors[0];
    return (f != 0 && factors[1] == f && factors[2] == f) ? 60 / f : 0;
}

}  // namespace PRISMO
