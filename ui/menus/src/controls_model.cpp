/*
 * Publishes the input bindings of the current device as a data model, with events that capture,
 * clear and reset them. The variable inputs is resolved in steps: an input is found by enum name
 * or through array, then a slot is chosen, then the binding is read as text. No binding is stored
 * here; the definitions hand on pointers to static cells that say which input and slot is meant.
 * Device, focused row and scanned input come from capture_state, which the capture code shares.
 * Handlers mark variables dirty after an edit so that documents read them again.
 */
#include "ui/menus/controls_model.h"

#include <array>
#include <memory>

#include "game/input/bindings.h"
#include "game/settings/settings_files.h"
#include "ui/engine/context.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/settings_models.h"

namespace vanticui {
namespace {

using Args = std::vector<qrml::Variant>;

constexpr int kInputs = static_cast<int>(vantic::GameInput::COUNT);

// One cell per input and slot, so a child variable can carry which binding it is.
struct Cell {
    int input;
    int slot;
};
// Each cell holds its own position, so cells[3][1] is {3, 1}. Data variables point into this
// table, so it must stay in place while the model is in use.
std::array<std::array<Cell, 2>, kInputs> cells = [] {
    std::array<std::array<Cell, 2>, kInputs> c{};
    for (int i = 0; i < kInputs; ++i) {
        c[static_cast<size_t>(i)] = {Cell{i, 0}, Cell{i, 1}};
    }
    return c;
}();

// Holds no data; it only gives the definition a type to be registered for and inputs an address to
// be bound to.
struct InputContainer {};
InputContainer dummy_container;

vantic::InputDevice device() { return static_cast<vantic::InputDevice>(capture_state().cur_device); }

class InputFieldDefinition : public qrml::VariableDefinition {
public:
    // Looks up the device on each read, so the same cell shows the other device's binding once
    // cur_device changes.
    bool get(void* ptr, qrml::Variant& out) override {
        const Cell* cell = static_cast<const Cell*>(ptr);
        out = qrml::Variant(
            vantic::get_input_binding(static_cast<vantic::GameInput>(cell->input), cell->slot, device()).to_string());
        return true;
    }
};
InputFieldDefinition field_definition;

class BindingDefinition : public qrml::VariableDefinition {
public:
    int size(void*) override { return 2; }
    // Accepts index 0 or 1 and no name; anything else gives an empty variable.
    qrml::DataVariable child(void* ptr, const qrml::AddressEntry& entry) override {
        if (!entry.name.empty() || entry.index < 0 || entry.index > 1) {
            return {};
        }
        auto* row = static_cast<std::array<Cell, 2>*>(ptr);
        return {&field_definition, &(*row)[static_cast<size_t>(entry.index)]};
    }
};
BindingDefinition binding_definition;

// Shared by the lookups by index and by name, so a name that maps to COUNT is turned away here
// just like an index out of range.
qrml::DataVariable binding_list(int input) {
    if (input < 0 || input >= kInputs) {
        return {};
    }
    return {&binding_definition, &cells[static_cast<size_t>(input)]};
}

class ArrayDefinition : public qrml::VariableDefinition {
public:
    int size(void*) override { return kInputs; }
    qrml::DataVariable child(void*, const qrml::AddressEntry& entry) override {
        return entry.name.empty() ? binding_list(entry.index) : qrml::DataVariable{};
    }
};
ArrayDefinition array_definition;

class InputContainerDefinition : public qrml::VariableDefinition {
public:
    int size(void*) override { return kInputs; }
    // Takes either array or an enum name. inputs.array[2][1] is slot 1 of input 2, and the same
    // binding is reached through that input's enum name followed by [1].
    qrml::DataVariable child(void*, const qrml::AddressEntry& entry) override {
        if (entry.name == "array") {
            return {&array_definition, nullptr};
        }
        if (entry.name.empty()) {
            return {};
        }
        return binding_list(static_cast<int>(vantic::get_input_from_enum_name(entry.name)));
    }
};

std::string enum_name_or_none(int index) {
    if (index < 0 || index >= kInputs) {
        return "NONE";
    }
    return vantic::get_input_enum_name(static_cast<vantic::GameInput>(index));
}

bool name_transform(qrml::Variant& value, const std::string& (*name)(vantic::GameInput)) {
    int64_t index = value.to_int();
    // Checked as a 64-bit value before the cast, so a large number cannot wrap into the valid
    // range. On failure the value is left as it was.
    if (index < 0 || index >= kInputs) {
        return false;
    }
    value = qrml::Variant(name(static_cast<vantic::GameInput>(index)));
    return true;
}

// These variables belong to another model, so marking the controls model dirty does not reach
// them.
void mark_after_reset() {
    mark_dirty(menu_models().nav_help, "nav_help__accept");
    mark_dirty(menu_models().nav_help, "nav_help__exit");
}

// A missing argument becomes -1, which the range checks of the clear and single reset handlers
// reject.
int arg(const Args& args, size_t i) { return i < args.size() ? static_cast<int>(args[i].to_int()) : -1; }

void bind_getters(qrml::DataModelConstructor& model) {
    model.bind_func("input_count", [](qrml::Variant& out) { out = qrml::Variant(uint64_t(vantic::get_num_inputs())); });
    model.bind_func("input_device_is_keyboard",
                    [](qrml::Variant& out) { out = qrml::Variant(capture_state().cur_device == 1); });
    model.register_transform_func(
        "get_input_name", [](qrml::Variant& v, const Args&) { return name_transform(v, vantic::get_input_name); });
    model.register_transform_func("get_input_enum_name", [](qrml::Variant& v, const Args&) {
        return name_transform(v, vantic::get_input_enum_name);
    });
}

void bind_events(qrml::DataModelConstructor& model) {
    model.bind_event_callback("set_input_binding", [](qrml::DataModelHandle, qrml::Event&, const Args& args) {
        start_input_capture(arg(args, 0), arg(args, 1));
    });
    model.bind_event_callback("reset_input_bindings_to_defaults", [](qrml::DataModelHandle h, qrml::Event&,
                                                                     const Args&) {
        // Resets the current device only; the other device keeps its bindings.
        device() == vantic::InputDevice::Keyboard ? qvc::reset_kb_input_bindings() : qvc::reset_cont_input_bindings();
        h.dirty_all_variables();
        mark_after_reset();
        mark_dirty(menu_models().graphics, "gfx_help__apply");
    });
    model.bind_event_callback("clear_input_bindings", [](qrml::DataModelHandle h, qrml::Event&, const Args& args) {
        int input = arg(args, 0);
        if (input < 0 || input >= kInputs) {
            return;
        }
        for (int slot : {0, 1}) {
            // Writes an empty binding to both slots of the current device.
            vantic::set_input_binding(static_cast<vantic::GameInput>(input), slot, device(), {});
        }
        h.dirty_variable("inputs");
        mark_dirty(menu_models().graphics, "gfx_help__apply");
    });
    model.bind_event_callback("reset_single_input_binding_to_default",
                              [](qrml::DataModelHandle h, qrml::Event&, const Args& args) {
                                  int input = arg(args, 0);
                                  if (input < 0 || input >= kInputs) {
                                      return;
                                  }
                                  qvc::reset_single_input_binding(device(), static_cast<vantic::GameInput>(input));
                                  h.dirty_variable("inputs");
                                  mark_after_reset();
                              });
    model.bind_event_callback("set_input_row_focus", [](qrml::DataModelHandle h, qrml::Event& e, const Args& args) {
        int index = arg(args, 0);
        // The focused row changes only when row_event_counts accepts the event; cur_input_row is
        // then read again from the new index.
        if (row_event_counts(index, e)) {
            capture_state().focused_input_index = index;
            h.dirty_variable("cur_input_row");
        }
    });
}

}  // namespace

bool make_controls_bindings(qrml::Context& context) {
    qrml::DataModelConstructor model = context.create_data_model("controls_model");
    if (!model) {
        return false;
    }
    bind_getters(model);
    bind_events(model);
    // Registered before inputs is bound, because the empty container says nothing about how it is
    // to be read.
    model.type_register().register_definition<InputContainer>(std::make_unique<InputContainerDefinition>());
    model.bind("inputs", &dummy_container);
    model.bind_func("cur_input_row", [](qrml::Variant& out) {
        out = qrml::Variant(enum_name_or_none(capture_state().focused_input_index));
    });
    model.bind_func("active_binding_input", [](qrml::Variant& out) {
        out = qrml::Variant(enum_name_or_none(capture_state().scanned_input_index));
    });
    // Bound by address, so documents read the capture state itself and that object must outlive
    // the model.
    model.bind("active_binding_slot", &capture_state().scanned_binding_index);
    // Stored so that code outside this function can mark the model's variables dirty.
    menu_models().controls = model.get_model_handle();
    return true;
}

}  // namespace vanticui
