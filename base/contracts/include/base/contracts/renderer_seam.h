#pragma once
// What the OS layer and a renderer know of each other: the player's graphics configuration, the abstract context
// that the gfx thread creates through the registered factory and drives, the native window it draws into, and the
// video-interface register block each screen update carries. The settings files, the OS layer and the renderer
// host are built against these types independently.

#include <cstdint>

#include "base/contracts/console_records.h"

namespace palimon::renderer {

enum class Resolution : int32_t { Original, Original2x, Auto };
enum class WindowMode : int32_t { Windowed, Fullscreen };
enum class HUDRatioMode : int32_t { Original, Clamp16x9, Full };
enum class GraphicsApi : int32_t { Auto, D3D12, Vulkan, Metal };
enum class AspectRatio : int32_t { Original, Expand, Manual };
enum class Antialiasing : int32_t { None, MSAA2X, MSAA4X, MSAA8X };
enum class RefreshRate : int32_t { Original, Display, Manual };
enum class HighPrecisionFramebuffer : int32_t { Auto, On, Off };

// The player's graphics settings. Plain member-wise copies; the settings file stores each field under its name.
struct GraphicsConfig {
    bool developer_mode = false;
    Resolution res_option = Resolution::Auto;
    WindowMode wm_option = WindowMode::Windowed;
    HUDRatioMode hr_option = HUDRatioMode::Full;
    GraphicsApi api_option = GraphicsApi::Auto;
    AspectRatio ar_option = AspectRatio::Expand;
    Antialiasing msaa_option = Antialiasing::MSAA2X;
    RefreshRate rr_option = RefreshRate::Original;
    HighPrecisionFramebuffer hpfb_option = HighPrecisionFramebuffer::Auto;
    int32_t rr_manual_value = 60;
    // Values below 2 mean no downsampling.
    int32_t ds_option = 1;

    GraphicsConfig() = default;
    GraphicsConfig(const GraphicsConfig&) = default;
    GraphicsConfig& operator=(const GraphicsConfig&) = default;
    virtual ~GraphicsConfig() = default;

    bool operator==(const GraphicsConfig& other) const {
        return developer_mode == other.developer_mode && res_option == other.res_option &&
               wm_option == other.wm_option && hr_option == other.hr_option && api_option == other.api_option &&
               ar_option == other.ar_option && msaa_option == other.msaa_option && rr_option == other.rr_option &&
               hpfb_option == other.hpfb_option && rr_manual_value == other.rr_manual_value &&
               ds_option == other.ds_option;
    }
};

// Implemented by the game on its renderer. Only the gfx thread calls these; the set-up result and chosen API are
// written by the implementation's constructor and never change afterwards.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    virtual bool valid() = 0;
    virtual int32_t get_setup_result() { return setup_result; }
    virtual GraphicsApi get_chosen_api() { return chosen_api; }
    // True when the new configuration was applied.
    virtual bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) = 0;
    virtual void enable_instant_present() = 0;
    virtual void send_dl(const OSTask* task) = 0;
    virtual void send_dummy_workload(uint32_t fb_address) = 0;
    virtual void update_screen() = 0;
    virtual void shutdown() = 0;
    virtual uint32_t get_display_framerate() const = 0;
    virtual float get_resolution_scale() const = 0;

protected:
    // 0 = success; otherwise the renderer's set-up result code.
    int32_t setup_result = 0;
    GraphicsApi chosen_api = GraphicsApi::Auto;
};

// The window the renderer draws into (an SDL window), with the thread that owns it.
struct WindowHandle {
    void* window = nullptr;
    // 0xFFFFFFFF when there is no window.
    std::uint32_t thread_id = 0xFFFFFFFFu;
};

}  // namespace palimon::renderer

namespace palimon {

// In the console's register order: status, origin, width, vertical interrupt, current line, burst, vertical sync,
// horizontal sync, leap, horizontal start, vertical start, vertical burst, x scale, y scale.
struct ViRegisters {
    std::uint32_t status = 0;
    std::uint32_t origin = 0;
    std::uint32_t width = 0;
    std::uint32_t v_intr = 0;
    std::uint32_t v_current = 0;
    std::uint32_t burst = 0;
    std::uint32_t v_sync = 0;
    std::uint32_t h_sync = 0;
    std::uint32_t leap = 0;
    std::uint32_t h_start = 0;
    std::uint32_t v_start = 0;
    std::uint32_t v_burst = 0;
    std::uint32_t x_scale = 0;
    std::uint32_t y_scale = 0;
    bool operator==(const ViRegisters&) const = default;
};
static_assert(sizeof(ViRegisters) == 14 * 4);

}  // namespace palimon
