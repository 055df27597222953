/*
 * Opens, closes and draws the overlay's inspector, and passes cursor, camera and scene data to the
 * workload debugger. The OverlaySlot functions here take presentLock before touching inspector, so
 * an event or a draw meets either a complete inspector or none. WorkloadDebugger::inspect runs the
 * debugger first; with presets attached it then turns sceneView and guideMouse into the guides'
 * input and draws the preset editors last.
 */
#include "renderer/overlay/developer_overlay.h"

#include <imgui.h>

#include <cassert>

namespace PRISMO {
namespace {

constexpr float kConsoleAspect = 4.0f / 3.0f;

}  // namespace

void OverlaySlot::toggle(const Factory& make, const std::filesystem::path& iniPath) {
    std::lock_guard lock(presentLock);
    if (inspector != nullptr) {
        inspector.reset();
        return;
    }
    // Built while presentLock is held, so a draw or an event from another thread waits until the
    // ini path is set too.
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
    // With the mouse outside the window ImGui reports no position: the cursor stays where it was.
    const ImVec2 position(x, y);
    // The delta is taken from lastCursor, so substituting it here gives zero movement instead of a
    // jump.
    const glm::ivec2 cursor =
        ImGui::IsMousePosValid(&position) ? glm::ivec2(int32_t(x), int32_t(y)) : controller.lastCursor;
    controller.moveCursor(debugger.camera, cursor, glm::ivec2(int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)),
                          CameraInput::fromOverlay());
}

void WorkloadDebugger::rightClick(uint32_t cursor, float x, float y) {
    debugger.rightClick(workloadAt(cursor), glm::vec2(x, y));
}

bool WorkloadDebugger::checkPopup(uint32_t cursor) { return debugger.checkPopup(workloadAt(cursor)); }

std::optional<gizmos::View> sceneView(const Workload& workload, const DebuggerCamera& camera,
                                      const ShownViewport& shown) {
    // The 4:3 picture is centred in the shown area at full height: a 1920 by 1080 area at x 0
    // gives a width of 1440 starting at x 240.
    const glm::vec4 picture(shown.x + (shown.width - shown.height * kConsoleAspect) / 2.0f, shown.y,
                            shown.height * kConsoleAspect, shown.height);
    if (camera.enabled) return gizmos::View{camera.viewMatrix, camera.projMatrix, picture};
    const DrawData& data = workload.drawData;
    // The projection type is the outer loop, so a perspective projection in a late pair wins over
    // an orthographic one in the first.
    for (const Projection::Type type : {Projection::Type::Perspective, Projection::Type::Orthographic}) {
        for (uint32_t p = 0; p < workload.fbPairCount; p++) {
            const FramebufferPair& pair = workload.fbPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                const uint32_t t = pair.projections[j].transformsIndex;
                if (pair.projections[j].type != type) continue;
                // An index past either transform list ends the search with no view; later
                // projections are not tried.
                if (t >= data.viewTransforms.size() || t >= data.projTransforms.size()) return std::nullopt;
                return gizmos::View{data.viewTransforms[t], data.projTransforms[t], picture};
            }
        }
    }
    return std::nullopt;
}

gizmos::MouseState guideMouse() {
    const ImGuiIO& io = ImGui::GetIO();
    const bool onScreen = ImGui::IsMousePosValid();
    // A press over an overlay window belongs to that window, so the guides see the position but no
    // button.
    const bool overGame = onScreen && !io.WantCaptureMouse;
    return {glm::vec2(io.MousePos.x, io.MousePos.y), onScreen, overGame && ImGui::IsMouseDown(ImGuiMouseButton_Left),
            overGame && ImGui::IsMouseClicked(ImGuiMouseButton_Left)};
}

void WorkloadDebugger::inspect(uint32_t cursor, const VI&) {
    Workload& workload = workloadAt(cursor);
    debugger.inspect(currentVI(), workload, services, presetKey, presetRequested);
    if (presets == nullptr) return;
    if (presetRequested) presetEditors.promptForNew(presetKey);
    gizmos::Context* view = guides ? guides() : nullptr;
    assert(view != nullptr && "the editor runs only while the overlay is open");
    const std::optional<gizmos::View> scene = sceneView(workload, debugger.camera, shown);
    // With no usable view the guides get default data, which replaces whatever the previous frame
    // left.
    view->appData = scene ? gizmos::appDataFor(*scene, guideMouse()) : gizmos::AppData{};
    presetEditors.draw(*presets, services, *view);
}

}  // namespace PRISMO
