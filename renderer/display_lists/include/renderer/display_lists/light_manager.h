#pragma once
// Sums up the lights of one projection's lit draw calls: equal directions merge into one weighted entry, ambient
// colours average, and the strongest direction gives an estimated sun for enhanced lighting.
#include <array>
#include <cstdint>
#include <vector>

#include "renderer/interop/rdp_records.h"

namespace PRISMO {

class LightManager {
public:
    struct Directional {
        interop::float4 direction{};
        interop::float4 colorSum{};
        float weight = 0.0f;
    };
    // A console light record as four host-order words.
    using Record = std::array<uint32_t, 4>;

    void reset();
    // Skips positional lights (kc not 0) when the microcode lights with them.
    void processLight(const Record& light, bool pointLighting);
    void processDirLight(const Record& light);
    void processPointLight(const Record&) {}
    void processAmbientLight(const Record& light);
    interop::PointLight estimatedSunLight(float intensity, float distance) const;
    // Zero when no ambient light was seen.
    interop::float3 estimatedAmbientLight(float intensity) const;

    const std::vector<Directional>& directionals() const { return directional; }
    int32_t ambientCount() const { return ambientSamples; }

private:
    std::vector<Directional> directional;
    std::vector<Directional> other;
    interop::float4 ambientSum{};
    int32_t ambientSamples = 0;
};

}  // namespace PRISMO
