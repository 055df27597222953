/*
 * Draws the window in which the draw call, material, light and scene presets are listed and
 * edited. Each tab runs libraryList for the rows, the file buttons and the naming popup, then an
 * editor for the preset whose name the tab's state holds. Edits go straight into the libraries;
 * changes to draw calls and materials must also reach the draw call library's cache, or it would
 * go on serving old values. The light tab draws its spheres, handles and ranges into the gizmo
 * context as well, and there the list must run before the editor. All of it has to be called
 * inside an ImGui frame.
 */
#include "renderer/overlay/preset_editors.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/platform/log.h"

namespace PRISMO {
namespace {

// ImGui finds a popup by this text together with the current id stack, so opening and beginning it
// must use the same text at the same level.
constexpr const char* kNamePopup = "New preset name";
// A new light is put this far in front of the camera.
constexpr float kNewLightDistance = 150.0f;
// A light's sphere is this share of the picture's height.
constexpr float kLightSpherePixels = 0.01f;
// Cone rings are this share of the direction's length apart; the last of the twenty, at index 19,
// lies 2.85 lengths out.
constexpr float kConeStep = 0.15f;
constexpr int kConeRings = 20;
constexpr int32_t kRangeSegments = 64;

glm::vec3 toGlm(const interop::float3& v) { return {v.x, v.y, v.z}; }
constexpr const char* kDeletePopup = "Delete preset";

const std::vector<platform::FileFilter>& jsonFilters() {
    static const std::vector<platform::FileFilter> filters = {{"JSON", "json"}};
    return filters;
}

// Names longer than 255 bytes are cut, which leaves room for the terminator that memcpy does not
// add.
void copyName(std::array<char, 256>& buffer, const std::string& name) {
    const size_t length = std::min(name.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), name.data(), length);
    buffer[length] = '\0';
}

// The material rows: a label, the bit that switches the field on, and its drag's speed and range.
struct MaterialRow {
    const char* label;
    uint32_t bit;
    float speed, min, max;
};
// The rows appear in this order. Each bit must also have an entry in kMaterialFields, which
// supplies the offset and size of the value. The light group mask is not among them because it is
// an integer; materialSelection adds its row by hand.
constexpr MaterialRow kMaterialRows[] = {
    {"Ignore normal factor", 0x1, 1.0f, 0.0f, 1.0f},
    {"UV detail scale", 0x2, 0.01f, -50.0f, 50.0f},
    {"Reflection factor", 0x4, 0.01f, 0.0f, 1.0f},
    {"Reflection fresnel factor", 0x8, 0.01f, 0.0f, 1.0f},
    {"Roughness factor", 0x10, 0.001f, 0.0f, 1.0f},
    {"Refraction factor", 0x20, 0.01f, 0.0f, 2.0f},
    {"Shadow catcher factor", 0x40, 0.01f, 0.0f, 1.0f},
    {"Specular color", 0x80, 0.01f, 0.0f, 100.0f},
    {"Specular exponent", 0x100, 0.1f, 0.0f, 1000.0f},
    {"Solid alpha multiplier", 0x200, 0.01f, 0.0f, 10.0f},
    {"Shadow alpha multiplier", 0x400, 0.01f, 0.0f, 10.0f},
    {"Depth order bias", 0x800, 0.01f, -10000.0f, 10000.0f},
    {"Depth decal bias", 0x40000, 0.01f, 0.0f, 1000.0f},
    {"Shadow ray bias", 0x2000, 1.0f, 0.0f, 1000.0f},
    {"Self light", 0x4000, 0.01f, 0.0f, 10.0f},
    {"Diffuse color mix", 0x10000, 0.01f, 0.0f, 1.0f},
};

const MaterialField& fieldOf(uint32_t bit) {
    for (const MaterialField& field : kMaterialFields)
        if (field.bit == bit) return field;
    QVC_ASSERT(false, "every material row has a field");
    return kMaterialFields[0];
}

bool dragFloats(const char* label, float* values, int count, float speed, float min, float max) {
    // ImGui limits a drag only when min is below max, so equal bounds, dragVector's default, leave
    // it unlimited. A value typed into the field is not held to the range.
    return ImGui::DragScalarN(label, ImGuiDataType_Float, values, count, speed, &min, &max, "%.3f");
}

bool dragVector(const char* label, interop::float3& value, float speed, float min = 0.0f, float max = 0.0f) {
    // The vector is handed over as three floats in a row, starting at x.
    return dragFloats(label, &value.x, 3, speed, min, max);
}

}  // namespace

// Draws the scrolling list of presets and then the controls under it. The result is true when a
// preset was switched on or off or libraryBottom reports a change; picking a row alone does not
// count.
template <typename Library, typename Preset>
bool PresetEditors::libraryList(const char* childId, Library& library, LibraryEditor& editor, const Preset& templ,
                                DebuggerServices& services) {
    PresetEditState& state = editor.state;
    bool changed = false;
    ImGui::BeginChild(childId, ImVec2(0.0f, 160.0f));
    for (auto& [name, preset] : library.presets) {
        // The widgets in every row share their labels, so the preset's name sets their ids apart.
        ImGui::PushID(name.c_str());
        changed |= ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        // Allowing overlap lets the two buttons placed on top of the row receive their own clicks.
        if (ImGui::Selectable(name.c_str(), name == state.selectedPresetName, ImGuiSelectableFlags_AllowItemOverlap))
            state.selectedPresetName = name;
        observe(name);
        ImGui::SameLine(ImGui::GetWindowWidth() - 130.0f);
        if (ImGui::Button("Rename##preset")) {
            // The popup is begun in libraryBottom, outside this child window and row id. Opened
            // here it would have another id and never show, so the request is left in a flag.
            state.openNamePopup = true;
            state.selectedPresetName = name;
            copyName(editor.nameBuffer, name);
        }
        observe("Rename " + name);
        ImGui::SameLine();
        if (ImGui::Button("Delete##preset")) ImGui::OpenPopup(kDeletePopup);
        observe("Delete " + name);
        if (ImGui::BeginPopupModal(kDeletePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::TextUnformatted("Are you sure you want to delete this preset?");
            if (ImGui::Button("OK##deletePopup")) {
                // Only noted here: erasing the preset now would break the loop over the map.
                // libraryBottom removes it once the loop is done.
                state.pendingDeleteName = name;
                ImGui::CloseCurrentPopup();
            }
            observe("Confirm delete");
            ImGui::SameLine();
            if (ImGui::Button("Cancel##deletePopup")) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    // ImGui requires this call even when the child window is clipped away.
    ImGui::EndChild();
    // libraryBottom stands first because a true left side would skip the right, and its buttons
    // and popup would vanish for that frame.
    return libraryBottom(library, editor, templ, services) || changed;
}

template <typename Library, typename Preset>
bool PresetEditors::libraryBottom(Library& library, LibraryEditor& editor, const Preset& templ,
                                  DebuggerServices& services) {
    PresetEditState& state = editor.state;
    // Runs after the list's loop has ended, so no iterator or reference into the map is still in
    // use.
    bool changed = applyPendingDelete(library, state);
    if (ImGui::Button("New preset")) {
        ImGui::OpenPopup(kNamePopup);
        // The popup serves both new names and renames. A new preset comes to it with no selected
        // name, a rename with the old one, and the checks below receive that state.
        state.selectedPresetName.clear();
        editor.nameBuffer[0] = '\0';
    }
    observe("New preset");
    ImGui::SameLine();
    if (ImGui::Button("Load library")) {
        state.lastFilePath = services.openFile(jsonFilters());
        // An empty path means that no file was chosen, and the library stays as it is.
        if (!state.lastFilePath.empty()) {
            library.replaceFrom(state.lastFilePath);
            changed = true;
        }
    }
    observe("Load library");
    ImGui::SameLine();
    if (ImGui::Button("Save library")) {
        state.lastFilePath = services.saveFile(jsonFilters());
        if (!state.lastFilePath.empty()) {
            library.save(state.lastFilePath);
            // Saving reports a change too, so the draw call and material tabs clear the cache
            // after it.
            changed = true;
        }
    }
    observe("Save library");
    if (state.openNamePopup) {
        // Carries out a request left by a row's Rename button or by draw for promptForNew, now at
        // the id level where the popup is begun.
        ImGui::OpenPopup(kNamePopup);
        state.openNamePopup = false;
    }
    if (ImGui::BeginPopupModal(kNamePopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::InputText("##newPresetName", editor.nameBuffer.data(), editor.nameBuffer.size());
        observe("Name field");
        const std::string name = editor.nameBuffer.data();
        // Checked anew in every frame, so the button and the message follow the text as it is
        // typed.
        const PresetNameCheck check = checkPresetName(library, state, name);
        ImGui::BeginDisabled(check != PresetNameCheck::Accepted);
        if (ImGui::Button("OK")) {
            changed |= confirmPresetName(library, state, name, templ);
            ImGui::CloseCurrentPopup();
        }
        observe("OK");
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        if (check == PresetNameCheck::Empty) ImGui::TextUnformatted("Please enter a valid name.");
        if (check == PresetNameCheck::Taken) ImGui::TextUnformatted("That name is already being used.");
        ImGui::EndPopup();
    }
    return changed;
}

// Leaves a request for the next draw: the given key becomes the template for a new preset, and the
// flags bring up the draw call tab with its naming popup.
void PresetEditors::promptForNew(const DrawCallKey& key) {
    newDrawCall.key = key;
    newDrawCall.mask = DrawCallMask::defaultAll();
    promptNew = true;
    selectDrawCallTab = true;
}

void PresetEditors::draw(PresetLibraries& libraries, DebuggerServices& services, gizmos::Context& view) {
    if (selectDrawCallTab) ImGui::SetNextWindowFocus();
    // Right of the game editor's default place, so that neither hides the other at first.
    ImGui::SetNextWindowPos(ImVec2(400.0f, 60.0f), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(520.0f, 560.0f), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Presets")) {
        // End has to be called even when Begin returns false. A request to select the tab is not
        // lost by returning here, since its flag is cleared further down.
        ImGui::End();
        return;
    }
    if (ImGui::BeginTabBar("##presetLibraries")) {
        // Read before the flag is cleared on the next line, so the tab is forced open once and the
        // user can leave it afterwards.
        const ImGuiTabItemFlags drawCallFlags = selectDrawCallTab ? ImGuiTabItemFlags_SetSelected : 0;
        selectDrawCallTab = false;
        const bool drawCallsOpen = ImGui::BeginTabItem("Draw calls", nullptr, drawCallFlags);
        observe("Draw calls tab");
        if (drawCallsOpen) {
            // Kept until the tab's contents are really drawn, as a tab selected by flag may open
            // only a frame later.
            if (promptNew) {
                drawCalls.state.openNamePopup = true;
                drawCalls.state.selectedPresetName.clear();
                drawCalls.nameBuffer[0] = '\0';
                promptNew = false;
            }
            if (libraryList("##drawCallPresets", libraries.drawCalls, drawCalls, newDrawCall, services)) {
                // Drops a key left by promptForNew, so that the next new preset does not inherit
                // it. Every reported change does this, even a preset being switched off; the mask
                // is kept.
                newDrawCall.key = DrawCallKey{};
                libraries.drawCalls.clearCache();
            }
            drawCallSelection(libraries);
            ImGui::EndTabItem();
        }
        const bool materialsOpen = ImGui::BeginTabItem("Materials");
        observe("Materials tab");
        if (materialsOpen) {
            if (libraryList("##materialPresets", libraries.materials, materials, PresetMaterial(), services))
                libraries.drawCalls.clearCache();
            materialSelection(libraries);
            ImGui::EndTabItem();
        }
        const bool lightsOpen = ImGui::BeginTabItem("Lights");
        observe("Lights tab");
        if (lightsOpen) {
            libraryList("##lightPresets", libraries.lights, lights, PresetLights(), services);
            // Must come before lightSelection: a click on a sphere sets the selected light and a
            // flag, and the editor reads both in the same frame.
            lightList(libraries.lights, view);
            lightSelection(libraries.lights, view);
            ImGui::EndTabItem();
        }
        const bool scenesOpen = ImGui::BeginTabItem("Scenes");
        observe("Scenes tab");
        if (scenesOpen) {
            libraryList("##scenePresets", libraries.scenes, scenes, PresetScene(), services);
            sceneSelection(libraries.scenes);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
}

void PresetEditors::drawCallSelection(PresetLibraries& libraries) {
    const auto found = libraries.drawCalls.presets.find(drawCalls.state.selectedPresetName);
    // Nothing is selected, or the selected preset has been deleted or renamed away, so there is
    // nothing to edit.
    if (found == libraries.drawCalls.presets.end()) return;
    PresetDrawCall& preset = found->second;
    ImGui::PushID(found->first.c_str());
    bool changed = false;
    struct Group {
        const char* label;
        uint32_t bit;
    };
    // Each group's bit is its position in the mask's attributes, not a value: position 8 stands
    // for 0x100.
    constexpr Group kGroups[] = {{"Texture hashes", 8}, {"Combine", 7}, {"Other mode", 9}, {"Geometry mode", 11}};
    for (const Group& group : kGroups) {
        ImGui::PushID(group.label);
        bool on = (preset.mask.attributes >> group.bit) & 1;
        if (ImGui::Checkbox("##Checkbox", &on)) {
            // The box was clicked, so flipping the bit brings the mask in line with it.
            preset.mask.attributes ^= uint64_t(1) << group.bit;
            changed = true;
        }
        ImGui::SameLine();
        if (on)
            ImGui::TextUnformatted(group.label);
        else
            ImGui::TextDisabled("%s", group.label);
        if (on) {
            if (group.bit == 8) {
                ImGui::Indent();
                for (int slot = 0; slot < 2; slot++) {
                    // Both fields are labelled "Hash"; without the slot in the id, ImGui would
                    // take them for one widget.
                    ImGui::PushID(slot);
                    changed |= ImGui::DragScalar("Hash", ImGuiDataType_U64, &preset.key.tmemHashes[slot], 1.0f);
                    ImGui::PopID();
                }
                ImGui::Unindent();
            } else if (group.bit == 7) {
                ImGui::SameLine();
                changed |= ImGui::DragScalar("##colorCombinerL", ImGuiDataType_U32, &preset.key.combineL, 1.0f);
                ImGui::SameLine();
                changed |= ImGui::DragScalar("##colorCombinerH", ImGuiDataType_U32, &preset.key.combineH, 1.0f);
            } else if (group.bit == 9) {
                ImGui::SameLine();
                changed |= ImGui::DragScalar("##otherModeL", ImGuiDataType_U32, &preset.key.otherModeL, 1.0f);
                ImGui::SameLine();
                changed |= ImGui::DragScalar("##otherModeH", ImGuiDataType_U32, &preset.key.otherModeH, 1.0f);
            } else {
                ImGui::SameLine();
                changed |= ImGui::DragScalar("##geometryMode", ImGuiDataType_U32, &preset.key.geometryMode, 1.0f);
            }
        }
        ImGui::PopID();
    }
    if (ImGui::BeginCombo("Material preset", preset.materialPresetName.c_str())) {
        if (ImGui::Selectable("Clear", false)) preset.materialPresetName.clear();
        for (const auto& [name, material] : libraries.materials.presets) {
            const bool selected = !preset.materialPresetName.empty() && name == preset.materialPresetName;
            if (ImGui::Selectable(name.c_str(), selected)) {
                preset.materialPresetName = name;
                changed = true;
            }
            observe("Material " + name);
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    observe("Material preset");
    ImGui::PopID();
    // The key or the mask may now match other draw calls, so no cached answer can be kept. One
    // clearing covers all edits of the frame.
    if (changed) libraries.drawCalls.clearCache();
}

void PresetEditors::materialSelection(PresetLibraries& libraries) {
    const auto found = libraries.materials.presets.find(materials.state.selectedPresetName);
    if (found == libraries.materials.presets.end()) return;
    PresetMaterial& material = found->second;
    interop::ExtraParams& d = material.description;
    ImGui::PushID(found->first.c_str());
    bool changed = false;
    // Draws one row: a box for the attribute's bit, then the label, and the input only while the
    // bit is on. Switching a row off leaves its value in place, so it is back when the row is
    // switched on again.
    const auto row = [&](const char* label, uint32_t bit, const std::function<bool()>& input) {
        ImGui::PushID(label);
        bool on = (d.enabledAttributes & bit) != 0;
        if (ImGui::Checkbox("", &on)) {
            d.enabledAttributes ^= bit;
            changed = true;
        }
        observe(label);
        ImGui::SameLine();
        if (on) {
            ImGui::TextUnformatted(label);
            ImGui::SameLine();
            // The compound assignment runs the input in any case; with a short-circuiting "or" the
            // widget would disappear after an earlier change.
            changed |= input();
        } else {
            ImGui::TextDisabled("%s", label);
        }
        ImGui::PopID();
    };
    auto* bytes = reinterpret_cast<unsigned char*>(&d);
    for (const MaterialRow& r : kMaterialRows) {
        const MaterialField& field = fieldOf(r.bit);
        float* values = reinterpret_cast<float*>(bytes + field.offset);
        // The field's size gives the number of inputs: 4 bytes make one float and 12 bytes make
        // three.
        row(r.label, r.bit, [&] { return dragFloats("##value", values, int(field.size / 4), r.speed, r.min, r.max); });
    }
    row("Light group mask bits", 0x8000, [&] {
        return ImGui::InputScalar("##value", ImGuiDataType_U32, &d.lightGroupMaskBits, nullptr, nullptr, "%u");
    });
    ImGui::NewLine();
    if (ImGui::BeginCombo("Light preset", material.lightPresetName.c_str())) {
        if (ImGui::Selectable("Clear", false)) {
            material.lightPresetName.clear();
            changed = true;
        }
        for (const auto& [name, preset] : libraries.lights.presets) {
            const bool selected = !material.lightPresetName.empty() && name == material.lightPresetName;
            if (ImGui::Selectable(name.c_str(), selected)) {
                material.lightPresetName = name;
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    // These values apply to the named light preset, so they are hidden without one but keep what
    // they hold.
    if (!material.lightPresetName.empty()) {
        changed |= dragFloats("Light scale", &material.lightScale, 1, 0.5f, 0.0f, FLT_MAX);
        changed |= dragFloats("Light prim color tint", &material.lightPrimColorTint, 1, 0.01f, 0.0f, 1.0f);
        changed |=
            dragFloats("Light prim alpha attenuation", &material.lightPrimAlphaAttenuation, 1, 0.01f, 0.0f, 1.0f);
        changed |= dragFloats("Light env color tint", &material.lightEnvColorTint, 1, 0.01f, 0.0f, 1.0f);
        changed |= dragFloats("Light env alpha attenuation", &material.lightEnvAlphaAttenuation, 1, 0.01f, 0.0f, 1.0f);
    }
    changed |= ImGui::Checkbox("Interpolation", &material.interpolationEnabled);
    ImGui::PopID();
    // A material edit hands the cache the new values under the preset's name, where a draw call
    // edit has to clear it.
    if (changed) libraries.drawCalls.updateMaterialInCache(found->first, material);
}

void PresetEditors::lightList(PresetLightsLibrary& library, gizmos::Context& view) {
    const auto found = library.presets.find(lights.state.selectedPresetName);
    if (found == library.presets.end()) return;
    PresetLights& preset = found->second;
    // Drawn before the rows, so a light picked in the picture is already highlighted in the list
    // in this frame.
    lightSpheres(preset, view);
    ImGui::PushID(found->first.c_str());
    for (auto& [name, light] : preset.lights) {
        ImGui::PushID(name.c_str());
        ImGui::Checkbox("##enabled", &light.enabled);
        ImGui::SameLine();
        if (ImGui::Selectable(name.c_str(), name == selectedLightName)) selectedLightName = name;
        observe("Light " + name);
        ImGui::PopID();
    }
    if (ImGui::Button("New##light")) {
        // The new light gets a name not yet in use and is selected at once, so its editor opens in
        // the same frame.
        selectedLightName = uniqueLightName("point_00", preset.lights);
        // From a camera at (0, 0, 0) looking along -z, the light lands at (0, 0, -150).
        const glm::vec3 inFront = view.appData.viewOrigin + view.appData.viewDirection * kNewLightDistance;
        preset.lights[selectedLightName] = {newEditorLight({inFront.x, inFront.y, inFront.z}), true};
    }
    observe("New light");
    // One selected name serves all light presets, so it may belong to a light that this preset
    // does not have. Looked up after the New button, it also finds a light just added.
    const bool lightSelected = preset.lights.contains(selectedLightName);
    ImGui::BeginDisabled(!lightSelected);
    ImGui::SameLine();
    if (ImGui::Button("Duplicate##light") && lightSelected) {
        const std::string copy = uniqueLightName(selectedLightName, preset.lights);
        preset.lights[copy] = preset.lights[selectedLightName];
        selectedLightName = copy;
    }
    observe("Duplicate light");
    ImGui::SameLine();
    if (ImGui::Button("Delete##light") && lightSelected) {
        preset.lights.erase(selectedLightName);
        // With the name emptied, lightSelection finds no light and draws no editor for the one
        // just erased.
        selectedLightName.clear();
    }
    observe("Delete light");
    ImGui::EndDisabled();
    ImGui::PopID();
}

// The lights' spheres, a hundredth of the picture high; a click on one selects the nearest under the cursor.
void PresetEditors::lightSpheres(PresetLights& preset, gizmos::Context& view) {
    const gizmos::AppData& data = view.appData;
    // Filled in the map's order. The second loop walks the map in the same order and pairs light
    // and sphere by index, so lights must not be added or removed in between.
    std::vector<gizmos::Sphere> spheres;
    for (const auto& [name, light] : preset.lights) {
        const glm::vec3 position = toGlm(light.description.position);
        // The radius is a hundredth of the picture's height at the light's distance, so near and
        // far lights look equally large.
        spheres.push_back({position, view.pixelsToWorldSize(position, data.viewportSize.y * kLightSpherePixels)});
    }
    // Past the last light when none is under the cursor.
    const size_t hovered = data.cursorValid && !view.gizmoHot()
                               ? gizmos::nearestHit(data.cursorRay, spheres).value_or(spheres.size())
                               : spheres.size();
    // Sorting by depth lets nearer spheres cover farther ones, whatever the order of their names.
    view.pushEnableSorting(true);
    size_t index = 0;
    for (const auto& [name, light] : preset.lights) {
        const interop::float4 color = lightSphereColor(light.description.diffuseColor);
        // Overwrites the top of the color stack without a push, so the last light's color stays
        // there; whoever draws next sets its own.
        view.color() = glm::vec4(color.x, color.y, color.z, 1.0f);
        view.alpha() = hovered == index ? 1.0f : 0.5f;
        view.drawSphereFilled(spheres[index].center, spheres[index].radius, -1);
        view.alpha() = 1.0f;
        if (hovered == index && data.mouseClicked) {
            selectedLightName = name;
            // Tells lightSelection to leave the handles out in this frame.
            lightPickedThisFrame = true;
        }
        index++;
    }
    view.popEnableSorting();
}

namespace {

// A spot's cone of a cosine: twenty rings along the direction, widening from the light's position.
void drawSpotCone(const interop::PointLight& light, float cosine, gizmos::Context& view) {
    const glm::vec3 position = toGlm(light.position);
    const glm::vec3 direction = toGlm(light.direction);
    // The rings' radius grows by k a step, which makes the half angle acos(-cosine). For a cosine
    // of -0.5 that is 60 degrees: with a direction 10 long, ring 10 lies 15 out with a radius of
    // about 26. The cosine must be negative, as the callers see to, or the angle would reach 90
    // degrees and more.
    const float k = glm::length(direction) * std::tan(std::acos(-cosine)) * kConeStep;
    for (int i = 0; i < kConeRings; i++)
        view.drawCircle(position + direction * (kConeStep * float(i)), direction, k * float(i), -1);
}

}  // namespace

// The handles and the direction with its cones, unless left out; then the light's three ranges as wire spheres.
void PresetEditors::lightGuides(interop::PointLight& light, const std::string& id, bool handles,
                                gizmos::Context& view) {
    if (handles) {
        view.alpha() = 1.0f;
        // Moves the light itself by writing through the pointer to x, y and z. The guides below
        // read the position afterwards and so follow the drag without a frame's delay.
        view.gizmoTranslation(id + "GizmoPosition", &light.position.x);
        // With both cosines at 1 the light has no direction to show.
        if (light.spotFalloffCosine < 1.0f || light.spotMaxCosine < 1.0f) {
            const glm::vec3 position = toGlm(light.position);
            const glm::vec3 end = position + toGlm(light.direction);
            view.drawLine(position, end, 5.0f, glm::vec4(0.6f, 0.75f, 0.9f, 1.0f));
            view.color() = glm::vec4(0.9f, 0.75f, 0.6f, 1.0f);
            view.drawSphereFilled(end, view.pixelsToWorldSize(end, view.appData.viewportSize.y * kLightSpherePixels),
                                  -1);
            // Cones are drawn for negative cosines alone; from 0 up, the ring radius would be
            // unbounded or negative.
            if (light.spotMaxCosine < 0.0f) {
                view.color() = glm::vec4(1.0f, 0.6f, 0.6f, 1.0f);
                drawSpotCone(light, light.spotMaxCosine, view);
            }
            if (light.spotFalloffCosine < 0.0f) {
                view.color() = glm::vec4(0.6f, 1.0f, 0.6f, 1.0f);
                drawSpotCone(light, light.spotFalloffCosine, view);
            }
        }
    }
    const interop::float4 color = lightSphereColor(light.diffuseColor);
    view.color() = glm::vec4(color.x, color.y, color.z, 1.0f);
    const glm::vec3 position = toGlm(light.position);
    // The three spheres share one color and are told apart by their alpha, from full to half.
    const struct {
        float radius, alpha;
    } ranges[] = {{light.attenuationRadius, 1.0f}, {light.pointRadius, 0.75f}, {light.shadowOffset, 0.5f}};
    for (const auto& range : ranges) {
        view.alpha() = range.alpha;
        view.drawSphere(position, range.radius, kRangeSegments);
    }
    view.alpha() = 1.0f;
}

void PresetEditors::lightSelection(PresetLightsLibrary& library, gizmos::Context& view) {
    const auto found = library.presets.find(lights.state.selectedPresetName);
    if (found == library.presets.end()) return;
    auto light = found->second.lights.find(selectedLightName);
    if (light == found->second.lights.end()) return;
    // The field shows the stored name in every frame and each keystroke renames; a refused name is only said for
    // that frame. Its id does not follow the name, so the field keeps the keyboard while the name is typed.
    char name[256] = {};
    std::snprintf(name, sizeof(name), "%s", light->first.c_str());
    ImGui::InputText("Name##light", name, sizeof(name));
    observe("Light name");
    // A copy, since a rename replaces the map's entry and a reference to the old key would dangle.
    const std::string current = light->first;
    // A null result means the name was accepted, which includes a name that did not change;
    // otherwise it is the message to show.
    if (const char* refused = renameLight(found->second.lights, current, name)) {
        ImGui::TextUnformatted(refused);
    } else if (current != name) {
        selectedLightName = name;
        // The iterator still refers to the entry under the old name, so it is looked up again
        // before further use.
        light = found->second.lights.find(selectedLightName);
    }
    // Built from preset and light names, so that equally named lights of two presets do not share
    // widget state or a handle's drag.
    const std::string id = found->first + "_" + light->first;
    ImGui::PushID(id.c_str());
    interop::PointLight& l = light->second.description;
    dragVector("Position", l.position, 1.0f);
    dragVector("Direction", l.direction, 1.0f);
    dragVector("Diffuse color", l.diffuseColor, 0.01f);
    dragFloats("Attenuation radius", &l.attenuationRadius, 1, 1.0f, 0.0f, FLT_MAX);
    dragFloats("Point radius", &l.pointRadius, 1, 1.0f, 0.0f, FLT_MAX);
    dragFloats("Spot maximum cosine", &l.spotMaxCosine, 1, 0.005f, -1.0f, 1.0f);
    dragFloats("Spot falloff cosine", &l.spotFalloffCosine, 1, 0.005f, -1.0f, l.spotMaxCosine);
    // The drag's upper bound does not cover a maximum lowered on its own: going from 0.5 to 0.2
    // with a falloff of 0.4 brings the falloff down to 0.2.
    l.spotFalloffCosine = std::min(l.spotFalloffCosine, l.spotMaxCosine);
    dragVector("Specular color", l.specularColor, 0.01f);
    dragFloats("Shadow offset", &l.shadowOffset, 1, 1.0f, 0.0f, FLT_MAX);
    dragFloats("Attenuation exponent", &l.attenuationExponent, 1, 0.01f, 0.0f, 256.0f);
    dragFloats("Flicker intensity", &l.flickerIntensity, 1, 0.01f, 0.0f, 1.0f);
    ImGui::InputScalar("Group bits", ImGuiDataType_S32, &l.groupBits, nullptr, nullptr);
    // The click that picked this light in the picture is still reported as a click. With handles
    // shown now, gizmoTranslation would take it for a grab and start a drag.
    lightGuides(l, id, !lightPickedThisFrame, view);
    lightPickedThisFrame = false;
    ImGui::PopID();
}

// Edits the selected scene in place and reports no change, since the draw call cache does not
// depend on it here.
void PresetEditors::sceneSelection(PresetSceneLibrary& library) {
    const auto found = library.presets.find(scenes.state.selectedPresetName);
    if (found == library.presets.end()) return;
    PresetScene& s = found->second;
    ImGui::PushID(found->first.c_str());
    ImGui::Checkbox("Estimate Ambient", &s.estimateAmbientLight);
    // The ambient light is either estimated, with an intensity to scale it, or given by two
    // colors; the side not shown keeps its values.
    if (s.estimateAmbientLight) {
        dragFloats("Ambient Intensity", &s.ambientLightIntensity, 1, 0.01f, 0.0f, FLT_MAX);
    } else {
        dragFloats("Ambient Base Color", &s.ambientBaseColor.x, 3, 0.01f, 0.0f, 100.0f);
        dragFloats("Ambient No GI Color", &s.ambientNoGIColor.x, 3, 0.01f, 0.0f, 100.0f);
    }
    dragFloats("Eye Light Diffuse Color", &s.eyeLightDiffuseColor.x, 3, 0.01f, 0.0f, 100.0f);
    dragFloats("Eye Light Specular Color", &s.eyeLightSpecularColor.x, 3, 0.01f, 0.0f, 100.0f);
    dragFloats("GI Diffuse Strength", &s.giDiffuseStrength, 1, 0.01f, 0.0f, 100.0f);
    dragFloats("GI Background Strength", &s.giBackgroundStrength, 1, 0.01f, 0.0f, 100.0f);
    dragFloats("Exposure", &s.tonemapExposure, 1, 0.01f, 0.0f, 20.0f);
    dragFloats("White Point", &s.tonemapWhite, 1, 0.01f, 0.0f, 10.0f);
    dragFloats("Black Level", &s.tonemapBlack, 1, 0.01f, 0.0f, 10.0f);
    dragFloats("Eye Adaption Minimum", &s.minLuminance, 1, 0.01f, -20.0f, 20.0f);
    dragFloats("Eye Adaption Range", &s.luminanceRange, 1, 0.01f, -20.0f, 20.0f);
    dragFloats("Eye Adaption Update Time", &s.lumaUpdateTime, 1, 0.01f, 0.0f, 4.0f);
    ImGui::PopID();
}

}  // namespace PRISMO
