#pragma once
// Scene presets: scene-wide ambient, eye-light, global-illumination, tone-mapping and eye-adaptation values. Every
// frame carries a default one; a key missing from a stored preset takes its read default, not the constructor's.
#include <glm/vec3.hpp>

#include "renderer/presets/preset_library.h"

namespace PRISMO {

class PresetScene : public PresetBase {
public:
    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    glm::vec3 ambientBaseColor{0.03f};
    glm::vec3 ambientNoGIColor{0.03f};
    glm::vec3 eyeLightDiffuseColor{0.008f};
    glm::vec3 eyeLightSpecularColor{0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;

    bool readJson(const nlohmann::json& json) override;
    bool writeJson(nlohmann::json& json) const override;
};

using PresetSceneLibrary = PresetLibrary<PresetScene>;

}  // namespace PRISMO
