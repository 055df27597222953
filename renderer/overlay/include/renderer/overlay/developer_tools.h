#pragma once
// The developer overlay in the running program: the slot F1 opens it in, the debugger over the workload the state
// hub inspects, and the game editor with its view of the renderer's pieces. The renderer host makes one once the
// state hub and the present queue exist, and reaches the rest of itself through the pieces it hands over.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "renderer/frame_pipeline/vi_record.h"
#include "renderer/game_editor/game_editor.h"
#include "renderer/game_editor/texture_pack_controls.h"
#include "renderer/overlay/developer_overlay.h"

namespace PRISMO {

class RasterShaderCache;

class DeveloperTools final : public GameEditorHost {
public:
    struct Pieces {
        RenderDevice* device = nullptr;
        const RenderSwapChain* swapChain = nullptr;
        UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        SDL_Window* window = nullptr;
        State* state = nullptr;
        TextureCache* textureCache = nullptr;
        RasterShaderCache* rasterShaders = nullptr;
        // The records the render threads started with; the editor edits copies and publishes them.
        UserConfiguration user;
        EmulatorConfiguration emulator;
        EnhancementConfiguration enhancement;
        DeviceFacts facts;
        // The video registers of the last screen update.
        std::function<VIRecord()> videoRegisters;
        std::function<void(const UserConfiguration&)> publishUser;
        std::function<void(const EmulatorConfiguration&)> publishEmulator;
        std::function<void(const EnhancementConfiguration&)> publishEnhancement;
        std::function<void(uint32_t sampleCount)> rebuildMultisampling;
        // The native file dialogs; an empty path when the developer cancels.
        RendererDebuggerServices::Dialog openDialog;
        RendererDebuggerServices::Dialog saveDialog;
    };

    explicit DeveloperTools(Pieces pieces);
    ~DeveloperTools() override;

    // Runs the editor at every full sync of the state hub while developer mode is on; `detach` before the hub
    // goes, as the tools outlive it while the present thread may still draw the overlay.
    void attach(State& state);
    void detach();
    // F1 with developer mode on: opens the overlay, or closes the open one. The overlay keeps its window layout in
    // `layoutFile` when that is not empty.
    void toggleOverlay(const std::filesystem::path& layoutFile);
    bool overlayOpen() { return slot.isOpen(); }
    // A window event, offered to the overlay first; true when the overlay keeps it from the game. While a native
    // file dialog is shown the overlay takes none.
    bool forwardEvent(const SDL_Event* event);
    // On the present thread, last over the presented image.
    void drawOverlay(RenderCommandList* commandList) { slot.draw(commandList); }

    WorkloadDebugger& debuggerPanel() { return panel; }
    GameEditor& gameEditor() { return editor; }

    std::recursive_mutex& presentLock() override { return lock; }
    OverlayFrame* overlay() override { return slot.frame(); }
    bool& overlayOpened() override { return slot.openedFlag(); }
    DebuggerPanel& debugger() override { return panel; }
    TexturePackControls& texturePacks() override { return packs; }
    UserConfiguration& userConfiguration() override { return pieces.user; }
    EmulatorConfiguration& emulatorConfiguration() override { return pieces.emulator; }
    EnhancementConfiguration& enhancementConfiguration() override { return pieces.enhancement; }
    UserConfiguration::InternalColorFormat startColorFormat() const override { return startFormat; }
    void setHardwareResolve(bool) override {}
    void publishUserConfiguration(const UserConfiguration& config, bool resolutionChanged) override;
    void publishEmulatorConfiguration(const EmulatorConfiguration& config) override;
    void publishEnhancementConfiguration(const EnhancementConfiguration& config) override;
    void updateMultisampling() override;
    const DeviceFacts& deviceFacts() override { return pieces.facts; }
    const FrameTimer& timer(EditorTimer which) override { return timers[size_t(which)]; }
    uint32_t shaderCount() override;
    std::atomic<bool>& ubershadersOnly() override { return onlyUbershaders; }
    std::atomic<bool>& ubershadersVisible() override { return visibleUbershaders; }
    ShownViewport shownViewport(const VI& vi) override;
    uint32_t outputWidth() override;
    uint32_t outputHeight() override;

private:
    Workload& inspected(uint32_t cursor);
    void applyDebugger(Workload& workload);

    Pieces pieces;
    const UserConfiguration::InternalColorFormat startFormat;
    std::recursive_mutex lock;
    OverlaySlot slot{lock};
    RendererDebuggerServices services;
    WorkloadDebugger panel;
    TextureCachePackControls packs;
    GameEditor editor{*this};
    FrameTimer timers[size_t(EditorTimer::Count)];
    std::atomic<bool> onlyUbershaders{false};
    std::atomic<bool> visibleUbershaders{false};
};

}  // namespace PRISMO
