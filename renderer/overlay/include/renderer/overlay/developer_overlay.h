#pragma once
// The developer overlay as the renderer host keeps it: the slot the present queue's lock guards (F1 opens and
// closes the overlay in it, the window's events and the present thread's drawing go through it), and the debugger
// behind the game editor's panel seam, over the workload the state hub inspects.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "renderer/game_editor/game_editor_host.h"
#include "renderer/overlay/debugger_inspector.h"
#include "renderer/overlay/inspector.h"
#include "renderer/overlay/preset_editors.h"

namespace PRISMO {

class OverlaySlot {
public:
    using Factory = std::function<std::unique_ptr<Inspector>()>;

    // `presentLock` is the present queue's recursive lock, taken before the overlay's own.
    explicit OverlaySlot(std::recursive_mutex& presentLock) : presentLock(presentLock) {}
    ~OverlaySlot() { close(); }
    OverlaySlot(const OverlaySlot&) = delete;
    OverlaySlot& operator=(const OverlaySlot&) = delete;

    // F1 with developer mode on: closes the open overlay, else opens one from the factory, gives it the layout file
    // when the path is known and raises the flag that makes its first frame switch the free camera off.
    void toggle(const Factory& make, const std::filesystem::path& iniPath);
    void close();
    bool isOpen();
    // A window event, offered to the overlay before the game; true when the overlay keeps it.
    bool forwardEvent(const SDL_Event* event);
    // On the present thread, after everything else of the presented image.
    void draw(RenderCommandList* commandList);

    // For the game editor, which holds the present lock while it uses them. Null while closed.
    OverlayFrame* frame() { return inspector != nullptr ? &inspectorFrame : nullptr; }
    gizmos::Context* guides() { return inspector != nullptr ? &inspector->gizmos() : nullptr; }
    bool& openedFlag() { return opened; }

private:
    struct InspectorFrame final : OverlayFrame {
        Inspector* inspector = nullptr;
        void newFrame() override { inspector->newFrame(); }
        void endFrame() override { inspector->endFrame(); }
    };

    std::recursive_mutex& presentLock;
    std::unique_ptr<Inspector> inspector;
    InspectorFrame inspectorFrame;
    bool opened = false;
};

// The camera the overlay's 3D guides are drawn with: the free camera while it is on, else the view and projection
// of the workload's first perspective projection, or of its first orthographic one when it has none; its clip space
// covers the console's 4:3 screen, centred in the shown picture as picking takes it. Nothing without such a
// projection, or when its transforms are missing.
std::optional<gizmos::View> sceneView(const Workload& workload, const DebuggerCamera& camera,
                                      const ShownViewport& shown);

// The overlay frame's left button as the guides take it: only where no overlay window wants the mouse.
gizmos::MouseState guideMouse();

// The renderer debugger as the game editor drives it: the state hub names the inspected workload by its cursor in
// the workload queue, the video registers come from the console as they are now, and the free camera follows the
// overlay's mouse.
class WorkloadDebugger final : public DebuggerPanel {
public:
    using WorkloadAt = std::function<Workload&(uint32_t cursor)>;
    using CurrentVI = std::function<VIRecord()>;

    WorkloadDebugger(WorkloadAt workloadAt, CurrentVI currentVI, DebuggerServices& services)
        : workloadAt(std::move(workloadAt)), currentVI(std::move(currentVI)), services(services) {}

    void setFreeCamera(bool on) override { debugger.camera.enabled = on; }
    bool freeCamera() const override { return debugger.camera.enabled; }
    // The overlay's mouse position and display size, truncated to whole pixels, steer the camera.
    void moveFreeCamera(float dx, float dy, float x, float y) override;
    void rightClick(uint32_t cursor, float x, float y) override;
    bool checkPopup(uint32_t cursor) override;
    void inspect(uint32_t cursor, const VI& lastVI) override;
    void setShownViewport(const ShownViewport& viewport) override { shown = viewport; }

    // The debug colour of each call of the inspected workload (workload-wide call numbering; 0 for none), for the
    // frame pipeline to tint the calls with; valid after the overlay frame.
    const std::vector<uint32_t>& callTints() const { return debugger.callTints(); }

    DebuggerInspector debugger;
    CameraController controller;
    // Filled by "Create draw call mod", which prompts the draw-call library's editor for a new preset.
    DrawCallKey presetKey;
    bool presetRequested = false;
    // The state hub's libraries, edited in the "Presets" window beside the debugger; null while detached.
    PresetLibraries* presets = nullptr;
    PresetEditors presetEditors;
    // The open overlay's 3D guides, which the preset editors draw into.
    std::function<gizmos::Context*()> guides;

private:
    WorkloadAt workloadAt;
    CurrentVI currentVI;
    DebuggerServices& services;
    ShownViewport shown;
};

}  // namespace PRISMO
