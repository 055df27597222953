#pragma once
// What the OS layer knows of a renderer: the player's graphics configuration and the abstract context that the
// gfx thread creates through the registered factory and drives. The settings files, the OS layer and the renderer
// are built against these two types independently.

#include <cstdint>

// The console's 64-byte signal-processor task descriptor; defined by the runtime's ABI headers.
struct OSTask;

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

// The shared configuration, kept by the OS layer's event threads under their lock. Storing queues a configuration
// update for the gfx thread.
void set_graphics_config(const GraphicsConfig& config);
GraphicsConfig get_graphics_config();

}  // namespace palimon::renderer
