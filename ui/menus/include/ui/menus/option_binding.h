// Enumerated settings shown to documents by name ("Windowed", "MSAA4X", "Off") and integer settings held in
// atomics, bound to data-model variables as getter/setter pairs.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <utility>

#include "base/contracts/renderer_seam.h"
#include "game/settings/graphics_settings.h"
#include "game/settings/user_settings.h"
#include "ui/engine/data_model.h"

namespace vanticui {

template <class E>
using OptionTable = std::span<const std::pair<E, const char*>>;

template <class E>
OptionTable<E> option_table();

// The name of `value`; a value the table does not list shows as the first name.
template <class E>
void get_option(const E& value, qrml::Variant& out) {
    OptionTable<E> table = option_table<E>();
    for (const auto& [v, name] : table) {
        if (v == value) {
            out = qrml::Variant(name);
            return;
        }
    }
    out = qrml::Variant(table.front().second);
}

// The value named exactly by `in`; any other text stores the first value.
template <class E>
void set_option(E& option, const qrml::Variant& in) {
    OptionTable<E> table = option_table<E>();
    std::string text = in.to_string();
    for (const auto& [v, name] : table) {
        if (text == name) {
            option = v;
            return;
        }
    }
    option = table.front().first;
}

// Marks what every enumerated change may move on the graphics tab.
void mark_option_dependents();

template <class E>
bool bind_option(qrml::DataModelConstructor& model, const std::string& name, E* option) {
    return model.bind_func(
        name, [option](qrml::Variant& out) { get_option(*option, out); },
        [option](const qrml::Variant& in) {
            set_option(*option, in);
            mark_option_dependents();
        });
}

bool bind_atomic(qrml::DataModelConstructor& model, qrml::DataModelHandle handle, const char* name,
                 std::atomic<int>* value);

}  // namespace vanticui
