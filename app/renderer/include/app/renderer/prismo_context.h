#pragma once
// The game's renderer context: the renderer's application object run for the game window, driven by the OS
// layer's gfx thread. It picks the graphics API (trying the next one when set-up fails), turns the player's graphics
// settings into the renderer's, and publishes the API, the device and its antialiasing ceiling to the menus.
#include <cstdint>
#include <memory>
#include <string>

#include "app/renderer/render_settings.h"
#include "app/renderer/texture_pack_actions.h"
#include "base/contracts/renderer_seam.h"
#include "renderer/host/application.h"
#include "renderer/host/application_window.h"
#include "renderer/host/production_services.h"

namespace qvc::renderer {

// The factory the runtime calls on its gfx thread; the context is valid only when a renderer came up.
std::unique_ptr<palimon::renderer::RendererContext> create_render_context(std::uint8_t* rdram,
                                                                          palimon::renderer::WindowHandle window,
                                                                          bool developer_mode);

// "Vulkan - <device>" of the running context; empty before one came up.
void set_active_api_name(const std::string& text);
std::string active_api_name();
// The graphics menu's view of the device: 0 none, 1 2x, 2 4x, 3 8x.
int PRISMOMaxMSAA();
bool PRISMOSamplePositionsSupported();
bool PRISMOHighPrecisionFBEnabled();
// Whether a screen update has followed the game's first display list since the program started: the game's first
// picture is on its way to the screen. Any thread.
bool game_picture_shown();
// Where the texture packs of enabled mods are found; without it queued pack actions wait.
void set_texture_pack_mods(ModLookup mods);

class PRISMOContext final : public palimon::renderer::RendererContext, PRISMO::ApplicationWindow::Listener {
public:
    PRISMOContext(std::uint8_t* rdram, palimon::renderer::WindowHandle window, bool developer_mode);
    ~PRISMOContext() override;
    PRISMOContext(const PRISMOContext&) = delete;
    PRISMOContext& operator=(const PRISMOContext&) = delete;

    bool valid() override { return app != nullptr; }
    bool update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) override;
    void enable_instant_present() override;
    void send_dl(const OSTask* task) override;
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override;
    void shutdown() override;
    std::uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;
    // The renderer's pieces, null when no attempt succeeded; tests reach the renderer through it.
    PRISMO::ProductionServices* production_services() const { return services.get(); }

private:
    // F1 to F4 reach the renderer while developer mode is on.
    bool usesWindowMessageFilter() override;
    bool sdlEventFilter(SDL_Event* event) override;

    Attempt attempt(RendererAPI api, bool developer_mode);
    void discard();
    void publish_running(GraphicsApi requested);
    void apply_texture_pack_actions();

    PRISMO::Core core;
    palimon::ViRegisters vi_regs;
    std::unique_ptr<PRISMO::ProductionServices> services;
    std::unique_ptr<PRISMO::Application> app;
    TexturePackState texture_packs;
};

}  // namespace qvc::renderer
