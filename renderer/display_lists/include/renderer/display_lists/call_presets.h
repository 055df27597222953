#pragma once
// The state hub's presets: one library of each kind, consulted at every full sync. A draw call matching a draw-call
// preset gets the named material's parameters, interpolation flag and lights; enabled light presets light the frame.
#include "renderer/display_lists/workload.h"
#include "renderer/presets/draw_call_key.h"
#include "renderer/presets/draw_call_presets.h"
#include "renderer/presets/light_presets.h"
#include "renderer/presets/material_presets.h"
#include "renderer/presets/scene_presets.h"

namespace PRISMO {

// Tiles sampling a framebuffer tile copy carry a copy id, not a hash: their slots stay zero.
DrawCallKey drawCallKeyOf(const DrawCall& call, const DrawData& drawData);

struct PresetLibraries {
    PresetSceneLibrary scenes;
    PresetMaterialLibrary materials;
    PresetLightsLibrary lights;
    PresetDrawCallLibrary drawCalls;
};

// Gives every call of the workload the materials of the draw-call presets it matches, in preset name order: the
// selected parameter fields (in the call and in the workload's list), the interpolation flag, and the named light
// preset's enabled lights placed at the call.
void applyCallPresets(PresetLibraries& presets, Workload& workload);

// The enabled lights of every enabled light preset, as they are, in preset and light name order.
void appendPresetLights(const PresetLightsLibrary& lights, Workload& workload);

// A preset light placed at a call: scaled and moved by the call's world translation, tinted by its colours.
interop::PointLight placedLight(const interop::PointLight& light, const PresetMaterial& material,
                                const interop::float3& translation, const DrawCall& call);

}  // namespace PRISMO
