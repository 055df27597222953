/*
 * Judges from the two other-mode words whether fixed-function blending can reproduce a draw. The
 * low word is unpacked into the inputs of both blender cycles, the cycles that count are
 * classified, and those flags settle simpleEmulation and, when it fails in two cycles, the
 * approximation.
 */
#include "blender.h"

namespace PRISMO {
namespace {

// P, A, M, B of one blender cycle from the other mode's low word.
struct CycleInputs {
    uint32_t p, a, m, b;
};

CycleInputs inputs(uint32_t low, int cycle) {
    const int shift = cycle == 0 ? 2 : 0;
    return {(low >> (28 + shift)) & 3, (low >> (24 + shift)) & 3, (low >> (20 + shift)) & 3, (low >> (16 + shift)) & 3};
}

// A or B of 3 is a zero weight, leaving one colour; B of 0 is one minus A, so equal P and M give
// that colour back.
bool isPassthrough(const CycleInputs& c) { return c.a == 3 || c.b == 3 || (c.p == c.m && c.b == 0); }
bool readsFramebuffer(const CycleInputs& c) { return c.p == 1 || c.m == 1; }

}  // namespace

EmulationRequirements Blender::checkEmulationRequirements(uint32_t otherModeL, uint32_t otherModeH) {
    EmulationRequirements r;
    const uint32_t cycleType = (otherModeH >> 20) & 3;
    int cycles = cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
    // With bit 14 clear the last cycle is not counted: two cycles become one, and one becomes
    // none, which returns as simple.
    if (((otherModeL >> 14) & 1) == 0) cycles = cycles > 0 ? cycles - 1 : 0;
    if (cycles == 0) {
        r.simpleEmulation = true;
        return r;
    }
    const CycleInputs first = inputs(otherModeL, 0), second = inputs(otherModeL, 1);
    bool normalised = false;
    if (isPassthrough(first)) {
        r.cycles[0].passthrough = true;
        normalised = true;
    } else {
        normalised = first.b == 0;
        r.cycles[0].numeratorCanOverflow = first.b != 0;
    }
    r.cycles[0].usesFramebufferColor = readsFramebuffer(first);
    if (cycles == 2) {
        if (isPassthrough(second))
            r.cycles[1].passthrough = true;
        else
            r.cycles[1].numeratorCanOverflow = second.b != 0;
        r.cycles[1].usesFramebufferColor = readsFramebuffer(second);
    }
    const BlenderCycleRequirements& c0 = r.cycles[0];
    const BlenderCycleRequirements& c1 = r.cycles[1];
    r.simpleEmulation = !(c0.usesFramebufferColor && !normalised);
    if (cycles == 2) {
        // Fixed-function blending runs after the shader, too late for a second cycle that needs
        // the first one's mix with the framebuffer.
        if (c0.usesFramebufferColor && !c0.passthrough && normalised) r.simpleEmulation = false;
        if (c1.numeratorCanOverflow && c1.usesFramebufferColor) r.simpleEmulation = false;
    }
    if (!r.simpleEmulation && cycles == 2) {
        // The order matters, since settings matching this test also match the next. In two-cycle
        // mode a low word of 0x00504000 has M of 1 and zeros elsewhere in both cycles, giving 1.
        if (first.m == 1 && second.m == 1 && first.p == 0 && second.p == 0 && first.a == 0 && second.a == 0 &&
            first.b == 0 && second.b == 0)
            r.approximation = 1;
        else if (first.m == 1 && second.m == 1 && second.b == 0 && first.b == 0 && second.p == 0 && first.p != 1)
            r.approximation = 2;
    }
    return r;
}

}  // namespace PRISMO
