#pragma once
// The JSON form of the vectors presets store: an array of numbers, each single-precision component widened exactly
// when written and narrowed when read. Extra elements are ignored; a short array raises the JSON library's
// out-of-range error and a value that is not an array its type error.
#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

#include "renderer/interop/rsp_records.h"

namespace interop {

void to_json(nlohmann::json& json, const float3& value);
void from_json(const nlohmann::json& json, float3& value);
void to_json(nlohmann::json& json, const float4& value);
void from_json(const nlohmann::json& json, float4& value);

}  // namespace interop

namespace glm {

void to_json(nlohmann::json& json, const vec3& value);
void from_json(const nlohmann::json& json, vec3& value);

}  // namespace glm
