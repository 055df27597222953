/*
 * Builds the "graphics_model" data model that menu documents use to show and edit the graphics
 * settings. The settings bound here live in the working copy inside graphics_tab(), so a pick
 * changes that copy and reaches the renderer once apply_graphics_config runs. Setters store the
 * value, then mark the variables computed from it as dirty so that they are read again.
 * make_graphics_bindings ties this together: it loads the copies, binds the entries, and keeps the
 * model handle that graphics_dirty relies on.
 */
#include "graphics_internal.h"
#include "ui/engine/context.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/option_binding.h"
#include "ui/menus/settings_models.h"

namespace vanticui {
namespace {

using palimon::renderer::Resolution;

GraphicsTab& t() { return graphics_tab(); }

// The model keeps the raw field pointer, so the field must outlive it. Fields of graphics_tab()
// qualify: it is one static object, and a reset assigns over it in place.
template <class E>
void bind_enum(qrml::DataModelConstructor& model, const char* name, E* field, void (*after)()) {
    model.bind_func(
        name, [field](qrml::Variant& out) { get_option(*field, out); },
        [field, after](const qrml::Variant& in) {
            set_option(*field, in);
            after();
        });
}

// Both ds_info and the shown ds_option depend on the resolution, so they go stale on a resolution
// change even though the stored factor stays the same.
void after_resolution() {
    for (const char* name : {"options_changed", "ds_info", "ds_option"}) {
        graphics_dirty(name);
    }
}

void bind_numbers(qrml::DataModelConstructor& model) {
    model.bind_func(
        "rr_manual_value", [](qrml::Variant& out) { out = qrml::Variant(t().new_options.rr_manual_value); },
        [](const qrml::Variant& in) {
            // Clamping to the int range comes before the cast, as narrowing could wrap: 4294967356
            // would turn into 60. Clamped first, it becomes INT32_MAX and then the upper limit,
            // 1000.
            t().new_options.rr_manual_value =
                clamp_manual_refresh_rate(static_cast<int>(std::clamp<int64_t>(in.to_int(), INT32_MIN, INT32_MAX)));
            graphics_dirty("options_changed");
        });
    model.bind_func(
        "ds_option",
        [](qrml::Variant& out) {
            // At auto resolution the menu shows 1, but the stored factor is kept: a stored 4 shows
            // again once a fixed resolution is picked.
            bool automatic = t().new_options.res_option == Resolution::Auto;
            out = qrml::Variant(automatic ? 1 : t().new_options.ds_option);
        },
        [](const qrml::Variant& in) {
            t().new_options.ds_option =
                clamp_downsampling(static_cast<int>(std::clamp<int64_t>(in.to_int(), INT32_MIN, INT32_MAX)));
            graphics_dirty("options_changed");
            graphics_dirty("ds_info");
        });
}

void bind_read_only(qrml::DataModelConstructor& model) {
    model.bind_func("api_active", [](qrml::Variant& out) {
        const GraphicsServices& s = graphics_services();
        std::string name = s.active_api_name ? s.active_api_name() : std::string();
        // A missing service and a service that returns an empty name end up with the same text.
        out = qrml::Variant(name.empty() ? std::string("not started") : name);
    });
}

void bind_renderer_entries(qrml::DataModelConstructor& model) {
    bind_enum(model, "res_option", &t().new_options.res_option, after_resolution);
    bind_option(model, "wm_option", &t().new_options.wm_option);
    bind_enum(model, "ar_option", &t().new_options.ar_option, dirty_qvc_graphics);
    bind_option(model, "hr_option", &t().new_options.hr_option);
    // A stored level this device lacks (a file from another machine, or written before the renderer started) shows
    // the nearest offered lower level ticked, so one choice is always ticked; the file keeps it until a choice is
    // picked and applied.
    model.bind_func(
        "msaa_option",
        [](qrml::Variant& out) { get_option(shown_antialiasing(t().new_options.msaa_option, t()), out); },
        [](const qrml::Variant& in) {
            set_option(t().new_options.msaa_option, in);
            mark_option_dependents();
        });
    bind_option(model, "api_option", &t().new_options.api_option);
    bind_read_only(model);
    bind_option(model, "rr_option", &t().new_options.rr_option);
    bind_numbers(model);
    model.bind_func("display_refresh_rate", [](qrml::Variant& out) {
        const GraphicsServices& s = graphics_services();
        out = qrml::Variant(s.display_refresh_rate ? s.display_refresh_rate() : 0u);
    });
    // Compared afresh on each read, with no stored flag, so a setter has to mark this variable
    // dirty for the menu to notice an edit.
    model.bind_func("options_changed", [](qrml::Variant& out) { out = qrml::Variant(graphics_options_changed()); });
    model.bind_func("ds_info", [](qrml::Variant& out) { out = qrml::Variant(ds_info(t().new_options)); });
    model.bind_func("gfx_help__apply", [](qrml::Variant& out) { out = qrml::Variant(gfx_help_apply_now()); });
    model.bind("msaa2x_supported", &t().msaa2x_supported);
    model.bind("msaa4x_supported", &t().msaa4x_supported);
    model.bind("msaa8x_supported", &t().msaa8x_supported);
    model.bind("sample_positions_supported", &t().sample_positions_supported);
}

}  // namespace

// Returns false before anything is loaded or stored, so a failed call leaves the working copies
// and the old handle as they were.
bool make_graphics_bindings(qrml::Context& context) {
    qrml::DataModelConstructor model = context.create_data_model("graphics_model");
    if (!model) {
        return false;
    }
    load_working_copies();
    bind_config_list_events(model);
    bind_game_graphics(model);
    bind_renderer_entries(model);
    menu_models().graphics = model.get_model_handle();
    return true;
}

}  // namespace vanticui
