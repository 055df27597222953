#pragma once
// The developer overlay: a Dear ImGui context bound to the game window (SDL2) and to the renderer's
// device (Vulkan), which brackets the frame the display-list thread builds the windows in and records the finished
// frame over each presented image. It exists only while the developer has it open.
//
// Locks: the present queue's recursive mutex is taken by every caller first (opening, closing, forwarding events,
// the frame, drawing); the overlay's own frame mutex, second, is held from newFrame to endFrame and throughout
// draw, so a frame being built is never recorded. ImGui's context is process-wide: one overlay at a time.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "renderer/host/configuration.h"
#include "renderer/interface/render_interface.h"
#include "renderer/overlay/gizmos.h"

union SDL_Event;
struct SDL_Window;

namespace PRISMO {

// Whether the overlay keeps an event from the game: only mouse events while ImGui wants the mouse and key
// events while it wants the keyboard, and only when its platform back end took the event.
bool overlayConsumesEvent(uint32_t sdlEventType, bool taken, bool wantsMouse, bool wantsKeyboard);

class Inspector {
public:
    // The renderer back end exists for Vulkan only; with any other API the frames are built but never recorded.
    // `sdlWindow` may be null: the overlay then takes no window input.
    Inspector(RenderDevice* device, const RenderSwapChain* swapChain, UserConfiguration::GraphicsAPI graphicsAPI,
              SDL_Window* sdlWindow);
    ~Inspector();
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Where ImGui keeps its window layout; the text outlives every overlay, as ImGui holds its pointer.
    void setIniPath(const std::filesystem::path& path);

    // Returns with the frame mutex held; endFrame on the same thread releases it.
    void newFrame();
    void endFrame();
    // Records the last finished frame into the list, whose framebuffer is the presented image; records nothing
    // before the first frame has finished.
    void draw(RenderCommandList* commandList);
    // True when the overlay consumed the event.
    bool handleSdlEvent(const SDL_Event* event);

    gizmos::Context& gizmos() { return gizmoContext; }

    // Reports a failed result of ImGui's Vulkan back end on standard error.
    static void checkVulkanResult(int32_t result);

private:
    struct VulkanBackend;
    // The window's mouse as its events left it. The frame is built on another thread than the one that owns the
    // window, so it reads nothing of the window system itself.
    struct WindowMouse {
        std::optional<std::pair<float, float>> position;
        bool held[3] = {};
        bool pressed[3] = {};
    };
    // Keys by scancode, kept from the window's events so a key released before the next frame still counts once.
    struct WindowKeys {
        static constexpr size_t Count = 512;
        std::array<bool, Count> held{};
        std::array<bool, Count> pressed{};
    };
    void windowFrame();

    RenderDevice* device;
    const RenderSwapChain* swapChain;
    UserConfiguration::GraphicsAPI graphicsAPI;
    SDL_Window* sdlWindow;
    std::unique_ptr<VulkanBackend> vulkan;
    WindowMouse mouse;
    WindowKeys keys;
    uint64_t lastFrameCounter = 0;
    gizmos::Context gizmoContext;
    // The last pasted text; ImGui reads it before asking again.
    std::string pasted;
    std::mutex frameMutex;
};

}  // namespace PRISMO
