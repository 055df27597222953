/*
 * Stores vectors as plain JSON arrays in x, y, z, w order. The overloads live in the namespaces of
 * their types so that nlohmann::json can find them.
 */
#include "renderer/presets/vector_json.h"

#include <nlohmann/json.hpp>

namespace {

// Throws out_of_range when the array is too short and type_error when json is no array. Elements
// past those asked for are ignored.
float component(const nlohmann::json& json, size_t index) { return json.at(index).get<float>(); }

}  // namespace

namespace interop {

void to_json(nlohmann::json& json, const float3& value) {
    // Widening float to double is exact, so the value reads back unchanged.
    json = nlohmann::json::array({double(value.x), double(value.y), double(value.z)});
}

void from_json(const nlohmann::json& json, float3& value) {
    value = {component(json, 0), component(json, 1), component(json, 2)};
}

void to_json(nlohmann::json& json, const float4& value) {
    json = nlohmann::json::array({double(value.x), double(value.y), double(value.z), double(value.w)});
}

void from_json(const nlohmann::json& json, float4& value) {
    value = {component(json, 0), component(json, 1), component(json, 2), component(json, 3)};
}

}  // namespace interop

namespace glm {

void to_json(nlohmann::json& json, const vec3& value) {
    json = nlohmann::json::array({double(value.x), double(value.y), double(value.z)});
}

void from_json(const nlohmann::json& json, vec3& value) {
    value = {component(json, 0), component(json, 1), component(json, 2)};
}

}  // namespace glm
