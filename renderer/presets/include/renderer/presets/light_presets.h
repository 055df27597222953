#pragma once
// Light presets: named sets of named point lights, each with its own switch. Enabled lights of enabled presets join
// every frame; a material preset attaches the lights of one preset to its draw calls.
#include <map>
#include <string>

#include "renderer/interop/rdp_records.h"
#include "renderer/presets/preset_library.h"

namespace interop {

// All twelve keys; absent keys read as the defaults of a stored light, not those of a new one.
void to_json(nlohmann::json& json, const PointLight& light);
void from_json(const nlohmann::json& json, PointLight& light);

}  // namespace interop

namespace PRISMO {

class PresetLights : public PresetBase {
public:
    struct Light {
        interop::PointLight description{};
        bool enabled = false;
    };
    std::map<std::string, Light> lights;

    // A preset without "lights" reads as one without lights, so that an emptied preset survives a save and load.
    bool readJson(const nlohmann::json& json) override;
    // "lights" is written always, empty or not.
    bool writeJson(nlohmann::json& json) const override;
};

using PresetLightsLibrary = PresetLibrary<PresetLights>;

// A light name not used in the preset, never `base` itself: a trailing number counts up keeping its width
// ("point_09" -> "point_10", "x_99" -> "x_100"), other names get "_000", "_001" and so on.
std::string uniqueLightName(const std::string& base, const std::map<std::string, PresetLights::Light>& lights);

// Re-keys light `from` of the preset as `to`, keeping its record and flag. A taken or empty name changes nothing
// and gives the message the editor shows for that frame; null when renamed or when the name is unchanged.
const char* renameLight(std::map<std::string, PresetLights::Light>& lights, const std::string& from,
                        const std::string& to);

// What "New##light" adds: a light in front of the view.
interop::PointLight newEditorLight(const interop::float3& position);

// The colour a light's sphere is drawn in: its diffuse colour at unit length, alpha 1. A black light has no
// direction to normalise and stays black.
interop::float4 lightSphereColor(const interop::float3& diffuse);

}  // namespace PRISMO
