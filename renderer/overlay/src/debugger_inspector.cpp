// The debugger panel's frame: its controls, the tints and statistics, the free camera, the video registers, the
// warnings and the signal processor's records; the framebuffer pairs follow in debugger_pairs.cpp.
#include "renderer/overlay/debugger_inspector.h"

#include <SDL2/SDL_scancode.h>

#include <algorithm>

#include "call_tints.h"
#include "debugger_panel.h"

namespace PRISMO {

std::string DebuggerInspector::framebufferPairName(uint32_t pairIndex) {
    return "Framebuffers #" + std::to_string(pairIndex);
}

// Neither index is checked here; both must name an existing projection of the workload.
std::string DebuggerInspector::projectionName(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    const Projection& projection = workload.fbPairs[pairIndex].projections[projectionIndex];
    return std::string(projectionTypeName(projection.type)) + " #" + std::to_string(projectionIndex);
}

void DebuggerInspector::enableFreeCamera(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    const uint32_t t = workload.fbPairs[pairIndex].projections[projectionIndex].transformsIndex;
    const DrawData& data = workload.drawData;
    // Without both matrices at this index there is nothing to start from: the camera is still
    // switched on, at scene 0, and its other values stay as they were.
    if (t >= data.viewTransforms.size() || t >= data.projTransforms.size()) {
        camera.enabled = true;
        camera.sceneIndex = 0;
        return;
    }
    PRISMO::enableFreeCamera(camera, data.viewTransforms[t], data.projTransforms[t]);
}

// Draws the whole panel for one frame. The order matters: controls change the options that
// colorPass reads, colorPass fills the statistics that frameStats prints, and the panels that
// highlight calls come after it so that its tints do not overwrite theirs.
void DebuggerInspector::inspect(const VIRecord& vi, Workload& workload, DebuggerServices& services,
                                DrawCallKey& presetKey, bool& presetRequested) {
    presetRequested = false;
    Panel panel{*this, vi, workload, services, presetKey, presetRequested};
    if (ImGui::BeginChild("##debugger")) {
        panel.controls();
        colorPass(workload);
        panel.frameStats();
        panel.freeCamera();
        panel.viRegisters();
        panel.warnings();
        panel.spriteCommands();
        panel.rspRecords();
        panel.framebufferPairs();
        panel.replacementModals();
    }
    // ImGui requires EndChild whatever BeginChild returned, so it stands outside the condition.
    ImGui::EndChild();
    // A request lasts for one frame at most: a warning clicked above can still reach the
    // framebuffer pairs drawn after it.
    focusRequested = false;
}

// Walks every recorded call once, rebuilding the statistics from zero and refreshing the tints for
// the current view options.
void DebuggerInspector::colorPass(const Workload& workload) {
    statistics = {};
    statistics.framebufferPairs = workload.fbPairCount;
    // resize zeroes only added entries; existing tints survive until the loop overwrites them.
    tints.resize(workload.gameCallCount, 0);
    const TintOptions options{viewTransformGroups, viewNativeSamplers};
    for (uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        // An index of -1 matches no pair and leaves the address unchanged.
        if (int32_t(p) == renderer.framebufferIndex) {
            renderer.framebufferAddress = renderer.viewDepthBuffer ? pair.depthImage.address : pair.colorImage.address;
        }
        // The last pair counts whether or not it asks for a sync, and only once: three pairs with
        // only the first marked give 2.
        if (pair.syncRequired || p + 1 == workload.fbPairCount) statistics.rdramSynchronizations++;
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            statistics.drawCalls += projection.gameCallCount;
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                const GameCall& call = projection.gameCalls[k];
                statistics.triangles += call.callDesc.triangleCount;
                // The hovered call is skipped, so the tint it already carries stays in place.
                if (hoveredCall != CallIndices{p, j, k}) setTint(call, callTint(workload, projection, call, options));
            }
        }
    }
}

// Selects a call whose tile range, or load range when tiles is false, contains the index. The
// search does not stop at the first match, so the last covering call in workload order wins.
void DebuggerInspector::selectCallsCovering(const Workload& workload, uint32_t index, bool tiles) {
    bool found = false;
    for (uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.gameCallCount; k++) {
                const DrawCall& c = projection.gameCalls[k].callDesc;
                const uint32_t first = tiles ? c.tileIndex : c.loadIndex;
                const uint32_t count = tiles ? c.tileCount : c.loadCount;
                // The first test keeps the unsigned subtraction from wrapping. With first = 10 and
                // count = 3, indices 10 to 12 match and 13 does not; a count of 0 matches nothing.
                if (index >= first && index - first < count) {
                    selectedCall = {p, j, k};
                    found = true;
                }
            }
        }
    }
    // With no match, the current selection and focus stay untouched.
    if (!found) return;
    (tiles ? selectedTileIndex : selectedLoadIndex) = int32_t(index);
    focusRequested = true;
}

void DebuggerInspector::Panel::text(const std::string& line) const {
    ImGui::TextUnformatted(line.c_str());
    note(line);
}

void DebuggerInspector::Panel::lines(const PanelLines& shown) const {
    for (const PanelLine& line : shown) {
        // Indents and unindents the same number of times, so one line's depth does not carry over
        // to the next.
        for (uint32_t i = 0; i < line.depth; i++) ImGui::Indent();
        text(line.text);
        for (uint32_t i = 0; i < line.depth; i++) ImGui::Unindent();
    }
}

// Holds the result in a local so that note can run after the widget has been submitted and before
// returning.
bool DebuggerInspector::Panel::button(const char* label) const {
    const bool pressed = ImGui::Button(label);
    note(label);
    return pressed;
}

bool DebuggerInspector::Panel::checkbox(const char* label, bool& value) const {
    const bool changed = ImGui::Checkbox(label, &value);
    note(label);
    return changed;
}

bool DebuggerInspector::Panel::header(const std::string& label) const {
    const bool open = ImGui::CollapsingHeader(label.c_str());
    note(label);
    return open;
}

bool DebuggerInspector::Panel::treeNode(const std::string& label) const {
    const bool open = ImGui::TreeNode(label.c_str());
    note(label);
    return open;
}

// The separate id lets the label change between frames without ImGui losing the node's open state.
// Passing the label through %s keeps percent signs in it from being read as formats.
bool DebuggerInspector::Panel::treeNode(const char* id, const std::string& label) const {
    const bool open = ImGui::TreeNode(id, "%s", label.c_str());
    note(label);
    return open;
}

void DebuggerInspector::Panel::controls() {
    // The button is on the left of the || and so is drawn every frame; a click and a key press in
    // the same frame toggle the pause only once.
    DebuggerRenderer& r = debugger.renderer;
    // The overlay's keys are SDL scancodes; holding F4 repeats.
    if (button(debugger.paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
        debugger.paused = !debugger.paused;
    }
    // Becomes -1 for a workload without pairs, which leaves "none" as the only choice.
    const int32_t lastPair = int32_t(workload.fbPairCount) - 1;
    ImGui::SliderInt("View Framebuffer", &r.framebufferIndex, -1, lastPair, "%d");
    note("View Framebuffer");
    // The slider does not pull back a value nobody touches, and this workload may have fewer pairs
    // than the last: index 5 with three pairs becomes 2.
    r.framebufferIndex = std::min(r.framebufferIndex, lastPair);
    ImGui::SameLine();
    ImGui::BeginDisabled(r.framebufferIndex < 0);
    checkbox("View Depth Buffer", r.viewDepthBuffer);
    ImGui::EndDisabled();
    const int32_t callCount = int32_t(workload.gameCallCount);
    // The upper end is the call count itself, not the last index: 40 calls give a range from -1 to
    // 40.
    ImGui::SliderInt("View Draw Call", &r.drawCallIndex, -1, callCount, "%d");
    note("View Draw Call");
    r.drawCallIndex = std::min(r.drawCallIndex, callCount);
    ImGui::SliderFloat("Interpolation Weight", &r.interpolationWeight, 0.0f, 1.0f, "%.3f");
    note("Interpolation Weight");
    checkbox("View Transform Groups", debugger.viewTransformGroups);
    checkbox("View Native Samplers", debugger.viewNativeSamplers);
}

void DebuggerInspector::Panel::frameStats() {
    const FrameStatistics& s = debugger.statistics;
    text("Frame stats");
    text(formatLine("Draw calls: %u", s.drawCalls));
    text(formatLine("Triangles: %u", s.triangles));
    text(formatLine("Framebuffer Pairs: %u", s.framebufferPairs));
    text(formatLine("RDRAM Synchronizations: %u", s.rdramSynchronizations));
}

void DebuggerInspector::Panel::freeCamera() {
    // Goes on only in the frame where the box is ticked, so a camera already in use is not reset
    // on later frames.
    if (!checkbox("Free Camera Enabled", debugger.camera.enabled) || !debugger.camera.enabled) return;
    for (uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            if (pair.projections[j].type == Projection::Type::Perspective) {
                debugger.enableFreeCamera(workload, p, j);
                // Ends the search within this pair only. Later pairs are still visited, so the
                // last pair with a perspective projection is the last to set the camera.
                break;
            }
        }
    }
}

void DebuggerInspector::Panel::viRegisters() {
    if (header("VI")) lines(viLines(vi));
}

void DebuggerInspector::Panel::warnings() {
    // The empty test comes first, so no header appears without warnings.
    if (workload.commandWarnings.empty() || !header("Warnings")) return;
    for (size_t i = 0; i < workload.commandWarnings.size(); i++) {
        const CommandWarning& warning = workload.commandWarnings[i];
        // Selectable takes its ID from its label, and two warnings may carry the same message; the
        // index keeps them apart.
        ImGui::PushID(int(i));
        const bool clicked = ImGui::Selectable(warning.message.c_str());
        note(warning.message);
        ImGui::PopID();
        // Leaves only after PopID, so the ID stack stays balanced for rows that were not clicked.
        if (!clicked) continue;
        // The type decides what the indices mean: for 0, indexA is a load; for 1, a tile;
        // otherwise the three indices name the call directly, and the load and tile selections are
        // cleared.
        switch (warning.type) {
            case 0:
                debugger.selectCallsCovering(workload, warning.indexA, false);
                break;
            case 1:
                debugger.selectCallsCovering(workload, warning.indexA, true);
                break;
            default:
                debugger.selectedCall = {warning.indexA, warning.indexB, warning.indexC};
                debugger.selectedLoadIndex = -1;
                debugger.selectedTileIndex = -1;
                debugger.focusRequested = true;
                break;
        }
    }
}

void DebuggerInspector::Panel::spriteCommands() {
    if (workload.spriteCommands.empty()) return;
    // A command covers consecutive calls: callIndex 4 with callCount 3 highlights 4, 5 and 6.
    // Indices that name no call of this workload are skipped.
    auto highlight = [&](const SpriteCommand& command) {
        for (uint32_t i = 0; i < command.callCount; i++) {
            const CallIndices indices{uint32_t(command.fbPairIndex), uint32_t(command.projectionIndex),
                                      uint32_t(command.callIndex) + i};
            if (callExists(workload, indices)) debugger.highlightDrawCall(workload, indices);
        }
    };
    const bool open = header("S2D Commands");
    // IsItemHovered refers to the last submitted item, so it has to directly follow the header;
    // testing before the early return lets a closed header highlight too.
    if (ImGui::IsItemHovered()) {
        for (const SpriteCommand& command : workload.spriteCommands) highlight(command);
    }
    if (!open) return;
    for (size_t i = 0; i < workload.spriteCommands.size(); i++) {
        const SpriteCommand& command = workload.spriteCommands[i];
        const bool commandOpen = header("Command #" + std::to_string(i));
        if (ImGui::IsItemHovered()) highlight(command);
        if (commandOpen) {
            // Each command shows the same texture controls, so the index gives them distinct IDs.
            ImGui::PushID(int(i));
            texturePanel(command.replacementHash, ReplacementShift::Auto);
            ImGui::PopID();
        }
    }
}

// Prints one section per kind of record; an empty list shows no header, and lines are formatted
// only while the header is open.
void DebuggerInspector::Panel::rspRecords() {
    const DrawData& d = workload.drawData;
    if (!d.rspFog.empty() && header("Fog")) {
        for (size_t i = 0; i < d.rspFog.size(); i++)
            text(formatLine("Fog #%zu: Mul %f Offset %f", i, d.rspFog[i].mul, d.rspFog[i].offset));
    }
    if (!d.rspLights.empty() && header("Lights")) {
        for (size_t i = 0; i < d.rspLights.size(); i++) {
            const interop::RSPLight& l = d.rspLights[i];
            text(formatLine("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, l.posDir.x,
                            l.posDir.y, l.posDir.z, l.col.x, l.col.y, l.col.z, l.colc.x, l.colc.y, l.colc.z, l.kc, l.kl,
                            l.kq));
        }
    }
    if (!d.rspLookAt.empty() && header("LookAt")) {
        for (size_t i = 0; i < d.rspLookAt.size(); i++) {
            const interop::RSPLookAt& l = d.rspLookAt[i];
            text(formatLine("LookAt #%zu: X %f %f %f Y %f %f %f", i, l.x.x, l.x.y, l.x.z, l.y.x, l.y.y, l.y.z));
        }
    }
    if (!d.modifyPositions.empty() && header("Modify")) {
        // Entries come in pairs, a packed word and then its value; the bound leaves out a trailing
        // word that has no value.
        for (size_t i = 0; i + 1 < d.modifyPositions.size(); i += 2) {
            // The low bit chooses Z or XY and the rest is the number shown: 13 prints as Modify Z
            // #6, 12 as Modify XY #6.
            const uint32_t word = d.modifyPositions[i];
            text(formatLine("%s #%u: %u (Raw value)", (word & 1) ? "Modify Z" : "Modify XY", word >> 1,
                            d.modifyPositions[i + 1]));
        }
    }
}

}  // namespace PRISMO
