#include "renderer/overlay/developer_overlay.h"

#include <imgui.h>

#include <cassert>

namespace PRISMO {

void OverlaySlot::toggle(const Factory& make, const std::filesystem::path& iniPath) {
    std::lock_guard lock(presentLock);
    if (inspector != nullptr) {
        inspector.reset();
        return;
    }
    inspector = make();
    assert(inspector != nullptr);
    inspectorFrame.inspector = inspector.get();
    if (!iniPath.empty()) inspector->setIniPath(iniPath);
    opened = true;
}

void OverlaySlot::close() {
    std::lock_guard lock(presentLock);
    inspector.reset();
}

bool OverlaySlot::isOpen() {
    std::lock_guard lock(presentLock);
    return inspector != nullptr;
}

bool OverlaySlot::forwardEvent(const SDL_Event* event) {
    std::lock_guard lock(presentLock);
    return inspector != nullptr && inspector->handleSdlEvent(event);
}

void OverlaySlot::draw(RenderCommandList* commandList) {
    std::lock_guard lock(presentLock);
    if (inspector != nullptr) inspector->draw(commandList);
}

void WorkloadDebugger::moveFreeCamera(float, float, float x, float y) {
    const ImGuiIO& io = ImGui::GetIO();
    // With the mouse outside the window the library reports no position: the cursor stays where it was.
    const ImVec2 position(x, y);
    const glm::ivec2 cursor =
        ImGui::IsMousePosValid(&position) ? glm::ivec2(int32_t(x), int32_t(y)) : controller.lastCursor;
    controller.moveCursor(debugger.camera, cursor, glm::ivec2(int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)),
                          CameraInput::fromOverlay());
}

void WorkloadDebugger::rightClick(uint32_t cursor, float x, float y) {
    debugger.rightClick(workloadAt(cursor), glm::vec2(x, y));
}

bool WorkloadDebugger::checkPopup(uint32_t cursor) { return debugger.checkPopup(workloadAt(cursor)); }

void WorkloadDebugger::inspect(uint32_t cursor, const VI&) {
    debugger.inspect(currentVI(), workloadAt(cursor), services, presetKey, presetRequested);
    if (presets == nullptr) return;
    if (presetRequested) presetEditors.promptForNew(presetKey);
    presetEditors.draw(*presets, services);
}

}  // namespace PRISMO
