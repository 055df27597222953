/*
 * Binds the extra graphics settings, the preset, border and shader lists, and the shader events to
 * a data model. bind_game_graphics fills the lists first, then binds them and adds the rest.
 * Getters read the working copies kept in the graphics tab; setters change those copies and mark
 * variables dirty, in several cases after resolve_extra_options has run over both option sets.
 * Presets, borders and shaders have write functions of their own, because choosing one takes more
 * than storing a value.
 */
#include "graphics_internal.h"
#include "ui/engine/data_model.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/option_binding.h"

namespace vanticui {
namespace {

GraphicsTab& game_tab() { return graphics_tab(); }

// Resolving comes first, so the values read again after the marking are the settled ones.
void resolve_and_mark() {
    qvc::resolve_extra_options(game_tab().new_options, game_tab().new_extra_options);
    dirty_qvc_graphics();
}

// The lambdas keep a pointer into the working copy, so the tab object must stay at the same
// address while the model lives.
template <class E>
void bind_resolved(qrml::DataModelConstructor& model, const char* name, E* field) {
    model.bind_func(
        name, [field](qrml::Variant& out) { get_option(*field, out); },
        [field](const qrml::Variant& in) {
            set_option(*field, in);
            resolve_and_mark();
        });
}

void bind_text(qrml::DataModelConstructor& model, const char* name, std::function<std::string()> get,
               std::function<void(const std::string&)> set = {}) {
    qrml::DataSetFunc setter;
    // Without a set function the setter stays empty, leaving the variable without a write path.
    // Wrapping an empty function instead would throw when called.
    if (set) {
        setter = [set](const qrml::Variant& in) { set(in.to_string()); };
    }
    model.bind_func(
        name, [get](qrml::Variant& out) { out = qrml::Variant(get()); }, setter);
}

void bind_extra_settings(qrml::DataModelConstructor& model) {
    qvc::ExtraGraphicsConfig& extra = game_tab().new_extra_options;
    // The preset is not stored but worked out from both option sets on each read, so editing
    // another setting can change what it shows.
    bind_text(
        model, "preset", [] { return qvc::detect_preset(game_tab().new_options, game_tab().new_extra_options); },
        write_preset);
    bind_resolved(model, "framerate", &extra.framerate);
    model.bind_func(
        "framerate_custom",
        [](qrml::Variant& out) { out = qrml::Variant(game_tab().new_extra_options.framerate_custom); },
        [](const qrml::Variant& in) {
            game_tab().new_extra_options.framerate_custom =
                static_cast<int>(std::clamp<int64_t>(in.to_int(), INT32_MIN, INT32_MAX));
            resolve_and_mark();
        });
    bind_resolved(model, "resolution", &extra.resolution);
    bind_text(
        model, "border_style",
        [] {
            const std::string& w = game_tab().new_extra_options.widescreen;
            // Empty reads as off, and default reads as the id of the default style, so the select
            // gets an id from the list. With stage as the default, default shows as stage.
            return w.empty() ? std::string("off") : w == "default" ? game_tab().border_default_id : w;
        },
        write_border_style);
    model.bind_func("borders_on", [](qrml::Variant& out) {
        out = qrml::Variant(qvc::borders_enabled(game_tab().new_extra_options));
    });
    bind_text(
        model, "shader_scope",
        [] { return std::string(game_tab().new_extra_options.widescreen_shaders_on_borders ? "all" : "game"); },
        [](const std::string& v) {
            // Only the exact text all turns this on; any other value means game.
            game_tab().new_extra_options.widescreen_shaders_on_borders = v == "all";
            dirty_qvc_graphics();
        });
    bind_text(
        model, "frame_interp",
        [] { return std::string(game_tab().new_extra_options.frame_interpolation ? "on" : "off"); },
        [](const std::string& v) {
            game_tab().new_extra_options.frame_interpolation = v == "on";
            dirty_qvc_graphics();
        });
}

void bind_shader_entries(qrml::DataModelConstructor& model) {
    // The lambdas refer to the services object and test each function when read, so an unset
    // service gives false or empty text.
    const GraphicsServices& s = graphics_services();
    bind_text(model, "shader", active_shader, write_shader);
    model.bind("shader_error", &game_tab().shader_error);
    bind_text(model, "shader_license", [] { return shader_license(game_tab(), active_shader()); });
    model.bind_func("shaders_supported", [&s](qrml::Variant& out) {
        out = qrml::Variant(s.shaders_supported ? s.shaders_supported() : false);
    });
    bind_text(model, "shader_folder", [&s] { return s.shader_folder ? s.shader_folder() : std::string(); });
    bind_text(model, "shader_notices",
              [&s] { return escape_notices(s.shader_notices ? s.shader_notices() : std::string()); });
    model.bind("show_shader_notices", &game_tab().show_shader_notices);
}

void bind_shader_events(qrml::DataModelConstructor& model) {
    model.bind_event_callback("shader_focus",
                              [](qrml::DataModelHandle, qrml::Event&, const std::vector<qrml::Variant>& args) {
                                  if (args.empty()) {
                                      return;
                                  }
                                  // write_shader refuses a changed value while this flag is off,
                                  // so the focus event has to arrive before the user's choice
                                  // does.
                                  game_tab().shader_select_has_focus = args[0].to_int() != 0;
                                  focused_config_option_index() = game_tab().shader_select_has_focus ? 6 : -1;
                                  graphics_dirty("cur_config_index");
                              });
    model.bind_event_callback("shader_rescan", [](qrml::DataModelHandle, qrml::Event&,
                                                  const std::vector<qrml::Variant>&) { refresh_shader_list(true); });
    model.bind_event_callback("toggle_shader_notices",
                              [](qrml::DataModelHandle, qrml::Event&, const std::vector<qrml::Variant>&) {
                                  game_tab().show_shader_notices = !game_tab().show_shader_notices;
                                  graphics_dirty("show_shader_notices");
                              });
}

}  // namespace

void bind_game_graphics(qrml::DataModelConstructor& model) {
    refresh_preset_list();
    // No marking is needed here, because the shader variables are bound only further down.
    refresh_shader_list(false);
    // Has to come before the string vectors are bound. Those are bound by address, so later
    // refreshes refill the same vectors.
    model.register_string_array();
    model.bind("preset_ids", &game_tab().preset_ids);
    model.bind("preset_labels", &game_tab().preset_labels);
    model.bind("shader_ids", &game_tab().shader_ids);
    // Also sets border_default_id, which the border_style getter reads.
    refresh_border_list();
    model.bind("border_ids", &game_tab().border_ids);
    model.bind("border_labels", &game_tab().border_labels);
    model.bind("shader_labels", &game_tab().shader_labels);
    bind_extra_settings(model);
    bind_shader_entries(model);
    bind_shader_events(model);
}

}  // namespace vanticui
