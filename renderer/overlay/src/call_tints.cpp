/*
 * Turns one recorded draw call into a packed colour for the debugger. callTint picks the active
 * view and hands the call's description to one of two helpers, which read the workload's tiles or
 * transform groups and change nothing. Each outcome is a fixed colour or one computed from a seed,
 * and zero when no view applies.
 */
#include "call_tints.h"

#include "renderer/frame_interp/call_matching.h"
#include "renderer/frame_interp/matrix_functions.h"
#include "renderer/interface/prismo_values.h"

namespace PRISMO {
namespace {

uint32_t pack(float r, float g, float b, float a) { return ColorConverter::RGBA32::toRGBA(glm::vec4(r, g, b, a)); }

const glm::vec4 kAutoGroupBase(0.0f, 0.0f, 0.25f, 0.5f);
const glm::vec4 kAssignedGroupBase(0.25f, 0.0f, 0.0f, 0.5f);

uint32_t nativeSamplerTint(const Workload& workload, const DrawCall& call) {
    // Must come first: with no tiles, native and tileCount would both be 0 and the call would pass
    // for all native.
    if (call.tileCount == 0) return CallTints::NativeSamplerIgnored;
    uint32_t native = 0;
    for (uint32_t i = 0; i < call.tileCount; i++) {
        if (workload.drawData.rdpTiles[call.tileIndex + i].nativeSampler != 0) native++;
    }
    if (native == call.tileCount) return CallTints::NativeSamplerAll;
    return native == 0 ? CallTints::NativeSamplerNone : CallTints::NativeSamplerAny;
}

// A call whose arrays do not reach its group counts as one without a group.
uint32_t transformGroupTint(const Workload& workload, const DrawCall& call) {
    const uint32_t matrixIndex = call.minWorldMatrix;
    const TransformGroup* group = worldTransformGroup(workload.drawData, matrixIndex);
    const uint32_t id = group != nullptr ? group->matrixId : kMatrixIdAuto;
    if (id == kMatrixIdNever) return CallTints::MatrixGroupIgnored;
    // Ungrouped calls share one id, so seeding with it would give them all one colour; their
    // matrix index tells them apart.
    uint32_t seed = id == kMatrixIdAuto ? matrixIndex : id;
    const float r1 = pseudoRandom(seed);
    const float r2 = pseudoRandom(seed);
    // With r1 = 0.4 and r2 = 0.5, an auto group gives (0, 0.1, 0.625, 0.5) and an assigned one
    // (0.55, 0.125, 0, 0.5): blue against red.
    const glm::vec4 color = id == kMatrixIdAuto ? kAutoGroupBase + glm::vec4(0.0f, 0.25f * r1, 0.75f * r2, 0.0f)
                                                : kAssignedGroupBase + glm::vec4(0.75f * r1, 0.25f * r2, 0.0f, 0.0f);
    return ColorConverter::RGBA32::toRGBA(color);
}

}  // namespace

const uint32_t CallTints::HoverHighlight = pack(1.0f, 0.0f, 1.0f, 0.5f);
const uint32_t CallTints::NativeSamplerAll = pack(0.25f, 0.75f, 0.25f, 0.5f);
const uint32_t CallTints::NativeSamplerAny = pack(0.25f, 0.25f, 0.75f, 0.5f);
const uint32_t CallTints::NativeSamplerNone = pack(0.75f, 0.25f, 0.25f, 0.5f);
const uint32_t CallTints::NativeSamplerIgnored = pack(0.25f, 0.25f, 0.25f, 0.5f);
const uint32_t CallTints::MatrixGroupIgnored = pack(0.25f, 0.25f, 0.25f, 0.5f);

uint32_t callTint(const Workload& workload, const Projection& projection, const GameCall& call, TintOptions options) {
    if (options.viewNativeSamplers) return nativeSamplerTint(workload, call.callDesc);
    if (options.viewTransformGroups && projection.usesViewport()) return transformGroupTint(workload, call.callDesc);
    return 0;
}

}  // namespace PRISMO
