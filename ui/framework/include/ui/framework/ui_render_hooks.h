// The three render hooks through which the renderer drives the UI (built at device creation, drawn over every
// presented image, torn down at the renderer's end), and the images and window queries that go through them.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/core/ui_context.h"
#include "ui/framework/ui_input.h"

namespace PRISMO {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
}  // namespace PRISMO

namespace qrml {
class Context;
class FontEngine;
}  // namespace qrml

namespace vanticui {

class UiEventListenerInstancer;

// What the hooks ask of the program and the menus. Every empty member has a default: no window, assets in
// "assets" beside the working folder, no menus (nothing shown by itself), and the input defaults.
struct UiHookServices {
    std::function<SDL_Window*()> window;
    std::function<std::filesystem::path(const std::string& name)> asset_path;
    std::function<ContextId()> launcher_context_id;
    std::function<void()> launcher_tick;
    // The menus' share of building the state: their event handlers, data models, and documents with the prompt.
    std::function<void(UiEventListenerInstancer&)> register_events;
    std::function<void(qrml::Context&)> make_bindings;
    std::function<void()> create_menus;
    InputServices input;
    // Samples of the offscreen target; 0 lets the device decide (8 where offered, else none).
    uint32_t sample_count = 0;
};

// The interface's faces as the init hook loads them (the Latin faces, the fallback face, the prompt glyph font),
// each found through asset_path; true when every one loaded.
bool load_interface_fonts(qrml::FontEngine& fonts,
                          const std::function<std::filesystem::path(const std::string& name)>& asset_path);

// Before set_render_hooks; the hooks keep a copy.
void set_ui_hook_services(const UiHookServices& services);
// Registers init_hook, draw_hook and deinit_hook with the renderer.
void set_render_hooks();
void init_hook(PRISMO::RenderInterface* interface, PRISMO::RenderDevice* device);
void draw_hook(PRISMO::RenderCommandList* list, PRISMO::RenderFramebuffer* framebuffer);
void deinit_hook();

// Any thread, once the state exists (otherwise the image is dropped).
void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes);
void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height);
// Releases the engine's texture of that name; a later use decodes the stored bytes again.
void release_image(const std::string& name);
void get_window_size(int& width, int& height);
// Mouse mode, as when the quit prompt opens over the game; nothing without a state.
void activate_mouse();

}  // namespace vanticui
