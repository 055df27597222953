/*
 * Holds the state the option menus share, as function-local statics, and marks model variables to
 * be read again after a change. A handle that is not set yet is skipped.
 */
#include "ui/menus/option_binding.h"

#include <algorithm>
#include <cstdint>

#include "ui/menus/menu_models.h"

namespace vanticui {

MenuModels& menu_models() {
    static MenuModels models;
    return models;
}

bool& cont_active() {
    static bool active = true;
    return active;
}

int& focused_config_option_index() {
    // -1 means that no row is focused.
    static int index = -1;
    return index;
}

void mark_dirty(qrml::DataModelHandle& model, const char* name) {
    if (model) {
        model.dirty_variable(name);
    }
}

void mark_dirty_all(qrml::DataModelHandle& model) {
    if (model) {
        model.dirty_all_variables();
    }
}

void mark_option_dependents() {
    qrml::DataModelHandle& graphics = menu_models().graphics;
    for (const char* name : {"options_changed", "ds_info", "border_style", "borders_on", "shader_scope"}) {
        mark_dirty(graphics, name);
    }
}

// The setter keeps its own copy of the handle and both lambdas keep the raw pointer, so the atomic
// must outlive the model.
bool bind_atomic(qrml::DataModelConstructor& model, qrml::DataModelHandle handle, const char* name,
                 std::atomic<int>* value) {
    std::string variable = name;
    return model.bind_func(
        variable, [value](qrml::Variant& out) { out = qrml::Variant(value->load()); },
        [value, handle, variable](const qrml::Variant& in) mutable {
            // Clamped before the cast, so 3000000000 is stored as 2147483647 instead of wrapping.
            int64_t number = std::clamp<int64_t>(in.to_int(), INT32_MIN, INT32_MAX);
            value->exchange(static_cast<int>(number));
            handle.dirty_variable(variable);
        });
}

}  // namespace vanticui
