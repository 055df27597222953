/*
 * Reads and writes the lighting, tonemapping and luminance settings of a scene preset as JSON.
 * Both methods let PresetBase handle the shared part first and stop if it returns false.
 */
#include "renderer/presets/scene_presets.h"

#include "renderer/presets/vector_json.h"

namespace PRISMO {

// Absent keys take the defaults given here, not the values of a new PresetScene: lumaUpdateTime,
// for one, reads as 0 but starts at 1.1. A wrong type throws, which can leave the members above it
// already assigned.
bool PresetScene::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    estimateAmbientLight = json.value("estimateAmbientLight", true);
    ambientLightIntensity = json.value("ambientLightIntensity", 0.03f);
    ambientBaseColor = json.value("ambientBaseColor", glm::vec3(0.0f));
    ambientNoGIColor = json.value("ambientNoGIColor", glm::vec3(0.0f));
    eyeLightDiffuseColor = json.value("eyeLightDiffuseColor", glm::vec3(0.0f));
    eyeLightSpecularColor = json.value("eyeLightSpecularColor", glm::vec3(0.0f));
    giDiffuseStrength = json.value("giDiffuseStrength", 0.0f);
    giBackgroundStrength = json.value("giBackgroundStrength", 0.0f);
    tonemapExposure = json.value("tonemapExposure", 0.0f);
    tonemapWhite = json.value("tonemapWhite", 0.0f);
    tonemapBlack = json.value("tonemapBlack", 0.0f);
    minLuminance = json.value("minLuminance", 0.0f);
    luminanceRange = json.value("luminanceRange", 0.0f);
    lumaUpdateTime = json.value("lumaUpdateTime", 0.0f);
    return true;
}

bool PresetScene::writeJson(nlohmann::json& json) const {
    if (!PresetBase::writeJson(json)) return false;
    json["estimateAmbientLight"] = estimateAmbientLight;
    // JSON numbers are held as double, so 0.03f is written as 0.029999999329447746 and narrows
    // back to the same float.
    json["ambientLightIntensity"] = ambientLightIntensity;
    json["ambientBaseColor"] = ambientBaseColor;
    json["ambientNoGIColor"] = ambientNoGIColor;
    json["eyeLightDiffuseColor"] = eyeLightDiffuseColor;
    json["eyeLightSpecularColor"] = eyeLightSpecularColor;
    json["giDiffuseStrength"] = giDiffuseStrength;
    json["giBackgroundStrength"] = giBackgroundStrength;
    json["tonemapExposure"] = tonemapExposure;
    json["tonemapWhite"] = tonemapWhite;
    json["tonemapBlack"] = tonemapBlack;
    json["minLuminance"] = minLuminance;
    json["luminanceRange"] = luminanceRange;
    json["lumaUpdateTime"] = lumaUpdateTime;
    return true;
}

}  // namespace PRISMO
