#pragma once
// What the blender setting asks of the emulation: whether fixed-function blending reproduces it and, for two
// known two-cycle settings, which approximation the raster shaders use.
#include <cstdint>

namespace PRISMO {

struct BlenderCycleRequirements {
    bool passthrough = false;
    bool numeratorCanOverflow = false;
    bool usesFramebufferColor = false;
};

struct EmulationRequirements {
    BlenderCycleRequirements cycles[2];
    bool simpleEmulation = false;
    uint32_t approximation = 0;
};

struct Blender {
    static EmulationRequirements checkEmulationRequirements(uint32_t otherModeL, uint32_t otherModeH);
};

}  // namespace PRISMO
