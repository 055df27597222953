/*
 * Holds the graphics tab's single state object and the service hooks through which it reaches the
 * renderer. Live settings are read into working copies, edited there by the menu, then either
 * written back by apply_graphics_config or overwritten by discard_graphics_changes. Where a hook
 * is empty, a direct call or a fixed fallback takes its place. update_supported_options and
 * toggle_fullscreen take ui_state_mutex themselves; the other functions take no lock of their own.
 * The rest turns settings into text for the menu.
 */
#include "ui/menus/graphics_tab.h"

#include <algorithm>
#include <mutex>

#include "console/os/renderer.h"
#include "game/input/bindings.h"
#include "graphics_internal.h"
#include "ui/core/ui_element.h"
#include "ui/core/ui_state.h"
#include "ui/menus/menu_models.h"

namespace vanticui {

namespace {

GraphicsServices tab_services;
// The data model holds pointers into this object, so it must stay at one address.
GraphicsTab tab;

// T can't be deduced from a string literal or a lambda, so callers name it explicitly.
template <class T>
T answer(const std::function<T()>& f, T fallback) {
    return f ? f() : fallback;
}

}  // namespace

const GraphicsServices& graphics_services() { return tab_services; }

void set_graphics_services(GraphicsServices s) { tab_services = std::move(s); }

GraphicsTab& graphics_tab() { return tab; }

// Assigns over the existing object, which keeps bound pointers valid. The services are left in
// place.
void reset_graphics_tab() { tab = GraphicsTab{}; }

void graphics_dirty(const char* name) { mark_dirty(menu_models().graphics, name); }

// Used as the follow-up step of ar_option. It marks names for re-reading and changes no value
// itself.
void dirty_qvc_graphics() {
    for (const char* name : {"options_changed", "preset", "framerate", "framerate_custom", "resolution", "ar_option",
                             "rr_option", "res_option", "ds_info"}) {
        graphics_dirty(name);
    }
}

void dirty_all_graphics() {
    if (menu_models().graphics) {
        menu_models().graphics.dirty_all_variables();
    }
}

palimon::renderer::GraphicsConfig live_graphics() {
    return tab_services.get_graphics_config ? tab_services.get_graphics_config()
                                            : palimon::renderer::get_graphics_config();
}

qvc::ExtraGraphicsConfig live_extra() {
    return tab_services.get_extra_config ? tab_services.get_extra_config() : qvc::get_extra_graphics_config();
}

void store_live_extra(const qvc::ExtraGraphicsConfig& extra) {
    if (tab_services.set_extra_config) {
        tab_services.set_extra_config(extra);
    } else {
        qvc::set_extra_graphics_config(extra);
    }
}

std::string active_shader() { return answer<std::string>(tab_services.active_shader_preset, ""); }

// Overwrites edits that were not applied, and marks nothing dirty. A caller with a menu already
// showing must do that afterwards, as discard_graphics_changes does.
void load_working_copies() {
    tab.new_options = live_graphics();
    tab.new_extra_options = live_extra();
}

int clamp_manual_refresh_rate(int rate) { return std::clamp(rate, 20, 1000); }

// Rounds down to 1, 2 or 4, so 3 gives 2, 7 gives 4, and zero or a negative number gives 1.
// ds_info tests for exactly 2 and 4 and relies on this.
int clamp_downsampling(int factor) { return factor >= 4 ? 4 : factor >= 2 ? 2 : 1; }

// At a fixed resolution a factor of 1 gives an empty text, since nothing is scaled down.
std::string ds_info(const palimon::renderer::GraphicsConfig& options) {
    using palimon::renderer::Resolution;
    bool two = options.ds_option == 2;
    bool four = options.ds_option == 4;
    switch (options.res_option) {
        case Resolution::Original:
            return two ? "Rendered in 480p and scaled to 240p" : four ? "Rendered in 960p and scaled to 240p" : "";
        case Resolution::Original2x:
            return two ? "Rendered in 960p and scaled to 480p" : four ? "Rendered in 4K and scaled to 480p" : "";
        default:
            return "Downsampling is not available at auto resolution";
    }
}

palimon::renderer::Antialiasing shown_antialiasing(palimon::renderer::Antialiasing stored, const GraphicsTab& t) {
    using palimon::renderer::Antialiasing;
    // Indexed by the enum's number, so the order must stay none, 2x, 4x, 8x. The first entry keeps
    // the indexes aligned.
    const bool offered[] = {true, t.msaa2x_supported, t.msaa4x_supported, t.msaa8x_supported};
    // The clamp keeps an odd stored number from indexing outside the table. With a stored 3 and
    // just 2x supported, levels 3 and 2 are passed over and 1 is returned.
    for (int level = std::clamp(static_cast<int>(stored), 0, 3); level > 0; --level) {
        if (offered[level]) {
            return static_cast<Antialiasing>(level);
        }
    }
    return Antialiasing::None;
}

// Each filled slot is added with a space in front: "A" and "" give " A", and two empty slots give
// an empty text. Without a controller the slots are ignored.
std::string gfx_help_apply(bool controller, const std::string& slot0, const std::string& slot1) {
    if (!controller) {
        return " \uFF26";
    }
    std::string text;
    for (const std::string* part : {&slot0, &slot1}) {
        if (!part->empty()) {
            text += " " + *part;
        }
    }
    return text;
}

std::string gfx_help_apply_now() {
    auto slot = [](int s) {
        return vantic::get_input_binding(vantic::GameInput::APPLY_MENU, s, vantic::InputDevice::Controller).to_string();
    };
    return gfx_help_apply(cont_active(), slot(0), slot(1));
}

// Notices are shown as markup: escaped like any user text, and braces too so that no binding is read from them.
std::string escape_notices(const std::string& text) {
    std::string out;
    // Escaping runs before the braces are replaced; the other way round, the ampersands of the
    // inserted entities would be escaped too.
    for (char c : vanticui::escape_rml(text)) {
        if (c == '{') {
            out += "&#123;";
        } else if (c == '}') {
            out += "&#125;";
        } else {
            out += c;
        }
    }
    return out;
}

// The two lists are matched by index and the licence list may be shorter. An unknown id, a missing
// entry and an empty licence all give "n/a".
std::string shader_license(const GraphicsTab& t, const std::string& active) {
    auto it = std::find(t.shader_ids.begin(), t.shader_ids.end(), active);
    if (it == t.shader_ids.end()) {
        return "n/a";
    }
    size_t index = static_cast<size_t>(it - t.shader_ids.begin());
    // The conditional yields a temporary string, and binding it to a const reference keeps it
    // alive until the function returns.
    const std::string& license = index < t.shader_licenses.size() ? t.shader_licenses[index] : std::string();
    return license.empty() ? "n/a" : license;
}

bool graphics_options_changed() {
    if (!(live_graphics() == tab.new_options)) {
        return true;
    }
    return !(live_extra() == tab.new_extra_options);
}

// Resolving comes first so that the preset is detected from the final values, and the extra
// options are stored before the renderer gets its config. The window size is applied last, once
// the new config is set. Nothing is marked dirty here.
void apply_graphics_config() {
    qvc::resolve_extra_options(tab.new_options, tab.new_extra_options);
    tab.new_extra_options.preset = qvc::detect_preset(tab.new_options, tab.new_extra_options);
    store_live_extra(tab.new_extra_options);
    if (tab_services.set_graphics_config) {
        tab_services.set_graphics_config(tab.new_options);
    } else {
        palimon::renderer::set_graphics_config(tab.new_options);
    }
    if (tab_services.apply_window_size) {
        tab_services.apply_window_size();
    }
}

void discard_graphics_changes() {
    load_working_copies();
    dirty_all_graphics();
}

void update_supported_options() {
    std::lock_guard guard(ui_state_mutex);
    // This is a level, not a sample count: 2 offers 2x and 4x but not 8x. With no service it is 0
    // and no level is offered.
    int max = answer<int>(tab_services.max_msaa, 0);
    tab.msaa2x_supported = max > 0;
    tab.msaa4x_supported = max >= 2;
    tab.msaa8x_supported = max >= 3;
    tab.sample_positions_supported = answer<bool>(tab_services.sample_positions_supported, false);
    // Edits not yet applied are dropped here, since the copies are read again from the live
    // settings.
    load_working_copies();
    refresh_shader_list(false);
    refresh_border_list();
    dirty_all_graphics();
}

void toggle_fullscreen() {
    using palimon::renderer::WindowMode;
    std::lock_guard guard(ui_state_mutex);
    WindowMode& mode = tab.new_options.wm_option;
    // Any mode other than Windowed goes back to Windowed.
    mode = mode == WindowMode::Windowed ? WindowMode::Fullscreen : WindowMode::Windowed;
    // Hands over the whole working copy, not just the window mode.
    apply_graphics_config();
    graphics_dirty("wm_option");
}

}  // namespace vanticui
