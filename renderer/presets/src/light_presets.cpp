/*
 * Converts point lights and name-keyed sets of them to and from JSON, and names, renames and
 * creates lights for an editor. The to_json and from_json overloads sit in namespace interop
 * because nlohmann::json finds them by argument-dependent lookup; PresetLights::readJson and
 * writeJson reach them that way. A light's map key is stored as the "name" member of its array
 * element and becomes the key again on reading. renameLight changes such a key in place of the old
 * one, while uniqueLightName only proposes a free key and leaves inserting to its caller.
 */
#include "renderer/presets/light_presets.h"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "renderer/presets/vector_json.h"

namespace interop {

void to_json(nlohmann::json& json, const PointLight& l) {
    json = nlohmann::json{{"position", l.position},
                          {"direction", l.direction},
                          {"diffuseColor", l.diffuseColor},
                          {"attenuationRadius", l.attenuationRadius},
                          {"pointRadius", l.pointRadius},
                          {"spotFalloffCosine", l.spotFalloffCosine},
                          {"spotMaxCosine", l.spotMaxCosine},
                          {"specularColor", l.specularColor},
                          {"shadowOffset", l.shadowOffset},
                          {"attenuationExponent", l.attenuationExponent},
                          {"flickerIntensity", l.flickerIntensity},
                          {"groupBits", l.groupBits}};
}

// A missing key takes the default given here, while a key of the wrong type throws. These defaults
// differ from newEditorLight: pointRadius is 5 here and 15 there, direction.y is -10 here and -1
// there.
void from_json(const nlohmann::json& json, PointLight& l) {
    l.position = json.value("position", float3{});
    l.direction = json.value("direction", float3{0.0f, -10.0f, 0.0f});
    l.diffuseColor = json.value("diffuseColor", float3{1.0f, 1.0f, 1.0f});
    l.attenuationRadius = json.value("attenuationRadius", 500.0f);
    l.pointRadius = json.value("pointRadius", 5.0f);
    l.spotFalloffCosine = json.value("spotFalloffCosine", 1.0f);
    l.spotMaxCosine = json.value("spotMaxCosine", 1.0f);
    l.specularColor = json.value("specularColor", float3{0.5f, 0.5f, 0.5f});
    l.shadowOffset = json.value("shadowOffset", 5.0f);
    l.attenuationExponent = json.value("attenuationExponent", 1.0f);
    l.flickerIntensity = json.value("flickerIntensity", 0.0f);
    l.groupBits = json.value("groupBits", uint32_t(1));
}

}  // namespace interop

namespace PRISMO {

bool PresetLights::readJson(const nlohmann::json& json) {
    if (!PresetBase::readJson(json)) return false;
    const auto list = json.find("lights");
    // A preset without "lights" is valid and leaves the map as it was.
    if (list == json.end()) return true;
    for (const nlohmann::json& element : *list) {
        // The name is required: at() throws when it is missing, unlike the members read with
        // value().
        const std::string name = element.at("name").get<std::string>();
        if (name.empty()) continue;
        Light light;
        // A missing description becomes an empty object, so from_json fills in its defaults.
        light.description = element.value("description", nlohmann::json::object()).get<interop::PointLight>();
        light.enabled = element.value("enabled", false);
        // A repeated name replaces the earlier light, so the last one in the list wins.
        lights.insert_or_assign(name, light);
    }
    return true;
}

bool PresetLights::writeJson(nlohmann::json& json) const {
    const bool result = PresetBase::writeJson(json);
    // Starting from an explicit array makes an empty map come out as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, light] : lights)
        list.push_back({{"name", name}, {"description", light.description}, {"enabled", light.enabled}});
    json["lights"] = std::move(list);
    return result;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one to the run of digits at the end, keeping its width; a run of nines grows by a leading "1".
std::string countUp(std::string name) {
    // Works from the right like a carry: "x_09" turns the 9 into 0, then the 0 into 1, giving
    // "x_10".
    size_t i = name.size();
    while (i > 0 && isDigit(name[i - 1])) {
        if (name[i - 1] != '9') {
            name[i - 1]++;
            return name;
        }
        name[--i] = '0';
    }
    // Here i is at the start of the digits, which are now zeros: "point_99" has become "point_00"
    // and gets its "1" at index 6.
    name.insert(i, 1, '1');
    return name;
}

}  // namespace

std::string uniqueLightName(const std::string& base, const std::map<std::string, PresetLights::Light>& lights) {
    // A base ending in a digit is counted up at least once, so "point_00" gives "point_01" even
    // when "point_00" is free.
    if (!base.empty() && isDigit(base.back())) {
        std::string name = countUp(base);
        while (lights.contains(name)) name = countUp(name);
        return name;
    }
    for (unsigned k = 0;; k++) {
        char suffix[16];
        // Three digits is a minimum width, so k = 1000 gives "_1000"; the buffer holds the longest
        // 32-bit value.
        std::snprintf(suffix, sizeof(suffix), "_%03u", k);
        std::string name = base + suffix;
        if (!lights.contains(name)) return name;
    }
}

// Returns null on success or a string literal to show the user, which needs no freeing. A light
// named from must exist unless to is refused or equal to it.
const char* renameLight(std::map<std::string, PresetLights::Light>& lights, const std::string& from,
                        const std::string& to) {
    // Comes first because the name's own entry would otherwise count as taken.
    if (to == from) return nullptr;
    if (lights.contains(to)) return "That name is already being used.";
    if (to.empty()) return "Please enter a valid name.";
    // A key can't change inside the map, which is ordered by it, so the node is taken out,
    // re-keyed and put back without copying the light.
    auto node = lights.extract(from);
    assert(!node.empty());
    node.key() = to;
    lights.insert(std::move(node));
    return nullptr;
}

interop::PointLight newEditorLight(const interop::float3& position) {
    interop::PointLight light{};
    light.position = position;
    light.direction = {0.0f, -1.0f, 0.0f};
    light.diffuseColor = {1.0f, 1.0f, 1.0f};
    light.attenuationRadius = 500.0f;
    light.pointRadius = 15.0f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {0.5f, 0.5f, 0.5f};
    light.shadowOffset = 5.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

// Scales the colour to unit length, so brightness is lost and hue stays: {3, 0, 4} has length 5
// and gives {0.6, 0, 0.8, 1}.
interop::float4 lightSphereColor(const interop::float3& d) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Black has no direction to scale, and dividing zero by zero would give NaN.
    if (length == 0.0f) return {0.0f, 0.0f, 0.0f, 1.0f};
    return {d.x / length, d.y / length, d.z / length, 1.0f};
}

}  // namespace PRISMO
