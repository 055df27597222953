/*
 * Runs one pass of the editor inside a frame that the overlay opens and closes. attach hangs
 * inspect on the state's hook; each call snapshots the three configurations, lets the tabs edit
 * the host's live ones in place, then compares the two to decide what to rebuild, save and
 * publish. Free camera, picking and window all read ImGui input, so they run between newFrame and
 * endFrame. The hook keeps a pointer to this editor, so the editor must outlive the state's use of
 * it.
 */
#include "renderer/game_editor/game_editor.h"

#include <imgui.h>

namespace PRISMO {
namespace {

// The console's screen space the debugger picks in.
constexpr float kConsoleWidth = 640.0f;
constexpr float kConsoleHeight = 480.0f;

// These comparisons pick out the switches that count as a change; a switch missing from one can be
// edited without publishChanges noticing.
bool sameEmulator(const EmulatorConfiguration& a, const EmulatorConfiguration& b) {
    return a.dither.postBlendNoise == b.dither.postBlendNoise &&
           a.dither.postBlendNoiseNegative == b.dither.postBlendNoiseNegative &&
           a.framebuffer.renderToRAM == b.framebuffer.renderToRAM &&
           a.framebuffer.copyWithGPU == b.framebuffer.copyWithGPU;
}

bool sameEnhancement(const EnhancementConfiguration& a, const EnhancementConfiguration& b) {
    return a.framebuffer.reinterpretationFixULS == b.framebuffer.reinterpretationFixULS &&
           a.presentation.mode == b.presentation.mode && a.rect.fixRectLR == b.rect.fixRectLR &&
           a.f3dex.forceBranch == b.f3dex.forceBranch && a.s2dex.fixBilerpMismatch == b.s2dex.fixBilerpMismatch &&
           a.s2dex.framebufferFastPath == b.s2dex.framebufferFastPath && a.textures.scaleLOD == b.textures.scaleLOD;
}

// Decides only the flag handed over with a publish; a new antialiasing mode, say, is still
// published but with the flag false.
bool sameResolution(const UserConfiguration& a, const UserConfiguration& b) {
    return a.resolution == b.resolution && a.resolutionMultiplier == b.resolutionMultiplier &&
           a.downsampleMultiplier == b.downsampleMultiplier;
}

}  // namespace

void GameEditor::attach(State& state) {
    state.gameEditor = [this](State& s) { inspect(s); };
}

void GameEditor::noteItem(std::string_view label) {
    if (itemObserver) itemObserver(label);
}

void GameEditor::inspect(State& state) {
    std::unique_lock lock(host.presentLock());
    OverlayFrame* overlay = host.overlay();
    // With no overlay there is no ImGui frame to draw in; returning here also leaves the
    // configurations unread.
    if (overlay == nullptr) return;
    // The tabs write straight into the host's objects, so the old values must be kept here to have
    // something to compare with.
    const Before before{host.userConfiguration(), host.emulatorConfiguration(), host.enhancementConfiguration()};
    overlay->newFrame();
    moveFreeCamera();
    const bool selectDebugger = pick(state);
    drawWindow(state, selectDebugger);
    overlay->endFrame();
    lock.unlock();
    // Multisampling is rebuilt only once the frame is closed: the rebuild drains the queues the overlay feeds.
    if (host.userConfiguration().msaaSampleCount() != before.user.msaaSampleCount()) host.updateMultisampling();
    publishChanges(state, before);
}

void GameEditor::moveFreeCamera() {
    DebuggerPanel& debugger = host.debugger();
    bool& opened = host.overlayOpened();
    // A reference into the host, so clearing it makes the switch-off happen once per opening.
    if (opened) {
        debugger.setFreeCamera(false);
        opened = false;
        return;
    }
    if (!debugger.freeCamera()) return;
    const ImGuiIO& io = ImGui::GetIO();
    debugger.moveFreeCamera(io.MouseDelta.x, io.MouseDelta.y, io.MousePos.x, io.MousePos.y);
}

// A right click outside the overlay picks the draw under the mouse, in the console's screen space. A 4:3 picture
// spans that space's 320 x 240; a wider one widens it by as much, about the same centre.
bool GameEditor::pick(State& state) {
    const ImGuiIO& io = ImGui::GetIO();
    DebuggerPanel& debugger = host.debugger();
    // Both queries rely on newFrame having run: the click holds only for the frame the button goes
    // down, and WantCaptureMouse tells that ImGui itself wants the mouse.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse) {
        const ShownViewport viewport = host.shownViewport(state.lastVI);
        // An empty viewport would divide by zero below, so such a click is dropped.
        if (viewport.width > 0.0f && viewport.height > 0.0f) {
            const float widening = (viewport.width / viewport.height) / (kConsoleWidth / kConsoleHeight);
            const float nx = (io.MousePos.x - (viewport.x + viewport.width / 2.0f)) / viewport.width;
            const float ny = (io.MousePos.y - (viewport.y + viewport.height / 2.0f)) / viewport.height;
            const float x = kConsoleWidth / 4.0f + (kConsoleWidth / 2.0f) * nx * widening;
            const float y = kConsoleHeight / 4.0f + (kConsoleHeight / 2.0f) * ny;
            debugger.rightClick(state.inspectedWorkloadCursor, x, y);
        }
    }
    // Asked on every frame, click or not; a true answer makes drawWindow select the Debugger tab.
    return debugger.checkPopup(state.inspectedWorkloadCursor);
}

// Reports the label right after the tab item is submitted, open or closed, so an observer can read
// that item's rectangle. The caller owes EndTabItem only when this returns true.
bool GameEditor::tab(const char* label, int flags) {
    const bool open = ImGui::BeginTabItem(label, nullptr, flags);
    noteItem(label);
    return open;
}

void GameEditor::drawWindow(State& state, bool selectDebugger) {
    if (ImGui::Begin("Game editor")) {
        if (ImGui::BeginTabBar("##tabs")) {
            if (tab("Configuration")) {
                configurationTab();
                ImGui::EndTabItem();
            }
            if (tab("Textures")) {
                texturesTab(state);
                ImGui::EndTabItem();
            }
            if (tab("Debugger", selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                host.debugger().setShownViewport(host.shownViewport(state.lastVI));
                host.debugger().inspect(state.inspectedWorkloadCursor, state.lastVI);
                ImGui::EndTabItem();
            }
            if (tab("Render")) {
                renderTab();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // Unlike EndTabBar and EndTabItem, End is owed even when Begin returned false.
    ImGui::End();
}

// The render threads see edits only through their copies, handed over under the shared lock.
void GameEditor::publishChanges(State& state, const Before& before) {
    UserConfiguration& user = host.userConfiguration();
    if (user != before.user) {
        state.saveConfigurationPending = true;
        // Validated before publishing; sameResolution runs after it, so the flag speaks of the
        // values really handed over.
        user.validate();
        host.publishUserConfiguration(user, !sameResolution(user, before.user));
    }
    if (!sameEnhancement(host.enhancementConfiguration(), before.enhancement)) {
        host.publishEnhancementConfiguration(host.enhancementConfiguration());
    }
    if (!sameEmulator(host.emulatorConfiguration(), before.emulator)) {
        host.publishEmulatorConfiguration(host.emulatorConfiguration());
    }
}

}  // namespace PRISMO
