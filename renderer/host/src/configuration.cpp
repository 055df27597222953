/*
 * Forces user settings into the ranges the renderer accepts and translates two of them,
 * antialiasing and graphics API, into the values to use.
 */
#include "renderer/host/configuration.h"

#include <algorithm>

namespace PRISMO {
namespace {

template <typename E>
E clampEnum(E value, int32_t maximum) {
    // Works on the underlying number, so a value outside the enum lands on the nearest end: with a
    // maximum of 2, 7 becomes 2 and -1 becomes 0.
    return E(std::clamp(int32_t(value), 0, maximum));
}

double clampAspect(double value) { return std::clamp(value, double(0.1f), 100.0); }

}  // namespace

void UserConfiguration::validate() {
    const bool wasMetal = graphicsAPI == GraphicsAPI::Metal;
    // Metal is replaced by Automatic, which resolveGraphicsAPI later turns into Vulkan.
    graphicsAPI = wasMetal ? GraphicsAPI::Automatic : clampEnum(graphicsAPI, 3);
    resolution = clampEnum(resolution, 2);
    // There are just two outcomes: zero or a negative number means Double, and anything above zero
    // means Triple.
    displayBuffering = int32_t(displayBuffering) > 0 ? DisplayBuffering::Triple : DisplayBuffering::Double;
    antialiasing = clampEnum(antialiasing, 3);
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, double(ResolutionMultiplierLimit));
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    filtering = clampEnum(filtering, 2);
    aspectRatio = clampEnum(aspectRatio, 2);
    extAspectRatio = clampEnum(extAspectRatio, 2);
    upscale2D = clampEnum(upscale2D, 2);
    refreshRate = clampEnum(refreshRate, 2);
    internalColorFormat = clampEnum(internalColorFormat, 2);
    hardwareResolve = clampEnum(hardwareResolve, 2);
    aspectTarget = clampAspect(aspectTarget);
    extAspectTarget = clampAspect(extAspectTarget);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
}

uint32_t UserConfiguration::msaaSampleCount(Antialiasing antialiasing) {
    switch (antialiasing) {
        case Antialiasing::MSAA2X:
            return 2;
        case Antialiasing::MSAA4X:
            return 4;
        case Antialiasing::MSAA8X:
            return 8;
        default:
            // None and unknown values both mean one sample per pixel, so the result is never 0.
            return 1;
    }
}

UserConfiguration::GraphicsAPI UserConfiguration::resolveGraphicsAPI(GraphicsAPI api) {
    return api == GraphicsAPI::Automatic ? GraphicsAPI::Vulkan : api;
}

}  // namespace PRISMO
