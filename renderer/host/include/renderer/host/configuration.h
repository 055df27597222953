#pragma once
// The renderer's four configuration records: the player's persistent settings, two sets of emulation
// switches that are never stored, and where the application keeps its data.
#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "renderer/interface/presentation_mode.h"

namespace PRISMO {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class DisplayBuffering : int32_t { Double = 0, Triple = 1 };
    enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    static constexpr int ResolutionMultiplierLimit = 32;

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    DisplayBuffering displayBuffering = DisplayBuffering::Double;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = double(16.0f / 9.0f);
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = double(16.0f / 9.0f);
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    // Clamps every field to its range; a stored Metal becomes Automatic.
    void validate();
    uint32_t msaaSampleCount() const { return msaaSampleCount(antialiasing); }
    static uint32_t msaaSampleCount(Antialiasing antialiasing);
    static bool isGraphicsAPISupported(GraphicsAPI api) { return api != GraphicsAPI::Metal; }
    // This platform has no Direct3D 12, so Automatic always means Vulkan.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);

    bool operator==(const UserConfiguration&) const = default;
};

struct EmulatorConfiguration {
    struct {
        bool postBlendNoise = true;
        bool postBlendNoiseNegative = false;
    } dither;
    struct {
        bool renderToRAM = true;
        bool copyWithGPU = true;
    } framebuffer;
};

struct EnhancementConfiguration {
    struct {
        bool reinterpretationFixULS = true;
    } framebuffer;
    struct {
        PresentationMode mode = PresentationMode::SkipBuffering;
    } presentation;
    struct {
        bool fixRectLR = true;
    } rect;
    struct {
        bool forceBranch = false;
    } f3dex;
    struct {
        bool fixBilerpMismatch = true;
        bool framebufferFastPath = true;
    } s2dex;
    struct {
        bool scaleLOD = false;
    } textures;
};

struct ApplicationConfiguration {
    std::filesystem::path appId = "prismo";
    std::filesystem::path dataPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
};

// The renderer's own configuration file: {"configuration": {...}}.
struct ConfigurationJSON {
    // On a parse or type error the record becomes the default record and the result is false.
    static bool read(UserConfiguration& config, std::istream& stream);
    static bool write(const UserConfiguration& config, std::ostream& stream);
};

}  // namespace PRISMO
