/*
 * Collects the lights a scene uses and condenses them into one estimated sun and one ambient
 * colour. Directional lights are merged by direction into weighted sums, and ambient lights into a
 * plain sum with a count. The estimates only read these sums, so they cover what was processed
 * since the last reset.
 */
#include "renderer/display_lists/light_manager.h"

#include <cmath>

namespace PRISMO {
namespace {

// Words hold the first byte on top: byte 5 is bits 16 to 23 of word 1.
uint8_t recordByte(const LightManager::Record& r, uint32_t i) { return uint8_t(r[i / 4] >> (24 - 8 * (i % 4))); }

interop::float3 color(const LightManager::Record& r) {
    return {recordByte(r, 0) / 255.0f, recordByte(r, 1) / 255.0f, recordByte(r, 2) / 255.0f};
}

}  // namespace

void LightManager::reset() {
    directional.clear();
    other.clear();
    ambientSum = {};
    ambientSamples = 0;
}

// With point lighting on, a nonzero byte 3 marks a record that is not taken as directional, so its
// direction bytes are not read.
void LightManager::processLight(const Record& light, bool pointLighting) {
    if (pointLighting && recordByte(light, 3) != 0) return;
    processDirLight(light);
}

void LightManager::processDirLight(const Record& light) {
    const interop::float3 c = color(light);
    // The weight is the squared colour length, so bright lights dominate. Red 1.0 and red 0.5 from
    // one direction weigh 1 and 0.25 and average to 1.125 / 1.25 = 0.9.
    const float w = c.x * c.x + c.y * c.y + c.z * c.z;
    const interop::float4 d{float(int8_t(recordByte(light, 8))) / 127.0f, float(int8_t(recordByte(light, 9))) / 127.0f,
                            float(int8_t(recordByte(light, 10))) / 127.0f, 0.0f};
    for (Directional& entry : directional) {
        // Exact comparison works because equal direction bytes give equal floats.
        if (entry.direction.x == d.x && entry.direction.y == d.y && entry.direction.z == d.z) {
            entry.colorSum.x += c.x * w;
            entry.colorSum.y += c.y * w;
            entry.colorSum.z += c.z * w;
            entry.weight += w;
            return;
        }
    }
    directional.push_back({d, {c.x * w, c.y * w, c.z * w, 0.0f}, w});
}

void LightManager::processAmbientLight(const Record& light) {
    const interop::float3 c = color(light);
    ambientSum.x += c.x;
    ambientSum.y += c.y;
    ambientSum.z += c.z;
    ambientSamples++;
}

interop::PointLight LightManager::estimatedSunLight(float intensity, float distance) const {
    const Directional* best = nullptr;
    float bestWeight = 0.0f;
    for (const Directional& entry : directional)
        if (entry.weight > bestWeight) {
            best = &entry;
            bestWeight = entry.weight;
        }
    interop::float3 dir{0.5f, 1.0f, 0.0f}, c{0.8f, 0.7f, 0.6f};
    if (best != nullptr) {
        dir = {best->direction.x, best->direction.y, best->direction.z};
        c = {best->colorSum.x / best->weight, best->colorSum.y / best->weight, best->colorSum.z / best->weight};
    }
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // The light is placed at the given distance along its direction; a zero direction puts it at
    // the origin.
    const float scale = length > 0.0f ? distance / length : 0.0f;
    interop::PointLight light{};
    light.position = {dir.x * scale, dir.y * scale, dir.z * scale};
    light.direction = dir;
    light.diffuseColor = {c.x * intensity, c.y * intensity, c.z * intensity};
    light.attenuationRadius = 1e11f;
    light.pointRadius = distance * 0.01f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {c.x * intensity * 0.5f, c.y * intensity * 0.5f, c.z * intensity * 0.5f};
    light.shadowOffset = 0.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

interop::float3 LightManager::estimatedAmbientLight(float intensity) const {
    if (ambientSamples == 0) return {0.0f, 0.0f, 0.0f};
    const float k = intensity / float(ambientSamples);
    return {ambientSum.x * k, ambientSum.y * k, ambientSum.z * k};
}

}  // namespace PRISMO
