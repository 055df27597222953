#pragma once
// The video interface's fourteen registers as one screen update saw them, and what follows from them: where the
// shown framebuffer lies in RDRAM, how large it is, and where its picture lands in the window. Every value here is
// game-controlled, so the derived sizes stay finite and within the render targets' limits whatever the registers.
#include <array>
#include <cstdint>

#include "base/contracts/renderer_seam.h"
#include "renderer/interface/render_types.h"

namespace PRISMO {

struct VIPoint {
    float x = 0.0f, y = 0.0f;
};

struct VISize {
    uint32_t width = 0, height = 0;
};

// The display-list side keeps its own decoded summary under the name VI; this is the full register record.
struct VIRecord {
    static constexpr uint32_t Width = 640;
    static constexpr uint32_t Height = 480;
    // Largest framebuffer side the derived sizes report.
    static constexpr uint32_t MaxDimension = 16384;

    uint32_t status = 0, origin = 0, width = 0, intr = 0, vCurrentLine = 0, burst = 0, vSync = 0, hSync = 0, leap = 0,
             hRegion = 0, vRegion = 0, vBurst = 0, xTransform = 0, yTransform = 0;

    // Applies the register masks the console's register file has.
    static VIRecord fromRegisters(const palimon::ViRegisters& registers);

    uint32_t type() const { return status & 3u; }
    bool gammaCorrectionEnable() const { return (status >> 3) & 1u; }
    bool serrate() const { return (status >> 6) & 1u; }
    uint32_t hStart() const { return (hRegion >> 16) & 0x3FFu; }
    uint32_t hEnd() const { return hRegion & 0x3FFu; }
    uint32_t vStart() const { return (vRegion >> 16) & 0x3FFu; }
    uint32_t vEnd() const { return vRegion & 0x3FFu; }
    uint32_t xScale() const { return xTransform & 0xFFFu; }
    uint32_t xOffset() const { return (xTransform >> 16) & 0xFFFu; }
    uint32_t yScale() const { return yTransform & 0xFFFu; }
    uint32_t yOffset() const { return (yTransform >> 16) & 0xFFFu; }
    uint32_t lineWidth() const { return width & 0xFFFu; }

    float gamma() const;
    bool compatibleWith(const VIRecord& other) const;
    bool visible() const { return type() != 0 && hStart() != 0; }
    uint8_t fbSiz() const;
    uint32_t fbAddress() const;
    // Never 0 and never above MaxDimension in either direction, even for zero scale or width registers.
    VISize fbSize() const;
    // A zero scale register reads as the unit step, so these stay finite.
    float xScaleFloat() const;
    float yScaleFloat() const;
    float xOffsetFloat() const { return float(xOffset()) / 1024.0f; }
    float yOffsetFloat() const { return float(yOffset()) / 1024.0f; }

    bool operator==(const VIRecord&) const = default;
};

// Where the picture of a record lands in a window of the given size: the 640 x 480 output space, scaled by the
// resolution and downsampling factors, centred and fitted uniformly.
struct VIPlacement {
    RenderViewport viewport;
    RenderRect scissor;
    VIPoint videoResolution;
};
VIPlacement placeVIPicture(uint32_t windowWidth, uint32_t windowHeight, const VIRecord& vi, VIPoint resolutionScale,
                           uint32_t downsamplingScale);

// The last three distinct records with their framebuffer widths, and the last three counts of screen updates per
// game frame.
struct VIRecordHistory {
    struct Entry {
        VIRecord vi;
        uint32_t framebufferWidth = 0;
    };
    std::array<Entry, 3> entries{};
    std::array<uint32_t, 3> factors{};
    int32_t viIndex = 0;
    int32_t factorIndex = 0;

    void pushVI(const VIRecord& vi, uint32_t framebufferWidth);
    void pushFactor(uint32_t factor);
    uint32_t logicalRateFromFactors() const;
    const Entry& top() const { return entries[size_t(viIndex)]; }
};

}  // namespace PRISMO
