// The renderer's three hooks: the init hook builds the UI state on the renderer's device, the draw hook
// translates queued input, applies pending changes and draws the shown contexts over the presented image, and
// the deinit hook tears it all down.
#include "ui/framework/ui_render_hooks.h"

#include <mutex>

#include "renderer/display_lists/render_hooks.h"
#include "renderer/interface/render_interface.h"
#include "ui/core/ui_color.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/core/ui_state.h"
#include "ui/engine/context.h"
#include "ui/engine/debugger.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/sdl_adapter.h"
#include "ui/engine/system.h"
#include "ui/framework/ui_render_interface.h"

namespace vanticui {
namespace {

UiHookServices with_defaults(UiHookServices s) {
    if (!s.window) s.window = [] { return static_cast<SDL_Window*>(nullptr); };
    if (!s.asset_path) s.asset_path = [](const std::string& name) { return std::filesystem::path("assets") / name; };
    if (!s.launcher_context_id) s.launcher_context_id = [] { return ContextId::null(); };
    if (!s.launcher_tick) s.launcher_tick = [] {};
    if (!s.register_events) s.register_events = [](UiEventListenerInstancer&) {};
    if (!s.make_bindings) s.make_bindings = [](qrml::Context&) {};
    if (!s.create_menus) s.create_menus = [] {};
    s.input = s.input.with_defaults();
    return s;
}

// The hooks' own statics: services, the input translation with its key repeat, the debugger and the size last
// given to the context. Touched by the init, draw and deinit hooks under the UI lock.
struct HookStatics {
    UiHookServices services = with_defaults({});
    InputTranslator translator{services.input};
    std::unique_ptr<qrml::Debugger> debugger;
    int prev_width = 0;
    int prev_height = 0;
    int frames_drawn = 0;
};

HookStatics& statics() {
    static HookStatics s;
    return s;
}

void destroy_render_interface(RmlRenderInterface_PRISMO* render_interface) { delete render_interface; }

qrml::Vec2i window_size(SDL_Window* window) {
    int width = 0, height = 0;
    if (window != nullptr) SDL_GetWindowSizeInPixels(window, &width, &height);
    return {width, height};
}

std::unique_ptr<UIState> build_state(PRISMO::RenderInterface* interface, PRISMO::RenderDevice* device) {
    const UiHookServices& services = statics().services;
    auto state = std::make_unique<UIState>();
    state->render_interface = {new RmlRenderInterface_PRISMO(), &destroy_render_interface};
    state->event_listener_instancer = std::make_unique<UiEventListenerInstancer>();
    SDL_Window* window = services.window();
    state->system_interface = std::make_unique<qrml::sdl::SystemInterfaceSdl>(window);
    state->render_interface->init(interface, device, services.sample_count);
    services.register_events(*state->event_listener_instancer);
    state->system = std::make_unique<qrml::System>(state->render_interface->get_rml_interface());
    state->system->set_system_interface(state->system_interface.get());
    state->system->set_event_listener_instancer(state->event_listener_instancer.get());
    apply_color_hack();
    state->context = std::make_unique<qrml::Context>(*state->system, "main", window_size(window));
    services.make_bindings(*state->context);
    load_interface_fonts(state->system->fonts(), services.asset_path);
    return state;
}

void create_menus() {
    init_styling(statics().services.asset_path("vantic.rcss"));
    statics().services.create_menus();
}

// Before the game starts an empty stack brings the launcher back; check and show under one hold of the lock.
void show_launcher_if_nothing_shown() {
    std::lock_guard lock(ui_state_mutex);
    if (!ui_state || !ui_state->shown_contexts.empty() || statics().services.input.is_game_started()) return;
    const ContextId launcher = statics().services.launcher_context_id();
    if (!launcher.is_null()) ui_state->show_context(launcher);
}

void draw_shown_contexts(UIState& state, PRISMO::RenderCommandList* list, PRISMO::RenderFramebuffer* framebuffer) {
    HookStatics& s = statics();
    for (const ContextDetails& details : std::vector<ContextDetails>(state.shown_contexts)) {
        ContextId id = details.context;
        id.open();
        id.process_updates();
        id.close();
    }
    const int width = int(framebuffer->getWidth());
    const int height = int(framebuffer->getHeight());
    state.context->set_dp_ratio(float(height) / 1080.0f);
    state.render_interface->start(list, width, height);
    if (width != s.prev_width || height != s.prev_height) {
        state.context->set_dimensions({width, height});
        s.prev_width = width;
        s.prev_height = height;
    }
    s.services.launcher_tick();
    if (s.debugger) s.debugger->update();
    state.context->update();
    state.context->render();
    state.render_interface->end(list, framebuffer);
}

void prepare_hidden_documents(qrml::Context& context) {
    for (size_t i = 0; i < context.document_count(); i++) {
        qrml::Document* document = context.document(i);
        if (!document->is_shown()) document->update();
    }
}

}  // namespace

bool load_interface_fonts(qrml::FontEngine& fonts,
                          const std::function<std::filesystem::path(const std::string& name)>& asset_path) {
    bool all = true;
    for (const char* face :
         {"LatoLatin-Regular.ttf", "LatoLatin-Italic.ttf", "LatoLatin-Bold.ttf", "LatoLatin-BoldItalic.ttf"}) {
        all = fonts.load_face(asset_path(face).string()) && all;
    }
    all = fonts.load_face(asset_path("NotoEmoji-Regular.ttf").string(), true) && all;
    return fonts.load_face(asset_path("promptfont/promptfont.ttf").string()) && all;
}

void set_ui_hook_services(const UiHookServices& services) {
    std::lock_guard lock(ui_state_mutex);
    HookStatics& s = statics();
    s.services = with_defaults(services);
    if (!services.input.toggle_debugger) {
        s.services.input.toggle_debugger = [] {
            if (statics().debugger) statics().debugger->toggle();
        };
    }
    s.translator = InputTranslator(s.services.input);
}

void set_render_hooks() { PRISMO::SetRenderHooks(&init_hook, &draw_hook, &deinit_hook); }

void init_hook(PRISMO::RenderInterface* interface, PRISMO::RenderDevice* device) {
    std::unique_ptr<UIState> state = build_state(interface, device);
    {
        std::lock_guard lock(ui_state_mutex);
        statics().debugger.reset();
        ui_state = std::move(state);
        statics().debugger = std::make_unique<qrml::Debugger>(*ui_state->context);
        statics().prev_width = statics().prev_height = 0;
        statics().frames_drawn = 0;
    }
    create_menus();
}

void draw_hook(PRISMO::RenderCommandList* list, PRISMO::RenderFramebuffer* framebuffer) {
    statics().translator.apply_background_input_mode();
    show_launcher_if_nothing_shown();
    std::lock_guard lock(ui_state_mutex);
    if (!ui_state) return;
    statics().translator.drain(*ui_state);
    if (ui_state->shown_contexts.empty() || !ui_state->render_interface->is_ready()) return;
    draw_shown_contexts(*ui_state, list, framebuffer);
    // Once the first frame is out, the documents not shown yet get their styles, layout and geometry at this size,
    // so that opening one later (the settings, say) costs only what has changed since.
    if (++statics().frames_drawn == 2) prepare_hidden_documents(*ui_state->context);
}

void deinit_hook() {
    destroy_all_contexts();
    std::lock_guard lock(ui_state_mutex);
    statics().debugger.reset();
    if (ui_state) {
        // The engine goes before the render interface: its textures are released through it.
        ui_state->context.reset();
        ui_state->system.reset();
        if (ui_state->render_interface) ui_state->render_interface->reset();
    }
    ui_state.reset();
}

namespace {

// Mods call these with their context open; it is closed around the UI lock, which is always taken first.
template <typename Fn>
void under_ui_lock(Fn fn) {
    const ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_state_mutex);
        if (ui_state && ui_state->render_interface) fn(*ui_state);
    }
    if (!previous.is_null()) ContextId(previous).open();
}

}  // namespace

void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) {
    under_ui_lock([&](UIState& state) { state.render_interface->queue_image_from_bytes_file(name, bytes); });
}

void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                   uint32_t height) {
    under_ui_lock(
        [&](UIState& state) { state.render_interface->queue_image_from_bytes_rgba32(name, bytes, width, height); });
}

void release_image(const std::string& name) {
    under_ui_lock([&](UIState& state) {
        if (state.system) state.system->release_texture(name);
    });
}

void activate_mouse() {
    std::lock_guard lock(ui_state_mutex);
    if (ui_state) statics().translator.activate_mouse(*ui_state);
}

void get_window_size(int& width, int& height) {
    const qrml::Vec2i size = window_size(statics().services.window());
    width = size.x;
    height = size.y;
}

}  // namespace vanticui
