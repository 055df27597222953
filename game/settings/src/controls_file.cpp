/*
 * Moves input bindings and the main volume between the live settings and their JSON files. Saving
 * reads both slots of each input for both devices into one document; loading checks each input's
 * entries and falls back to that input's defaults when they are unusable. The reset functions
 * write the default sets through the same two assign helpers. A load whose file cannot be read
 * returns false before it changes a setting.
 */
#include <array>
#include <limits>
#include <optional>

#include "game/settings/settings_files.h"
#include "game/settings/settings_json.h"
#include "game/settings/user_settings.h"

namespace qvc {
namespace {

using vantic::GameInput;
using vantic::InputDevice;
using vantic::InputField;

// The loops below cast 0 to kNumInputs - 1 to GameInput, so the enumeration has to stay gapless
// from 0 with COUNT at its end.
constexpr int kNumInputs = int(GameInput::COUNT);

const vantic::DefaultN64Mappings& defaults_for(InputDevice device) {
    return device == InputDevice::Keyboard ? vantic::default_n64_keyboard_mappings
                                           : vantic::default_n64_controller_mappings;
}

nlohmann::json field_to_json(const InputField& field) {
    return {{"input_type", field.input_type}, {"input_id", field.input_id}};
}

// One JSON integer within [low, high]; anything else (a fraction, a string, out of range) is not one.
std::optional<int64_t> integer_in(const nlohmann::json& value, int64_t low, int64_t high) {
    // The unsigned test comes first because is_number_integer() is also true for unsigned values,
    // and a huge one would wrap to a negative int64_t. Comparing with high alone is enough here,
    // since both callers pass a low of 0 or less.
    if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        return v <= uint64_t(high) ? std::optional<int64_t>(int64_t(v)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        return v >= low && v <= high ? std::optional<int64_t>(v) : std::nullopt;
    }
    return std::nullopt;
}

// A binding object with an integer "input_type" (non-negative, 32 bits) and an integer "input_id"; anything else
// is treated as if the input were missing from the file.
std::optional<InputField> field_from_json(const nlohmann::json& element) {
    if (!element.is_object() || !element.contains("input_type") || !element.contains("input_id")) {
        return std::nullopt;
    }
    // 4294967295 is still accepted as a type, while 4294967296, -1 and 1.0 are refused.
    auto type = integer_in(element.at("input_type"), 0, std::numeric_limits<uint32_t>::max());
    auto id =
        integer_in(element.at("input_id"), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!type || !id) {
        return std::nullopt;
    }
    return InputField{uint32_t(*type), int32_t(*id)};
}

}  // namespace

// Leaves slots without an entry as they are: an empty list changes nothing, and a list of one
// keeps the present second binding.
void assign_mapping(InputDevice device, GameInput input, const std::vector<InputField>& list) {
    if (list.empty()) {
        return;
    }
    vantic::set_input_binding(input, 0, device, list[0]);
    if (list.size() >= 2) {
        vantic::set_input_binding(input, 1, device, list[1]);
    }
}

// Unlike assign_mapping, overwrites both slots; a slot without an entry gets a default-constructed
// InputField, so no earlier binding survives.
void assign_mapping_complete(InputDevice device, GameInput input, const std::vector<InputField>& list) {
    vantic::set_input_binding(input, 0, device, list.size() >= 1 ? list[0] : InputField{});
    vantic::set_input_binding(input, 1, device, list.size() >= 2 ? list[1] : InputField{});
}

void assign_all_mappings(InputDevice device, const vantic::DefaultN64Mappings& set) {
    for (int i = 0; i < kNumInputs; i++) {
        assign_mapping_complete(device, GameInput(i), set.for_input(GameInput(i)));
    }
}

void reset_input_bindings() {
    reset_kb_input_bindings();
    reset_cont_input_bindings();
}

void reset_kb_input_bindings() { assign_all_mappings(InputDevice::Keyboard, vantic::default_n64_keyboard_mappings); }

void reset_cont_input_bindings() {
    assign_all_mappings(InputDevice::Controller, vantic::default_n64_controller_mappings);
}

void reset_single_input_binding(InputDevice device, GameInput input) {
    assign_mapping_complete(device, input, defaults_for(device).for_input(input));
}

void add_input_bindings(nlohmann::json& device_object, GameInput input, InputDevice device) {
    // A null device_object becomes an object on this first access, which is why
    // save_controls_config can start both devices as null.
    nlohmann::json& slots = device_object[vantic::get_input_enum_name(input)];
    slots = nlohmann::json::array();
    slots.push_back(field_to_json(vantic::get_input_binding(input, 0, device)));
    slots.push_back(field_to_json(vantic::get_input_binding(input, 1, device)));
}

bool save_controls_config(const std::filesystem::path& path) {
    nlohmann::json document = nlohmann::json::object();
    document["keyboard"] = nullptr;
    document["controller"] = nullptr;
    for (int i = 0; i < kNumInputs; i++) {
        add_input_bindings(document["keyboard"], GameInput(i), InputDevice::Keyboard);
        add_input_bindings(document["controller"], GameInput(i), InputDevice::Controller);
    }
    return save_json_with_backups(path, document);
}

// False means that the key is absent and no binding was touched. A key whose value is not an
// object still gives true, with every input taking the fallback below.
bool load_input_device_from_json(const nlohmann::json& document, InputDevice device, const char* key) {
    if (!document.is_object() || !document.contains(key)) {
        return false;
    }
    const nlohmann::json& member = document.at(key);
    for (int i = 0; i < kNumInputs; i++) {
        GameInput input = GameInput(i);
        const std::string& name = vantic::get_input_enum_name(input);
        bool from_file = false;
        if (member.is_object() && member.contains(name) && member.at(name).is_array()) {
            const nlohmann::json& slots = member.at(name);
            // Entries after the second are neither checked nor used. An empty array counts as read
            // and changes neither slot.
            size_t count = std::min<size_t>(slots.size(), 2);
            std::array<std::optional<InputField>, 2> fields;
            from_file = true;
            for (size_t j = 0; j < count; j++) {
                fields[j] = field_from_json(slots[j]);
                from_file = from_file && fields[j].has_value();
            }
            // Stored only after all the entries have parsed, so an input is taken whole or not at
            // all: a good first entry followed by one with input_type -1 sets neither and leads to
            // the defaults.
            if (from_file) {
                for (size_t j = 0; j < count; j++) vantic::set_input_binding(input, int(j), device, *fields[j]);
            }
        }
        if (!from_file) {
            assign_mapping(device, input, defaults_for(device).for_input(input));
        }
    }
    return true;
}

bool load_controls_config(const std::filesystem::path& path) {
    nlohmann::json document;
    if (!read_json_with_backups(path, document)) {
        return false;
    }
    // A missing device gets its full default set, independently of the other device, so a file
    // with just "controller" still loads.
    if (!load_input_device_from_json(document, InputDevice::Keyboard, "keyboard")) {
        assign_all_mappings(InputDevice::Keyboard, vantic::default_n64_keyboard_mappings);
    }
    if (!load_input_device_from_json(document, InputDevice::Controller, "controller")) {
        assign_all_mappings(InputDevice::Controller, vantic::default_n64_controller_mappings);
    }
    return true;
}

bool save_sound_config(const std::filesystem::path& path) {
    nlohmann::json document = nlohmann::json::object();
    document["main_volume"] = get_main_volume();
    return save_json_with_backups(path, document);
}

bool load_sound_config(const std::filesystem::path& path) {
    nlohmann::json document;
    if (!read_json_with_backups(path, document)) {
        return false;
    }
    // Reset comes after the read succeeded, so an unreadable file keeps the current volume while a
    // document without the key ends with the reset value.
    reset_sound_settings();
    if (document.is_object() && document.contains("main_volume")) {
        // 79.9 is cut to 79, and the string "80" has the wrong type and gives 100.
        set_main_volume(from_or_default<int32_t>(document, "main_volume", 100));
    }
    return true;
}

}  // namespace qvc
