// Right-click picking: the popup lists the calls under the clicked point, nearest first; hovering an entry tints
// its call, choosing one selects it in the panel.
#include <imgui.h>

#include <cassert>

#include "call_tints.h"
#include "renderer/overlay/debugger_inspector.h"

namespace PRISMO {
namespace {

constexpr const char* kPopupId = "##popupCallindices";

const GameCall& callAt(const Workload& workload, const CallIndices& indices) {
    return workload.fbPairs[indices.framebufferPairIndex]
        .projections[indices.projectionIndex]
        .gameCalls[indices.callIndex];
}

}  // namespace

void DebuggerInspector::setTint(const GameCall& call, uint32_t color) {
    const uint32_t index = call.callDesc.callIndex;
    if (tints.size() <= index) tints.resize(index + 1, 0);
    tints[index] = color;
}

void DebuggerInspector::rightClick(const Workload& workload, glm::vec2 point) {
    std::vector<CallIndices> calls = callsUnderPoint(workload, point);
    if (calls.empty()) return;
    popupCalls = std::move(calls);
    ImGui::OpenPopup(kPopupId);
}

void DebuggerInspector::highlightDrawCall(const Workload& workload, CallIndices indices) {
    assert(callExists(workload, indices));
    setTint(callAt(workload, indices), CallTints::HoverHighlight);
}

bool DebuggerInspector::checkPopup(const Workload& workload) {
    // A new overlay frame: the tints are built afresh, hovered entries first.
    tints.assign(tints.size(), 0);
    hoveredCall.reset();
    if (!ImGui::BeginPopup(kPopupId)) {
        popupCalls.clear();
        return focusRequested;
    }
    for (const CallIndices& indices : popupCalls) {
        // A list from an earlier frame may name calls this workload does not have.
        if (!callExists(workload, indices)) continue;
        const std::string label = framebufferPairName(indices.framebufferPairIndex) + " - " +
                                  projectionName(workload, indices.framebufferPairIndex, indices.projectionIndex) +
                                  " - Call #" + std::to_string(indices.callIndex);
        const bool chosen = ImGui::Selectable(label.c_str());
        if (itemObserver) itemObserver(label);
        if (ImGui::IsItemHovered()) {
            highlightDrawCall(workload, indices);
            hoveredCall = indices;
        }
        if (chosen) {
            selectedCall = indices;
            selectedLoadIndex = -1;
            selectedTileIndex = -1;
            focusRequested = true;
            ImGui::CloseCurrentPopup();
            break;
        }
    }
    ImGui::EndPopup();
    return focusRequested;
}

}  // namespace PRISMO
