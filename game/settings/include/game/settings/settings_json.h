#pragma once
// The JSON form of the settings records. Enumerations are written as their member's name; a name outside the
// table, or a value that is not a string, reads as the table's first member.
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "base/contracts/renderer_seam.h"
#include "game/settings/graphics_settings.h"
#include "game/settings/user_settings.h"

namespace palimon::renderer {

NLOHMANN_JSON_SERIALIZE_ENUM(Resolution, {{Resolution::Original, "Original"},
                                          {Resolution::Original2x, "Original2x"},
                                          {Resolution::Auto, "Auto"}})
NLOHMANN_JSON_SERIALIZE_ENUM(WindowMode, {{WindowMode::Windowed, "Windowed"}, {WindowMode::Fullscreen, "Fullscreen"}})
NLOHMANN_JSON_SERIALIZE_ENUM(HUDRatioMode, {{HUDRatioMode::Original, "Original"},
                                            {HUDRatioMode::Clamp16x9, "Clamp16x9"},
                                            {HUDRatioMode::Full, "Full"}})
NLOHMANN_JSON_SERIALIZE_ENUM(GraphicsApi, {{GraphicsApi::Auto, "Auto"},
                                           {GraphicsApi::D3D12, "D3D12"},
                                           {GraphicsApi::Vulkan, "Vulkan"},
                                           {GraphicsApi::Metal, "Metal"}})
NLOHMANN_JSON_SERIALIZE_ENUM(AspectRatio, {{AspectRatio::Original, "Original"},
                                           {AspectRatio::Expand, "Expand"},
                                           {AspectRatio::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(Antialiasing, {{Antialiasing::None, "None"},
                                            {Antialiasing::MSAA2X, "MSAA2X"},
                                            {Antialiasing::MSAA4X, "MSAA4X"},
                                            {Antialiasing::MSAA8X, "MSAA8X"}})
NLOHMANN_JSON_SERIALIZE_ENUM(RefreshRate, {{RefreshRate::Original, "Original"},
                                           {RefreshRate::Display, "Display"},
                                           {RefreshRate::Manual, "Manual"}})
NLOHMANN_JSON_SERIALIZE_ENUM(HighPrecisionFramebuffer, {{HighPrecisionFramebuffer::Auto, "Auto"},
                                                        {HighPrecisionFramebuffer::On, "On"},
                                                        {HighPrecisionFramebuffer::Off, "Off"}})

void to_json(nlohmann::json& document, const GraphicsConfig& config);
void from_json(const nlohmann::json& document, GraphicsConfig& config);

}  // namespace palimon::renderer

namespace vantic {
NLOHMANN_JSON_SERIALIZE_ENUM(BackgroundInputMode, {{BackgroundInputMode::On, "On"}, {BackgroundInputMode::Off, "Off"}})
}  // namespace vantic

namespace qvc {

NLOHMANN_JSON_SERIALIZE_ENUM(FramerateMode, {{FramerateMode::Fps60, "60"},
                                             {FramerateMode::Fps90, "90"},
                                             {FramerateMode::Fps120, "120"},
                                             {FramerateMode::Fps144, "144"},
                                             {FramerateMode::Fps238, "238"},
                                             {FramerateMode::Uncapped, "Uncapped"},
                                             {FramerateMode::Custom, "Custom"},
                                             {FramerateMode::VSync, "VSync"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ResolutionMode, {{ResolutionMode::Native, "Native"},
                                              {ResolutionMode::Native2x, "Native2x"},
                                              {ResolutionMode::Res720p, "720p"},
                                              {ResolutionMode::Res1080p, "1080p"},
                                              {ResolutionMode::Res1440p, "1440p"},
                                              {ResolutionMode::Res2160p, "2160p"},
                                              {ResolutionMode::Window, "Window"}})

void to_json(nlohmann::json& document, const ExtraGraphicsConfig& config);
// Starts from the defaults; absent keys keep them.
void from_json(const nlohmann::json& document, ExtraGraphicsConfig& config);

// One key of a settings document, or `fallback` when the document is not an object, the key is absent or its
// value has a type that cannot stand for T (a hand-edited file must never stop the program from starting).
// Integers come from numbers (fractions cut; values outside 32 bits count as absent) and booleans;
// booleans and strings only from their own JSON types; enumerations by their tables.
template <typename T>
T from_or_default(const nlohmann::json& document, const char* key, T fallback) {
    if (!document.is_object()) {
        return fallback;
    }
    auto it = document.find(key);
    if (it == document.end()) {
        return fallback;
    }
    const nlohmann::json& value = *it;
    if constexpr (std::is_enum_v<T>) {
        return value.get<T>();
    } else if constexpr (std::is_same_v<T, bool>) {
        return value.is_boolean() ? value.get<bool>() : fallback;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value.is_string() ? value.get<std::string>() : fallback;
    } else {
        static_assert(std::is_same_v<T, int32_t>, "settings hold 32-bit integers");
        constexpr auto lowest = std::numeric_limits<int32_t>::min();
        constexpr auto highest = std::numeric_limits<int32_t>::max();
        if (value.is_boolean()) {
            return value.get<bool>() ? 1 : 0;
        }
        if (value.is_number_unsigned()) {
            uint64_t v = value.get<uint64_t>();
            return v <= uint64_t(highest) ? int32_t(v) : fallback;
        }
        if (value.is_number_integer()) {
            int64_t v = value.get<int64_t>();
            return v >= lowest && v <= highest ? int32_t(v) : fallback;
        }
        if (value.is_number_float()) {
            double v = std::trunc(value.get<double>());
            return std::isfinite(v) && v >= lowest && v <= highest ? int32_t(v) : fallback;
        }
        return fallback;
    }
}

}  // namespace qvc
