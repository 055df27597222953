#pragma once
// The render thread's per-workload copy of the player's configuration, and the present thread's swap-chain
// choices that follow from it, as plain functions of their inputs.
#include <cstdint>

#include "renderer/frame_pipeline/target_size.h"

namespace PRISMO {

enum class AspectMode : uint32_t { Original = 0, Expand = 1, Manual = 2 };
enum class ResolutionMode : uint32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
enum class RefreshMode : uint32_t { Original = 0, Display = 1, Manual = 2 };

// What the configuration update reads under the configuration lock.
struct FrameConfigInputs {
    AspectMode aspectRatio = AspectMode::Original;
    double aspectTarget = 16.0 / 9.0;
    AspectMode extAspectRatio = AspectMode::Original;
    double extAspectTarget = 16.0 / 9.0;
    ResolutionMode resolution = ResolutionMode::Original;
    double resolutionMultiplier = 1.0;
    int32_t downsampleMultiplier = 1;
    RefreshMode refreshRate = RefreshMode::Original;
    int32_t refreshRateTarget = 60;
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRate = 0;
    bool allowAboveDisplay = false;
    bool fixRectLR = false;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
    // Keep the GPU busy between frames so it stays in its high-performance state.
    bool idleWorkActive = false;
};

struct WorkloadConfiguration {
    TargetScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    float aspectRatioSource = 1.0f;
    float aspectRatioTarget = 1.0f;
    float aspectRatioScale = 1.0f;
    float extAspectPercentage = 1.0f;
    uint32_t targetRate = 0;
    bool fixRectLR = false;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

// Largest resolution multiplier accepted: beyond it every target would be clamped anyway.
constexpr float MaxResolutionMultiplier = 64.0f;

// Manual multipliers that are not finite or not above 0 count as 1, and a downsample factor below 1 as 1.
WorkloadConfiguration computeWorkloadConfiguration(const FrameConfigInputs& in);
// Vsync is off only when interpolation may run above a display rate it would otherwise be held to.
bool vsyncEnabled(const FrameConfigInputs& in);
// Present wait is unreliable on Vulkan with vendor 0x10DE when more than one monitor is attached.
bool presentWaitUsable(bool deviceSupportsPresentWait, bool vulkan, uint32_t vendorId, int32_t monitorCount);

}  // namespace PRISMO
