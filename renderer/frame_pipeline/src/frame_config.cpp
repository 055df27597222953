/*
 * Turns user settings and window facts into the numbers the renderer works with.
 * computeWorkloadConfiguration works out the aspect target first, because both the extended aspect
 * share and the horizontal scale are derived from it. Settings that make no sense fall back to
 * neutral values instead of failing. The functions depend on their arguments alone.
 */
#include "renderer/frame_pipeline/frame_config.h"

#include <algorithm>
#include <cmath>

namespace PRISMO {

namespace {

constexpr float SourceAspect = 4.0f / 3.0f;

// Expand never goes below the source: a 1920x1080 window gives 1.78, a square one stays at 1.33.
// haveSize keeps the division away from a zero height.
float aspectTarget(const FrameConfigInputs& in, bool haveSize) {
    if (in.aspectRatio == AspectMode::Manual) {
        const float target = float(in.aspectTarget);
        return (std::isfinite(target) && target > 0.0f) ? target : SourceAspect;
    }
    if (in.aspectRatio == AspectMode::Expand && haveSize) {
        return std::max(SourceAspect, float(in.swapChainWidth) / float(in.swapChainHeight));
    }
    return SourceAspect;
}

// Share of the widening that extended content may use. With a 16:9 target and a manual 14:9, f is
// 0.222 and a is 0.444, so the result is 0.5.
float extAspectPercentage(const FrameConfigInputs& in, bool haveSize, float target) {
    if (in.extAspectRatio == AspectMode::Expand) return 1.0f;
    if (in.extAspectRatio != AspectMode::Manual || !haveSize) return 0.0f;
    const float f = float(in.extAspectTarget) - SourceAspect;
    const float a = target - SourceAspect;
    return (f > 0.0f && a > 0.0f) ? std::min(1.0f, f / a) : 0.0f;
}

float resolutionMultiplier(const FrameConfigInputs& in) {
    if (in.resolution == ResolutionMode::Manual) {
        const float m = float(in.resolutionMultiplier);
        return (std::isfinite(m) && m > 0.0f) ? std::min(m, MaxResolutionMultiplier) : 1.0f;
    }
    // Rounds up to whole multiples of 240 rows: 1080 gives (1080 + 239) / 240 = 5.
    if (in.resolution == ResolutionMode::WindowIntegerScale && in.swapChainHeight != 0) {
        return float(std::max(1u, (in.swapChainHeight + 239) / 240));
    }
    return 1.0f;
}

uint32_t targetRate(const FrameConfigInputs& in) {
    switch (in.refreshRate) {
        case RefreshMode::Display:
            return in.displayRate;
        case RefreshMode::Manual: {
            const uint32_t target = uint32_t(std::max(0, in.refreshRateTarget));
            // A display rate of 0 means no cap can be applied, so the target passes unchanged.
            if (!in.allowAboveDisplay && in.displayRate != 0 && target > in.displayRate) return in.displayRate;
            return target;
        }
        default:
            return 0;
    }
}

}  // namespace

WorkloadConfiguration computeWorkloadConfiguration(const FrameConfigInputs& in) {
    WorkloadConfiguration c;
    const bool haveSize = in.swapChainWidth != 0 && in.swapChainHeight != 0;
    c.aspectRatioSource = SourceAspect;
    c.aspectRatioTarget = aspectTarget(in, haveSize);
    c.extAspectPercentage = extAspectPercentage(in, haveSize, c.aspectRatioTarget);
    const float multiplier = resolutionMultiplier(in);
    c.aspectRatioScale = c.aspectRatioTarget / c.aspectRatioSource;
    // Only x carries the aspect change: a 16:9 target with multiplier 2 gives about {2.67, 2}.
    c.resolutionScale = {c.aspectRatioScale * multiplier, multiplier};
    c.downsampleMultiplier = uint32_t(std::max(1, in.downsampleMultiplier));
    c.targetRate = targetRate(in);
    c.fixRectLR = in.fixRectLR;
    c.postBlendNoise = in.postBlendNoise;
    c.postBlendNoiseNegative = in.postBlendNoiseNegative;
    return c;
}

// Vsync goes off only for a manual rate that may exceed the display and does; an unknown display
// rate of 0 counts as exceeded.
bool vsyncEnabled(const FrameConfigInputs& in) {
    const bool aboveDisplay = in.displayRate == 0 || uint32_t(std::max(0, in.refreshRateTarget)) > in.displayRate;
    return !(in.allowAboveDisplay && in.refreshRate == RefreshMode::Manual && aboveDisplay);
}

bool presentWaitUsable(bool deviceSupportsPresentWait, bool vulkan, uint32_t vendorId, int32_t monitorCount) {
    if (!deviceSupportsPresentWait) return false;
    return !(vulkan && vendorId == 0x10DE && monitorCount > 1);
}

}  // namespace PRISMO
