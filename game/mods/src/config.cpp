/*
 * Keeps the options of one configuration, their current values and the bookkeeping around edits.
 * Options are found by id, while callbacks, enum details and the set of modified options are keyed
 * by the option's index in the schema. An edit lands directly in the stored values, or, when
 * confirmation is required, in a temporary copy that is later applied or reverted. Edits call the
 * option's change callback and re-derive the options depending on it; the update methods also
 * queue a report of what changed.
 */
#include "game/mods/config.h"

#include <stdexcept>

namespace vantic::config {
namespace {

// Folds only A to Z, whatever the locale; bytes outside ASCII must match exactly.
bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Matches the key, not a display name, and returns the first hit; the end iterator means no match,
// so check it before dereferencing.
std::vector<ConfigOptionEnumOption>::const_iterator ConfigOptionEnum::find_option_from_string(
    const std::string& text) const {
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (equal_ignoring_ascii_case(it->key, text)) return it;
    }
    return options.end();
}

std::vector<ConfigOptionEnumOption>::const_iterator ConfigOptionEnum::find_option_from_value(
    std::uint32_t value) const {
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (it->value == value) return it;
    }
    return options.end();
}

// A new choice needs both a key and a value not yet taken. Keys clash regardless of case: after
// "On" with 1, adding "on" with 2 is refused, and so is "Off" with 1.
bool ConfigOptionEnum::can_add_option(const std::string& key, std::uint32_t value) const {
    if (options.empty()) return true;
    if (find_option_from_string(key) != options.end()) return false;
    return find_option_from_value(value) == options.end();
}

// Relies on the option type's numbers matching the positions of the alternatives in ConfigValue,
// so the two must be reordered together. None matches nothing, not even an empty value.
bool value_matches_type(const ConfigValue& value, ConfigOptionType type) {
    return type != ConfigOptionType::None && value.index() == static_cast<std::size_t>(type);
}

// Any other text counts as false, so a misspelt word cannot be told from a deliberate "false"
// here.
bool check_config_option_bool_string(const std::string& text) {
    return equal_ignoring_ascii_case(text, "true") || equal_ignoring_ascii_case(text, "on") ||
           equal_ignoring_ascii_case(text, "yes");
}

Config::Config() : name("Mod Config"), is_mod_config(true) {}

Config::Config(std::string name, std::string id, bool requires_confirmation)
    : name(std::move(name)), id(std::move(id)), requires_confirmation(requires_confirmation) {
    // Reads the member through this, because the parameter of the same name has already been moved
    // from.
    file_name = this->id + ".json";
}

void Config::set_id(const std::string& new_id) {
    id = new_id;
    file_name = id + ".json";
}

// The result points into the caller's document, which must outlive it. Mod configurations keep
// their values one level down, under "storage"; the others use the document's top level.
json& Config::get_config_storage_root(json* document) const {
    if (!is_mod_config) return *document;
    return (*document)["storage"];
}

// The option's type must agree with the alternative held in its details, otherwise std::get
// throws. A type without a value of its own yields the empty value.
ConfigValue Config::default_of(const ConfigOption& option) const {
    switch (option.type) {
        case ConfigOptionType::Enum:
            return std::get<ConfigOptionEnum>(option.details).default_value;
        case ConfigOptionType::Number:
            return std::get<ConfigOptionNumber>(option.details).default_value;
        case ConfigOptionType::String:
            return std::get<ConfigOptionString>(option.details).default_value;
        case ConfigOptionType::Bool:
            return std::get<ConfigOptionBool>(option.details).default_value;
        default:
            return std::monostate{};
    }
}

// Adding an option sets its value to the default, so add options before storing values for them.
// If an id is added twice, lookups by id find the later entry, though both stay in the list.
void Config::add_option(const ConfigOption& option) {
    schema.options.push_back(option);
    schema.options_by_id[option.id] = schema.options.size() - 1;
    storage[option.id] = default_of(option);
    // The temporary copy needs its own entry, because set_option_value ignores ids missing from
    // the storage it edits.
    if (requires_confirmation) temp_storage[option.id] = default_of(option);
}

void Config::add_enum_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, const std::vector<ConfigOptionEnumOption>& options,
                             std::uint32_t default_value, bool hidden) {
    add_option({option_id, option_name, description, hidden, ConfigOptionType::Enum,
                ConfigOptionEnum{options, default_value}});
}

void Config::add_number_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, double min, double max, double step, int precision,
                               bool percent, double default_value, bool hidden) {
    add_option({option_id, option_name, description, hidden, ConfigOptionType::Number,
                ConfigOptionNumber{min, max, step, precision, percent, default_value}});
}

void Config::add_percent_number_option(const std::string& option_id, const std::string& option_name,
                                       const std::string& description, double default_value, bool hidden) {
    add_number_option(option_id, option_name, description, 0, 100, 1, 0, true, default_value, hidden);
}

void Config::add_string_option(const std::string& option_id, const std::string& option_name,
                               const std::string& description, const std::string& default_value, bool hidden) {
    add_option(
        {option_id, option_name, description, hidden, ConfigOptionType::String, ConfigOptionString{default_value}});
}

void Config::add_bool_option(const std::string& option_id, const std::string& option_name,
                             const std::string& description, bool default_value, bool hidden) {
    add_option({option_id, option_name, description, hidden, ConfigOptionType::Bool, ConfigOptionBool{default_value}});
}

// Throws for an unknown index or id, unlike the value getters, which answer with an empty value.
const ConfigOption& Config::get_option(std::uint64_t index) const {
    if (index >= schema.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema.options[index];
}

const ConfigOption& Config::get_option(const std::string& option_id) const {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) throw std::out_of_range("Option ID not found: " + option_id);
    return schema.options[it->second];
}

ConfigValue Config::get_option_default_value(const std::string& option_id) const {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return std::monostate{};
    return default_of(schema.options[it->second]);
}

// Falls back in two steps: the stored value, then the option's default, then the empty value when
// the id is unknown. Callers therefore need not check that a value was stored.
ConfigValue Config::value_in(const std::string& option_id, const ConfigStorage& from) const {
    auto it = from.find(option_id);
    if (it != from.end()) return it->second;
    return get_option_default_value(option_id);
}

ConfigValue Config::get_option_value(const std::string& option_id) const { return value_in(option_id, storage); }

ConfigValue Config::get_temp_option_value(const std::string& option_id) const {
    return value_in(option_id, temp_storage);
}

ConfigValue Config::get_option_value_from_storage(const std::string& option_id, const ConfigStorage& from) const {
    return value_in(option_id, from);
}

std::string Config::get_enum_option_details(std::uint64_t index) const {
    auto it = enum_option_details.find(index);
    return it == enum_option_details.end() ? std::string() : it->second;
}

// Silently ignores an id without a stored entry. Where confirmation is required only the temporary
// value changes, and the callback is told so through its context.
void Config::set_option_value(const std::string& option_id, ConfigValue value) {
    ConfigStorage& target = requires_confirmation ? temp_storage : storage;
    auto it = target.find(option_id);
    if (it == target.end()) return;
    // A value of another type than the option's would later make every write of the file fail.
    if (!value_matches_type(value, get_option(option_id).type)) return;
    // Copied before the overwrite so the callback can be given both values and skipped when they
    // are equal.
    ConfigValue old_value = it->second;
    it->second = value;
    if (requires_confirmation) {
        determine_changed_option(option_id);
        try_call_option_change_callback(option_id, value, old_value, OptionChangeContext::Temporary);
    } else {
        try_call_option_change_callback(option_id, value, old_value, OptionChangeContext::Permanent);
    }
    // Comes after the callback, so dependencies are derived from values the callback may itself
    // have changed.
    derive_option_dependencies(schema.options_by_id.at(option_id));
}

// Compares against the stored value rather than recording every edit: with 5 stored, setting 7
// marks the option modified and setting 5 again unmarks it.
void Config::determine_changed_option(const std::string& option_id) {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return;
    if (get_option_value(option_id) != get_temp_option_value(option_id)) {
        modified_options.insert(it->second);
    } else {
        modified_options.erase(it->second);
    }
}

void Config::try_call_option_change_callback(const std::string& option_id, const ConfigValue& new_value,
                                             const ConfigValue& old_value, OptionChangeContext context) {
    auto index = schema.options_by_id.find(option_id);
    if (index == schema.options_by_id.end()) return;
    auto it = option_change_callbacks.find(index->second);
    if (it == option_change_callbacks.end() || !it->second) return;
    // Loading reports even an unchanged value, so a listener also learns its starting value; other
    // contexts report real changes only.
    if (new_value != old_value || context == OptionChangeContext::Load) it->second(new_value, old_value, context);
}

// Leaves the option in the modified set; the overload taking an id removes it afterwards. An
// option without a temporary entry gets its default stored.
void Config::apply_option_value(const ConfigOption& option) {
    ConfigValue previous = get_option_value(option.id);
    ConfigValue applied = get_temp_option_value(option.id);
    storage[option.id] = applied;
    try_call_option_change_callback(option.id, applied, previous, OptionChangeContext::Permanent);
}

void Config::apply_option_value(const std::string& option_id) {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return;
    apply_option_value(schema.options[it->second]);
    modified_options.erase(it->second);
}

// Goes through the whole schema, not just the modified options. Callbacks run during the loop, so
// one of them may still see temporary values of options further down the list.
void Config::revert_temp_config() {
    if (!requires_confirmation) return;
    modified_options.clear();
    for (const ConfigOption& option : schema.options) {
        ConfigValue old_value = get_temp_option_value(option.id);
        ConfigValue applied = get_option_value(option.id);
        temp_storage[option.id] = applied;
        try_call_option_change_callback(option.id, applied, old_value, OptionChangeContext::Temporary);
    }
    // Queues a report for each option, including those whose value did not change.
    for (std::uint64_t i = 0; i < schema.options.size(); ++i) {
        report_config_option_update(i, ConfigOptionUpdateType::Value);
    }
    // Waits until all values are back, as a dependency may look at an option anywhere in the list.
    derive_all_config_option_dependencies();
}

// Unlike set_option_value, also queues a report, even if the value was refused or equal, as long
// as the id is known.
void Config::update_option_value(const std::string& option_id, ConfigValue value) {
    set_option_value(option_id, std::move(value));
    if (auto it = schema.options_by_id.find(option_id); it != schema.options_by_id.end()) {
        report_config_option_update(it->second, ConfigOptionUpdateType::Value);
    }
}

void Config::update_option_description(const std::string& option_id, const std::string& text) {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return;
    schema.options[it->second].description = text;
    report_config_option_update(it->second, ConfigOptionUpdateType::Description);
}

void Config::update_option_enum_details(const std::string& option_id, const std::string& text) {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return;
    enum_option_details[it->second] = text;
    report_config_option_update(it->second, ConfigOptionUpdateType::EnumDetails);
}

// Holds one callback per option, a later one replacing the earlier. The option must already exist,
// since the callback is filed under its index and an unknown id is dropped.
void Config::add_option_change_callback(const std::string& option_id, OptionChangeCallback callback) {
    auto it = schema.options_by_id.find(option_id);
    if (it == schema.options_by_id.end()) return;
    option_change_callbacks[it->second] = std::move(callback);
}

// Gathers the reports of one option in a single entry, placed where it was first reported. A value
// and then a description change of option 3 give one entry for 3 with both types; repeats are
// kept.
void Config::report_config_option_update(std::uint64_t index, ConfigOptionUpdateType type) {
    for (ConfigOptionUpdateContext& context : option_updates) {
        if (context.option_index == index) {
            context.updates.push_back(type);
            return;
        }
    }
    option_updates.push_back({index, {type}});
}

// The id is not checked against the schema, so a reader can be set before its option is added; the
// last one set wins.
void Config::set_json_reader(const std::string& option_id, std::function<ConfigValue(const json&)> reader) {
    json_readers[option_id] = std::move(reader);
}

void Config::set_json_writer(const std::string& option_id, std::function<json(const ConfigValue&)> writer) {
    json_writers[option_id] = std::move(writer);
}

}  // namespace vantic::config
