// Options disabled or hidden while another option holds certain values, and enum choices switched off one by one.
#include <algorithm>

#include "game/mods/config.h"

namespace vantic::config {

// The values are stored per dependent, not per pair of dependent and source, so registering a
// dependent again replaces its list for every source it is linked to.
void ConfigOptionDependency::add_option_dependency(std::uint64_t dependent, std::uint64_t source,
                                                   std::vector<ConfigValue>& values) {
    dependants[source].insert(dependent);
    dependency_values[dependent] = values;
}

// The result has an entry for each dependent of the source, including those whose state is false,
// so the caller can also switch a state off again. With the values {1, 2}, a source value of 2
// gives true and 3 gives false. A source without dependents gives an empty map.
std::unordered_map<std::uint64_t, bool> ConfigOptionDependency::check_option_dependencies(
    std::uint64_t source, const ConfigValue& value) const {
    std::unordered_map<std::uint64_t, bool> result;
    auto it = dependants.find(source);
    if (it == dependants.end()) return result;
    for (std::uint64_t dependent : it->second) {
        auto values = dependency_values.find(dependent);
        result[dependent] = values != dependency_values.end() &&
                            std::find(values->second.begin(), values->second.end(), value) != values->second.end();
    }
    return result;
}

// Both ids are looked up before anything is stored, and at() throws for an unknown one, so options
// must be in the schema before their dependencies.
void Config::add_option_disable_dependency(const std::string& dependent_id, const std::string& source_id,
                                           std::vector<ConfigValue>& values) {
    schema.disable_dependencies.add_option_dependency(schema.options_by_id.at(dependent_id),
                                                      schema.options_by_id.at(source_id), values);
}

void Config::add_option_hidden_dependency(const std::string& dependent_id, const std::string& source_id,
                                          std::vector<ConfigValue>& values) {
    schema.hidden_dependencies.add_option_dependency(schema.options_by_id.at(dependent_id),
                                                     schema.options_by_id.at(source_id), values);
}

void Config::derive_option_dependencies(std::uint64_t source) {
    const std::string& source_id = schema.options.at(source).id;
    // With confirmation on, dependents follow the pending value, so they react to a choice that
    // save_config has not applied yet.
    const ConfigValue value = requires_confirmation ? get_temp_option_value(source_id) : get_option_value(source_id);
    // False results are passed on too; update_option_disabled ignores those that change nothing.
    for (const auto& [dependent, on] : schema.disable_dependencies.check_option_dependencies(source, value)) {
        update_option_disabled(dependent, on);
    }
    for (const auto& [dependent, on] : schema.hidden_dependencies.check_option_dependencies(source, value)) {
        update_option_hidden(dependent, on);
    }
}

// Loading calls this once all values are in place, then clears the updates it queued.
void Config::derive_all_config_option_dependencies() {
    for (std::uint64_t i = 0; i < schema.options.size(); ++i) derive_option_dependencies(i);
}

namespace {

// True when the set changed.
bool set_member(std::unordered_set<std::uint64_t>& set, std::uint64_t index, bool member) {
    return member ? set.insert(index).second : set.erase(index) != 0;
}

}  // namespace

void Config::update_option_disabled(std::uint64_t index, bool disabled) {
    // Only a real change is reported, so deriving the same state twice queues one update.
    if (set_member(disabled_options, index, disabled)) {
        report_config_option_update(index, ConfigOptionUpdateType::Disabled);
    }
}

void Config::update_option_disabled(const std::string& id, bool disabled) {
    update_option_disabled(schema.options_by_id.at(id), disabled);
}

void Config::update_option_hidden(std::uint64_t index, bool hidden) {
    // An option hidden by the schema never enters hidden_options, so a dependency that yields
    // false cannot reveal it.
    if (schema.options.at(index).hidden) return;
    if (set_member(hidden_options, index, hidden)) report_config_option_update(index, ConfigOptionUpdateType::Hidden);
}

void Config::update_option_hidden(const std::string& id, bool hidden) {
    update_option_hidden(schema.options_by_id.at(id), hidden);
}

bool Config::is_config_option_hidden(std::uint64_t index) const {
    return schema.options.at(index).hidden || hidden_options.count(index) != 0;
}

void Config::update_enum_option_disabled(const std::string& id, std::uint32_t value, bool disabled) {
    const std::uint64_t index = schema.options_by_id.at(id);
    // The lookup creates an empty set for an option seen for the first time.
    std::unordered_set<std::uint32_t>& values = disabled_enum_values[index];
    if (disabled) {
        values.insert(value);
    } else {
        values.erase(value);
    }
    // Unlike the option-wide updates, this is reported even if the set did not change.
    report_config_option_update(index, ConfigOptionUpdateType::EnumDisabled);
}

bool Config::get_enum_option_disabled(std::uint64_t index, std::uint32_t value) const {
    // Uses find because a const lookup cannot create the entry; an option without one has no
    // disabled choices.
    auto it = disabled_enum_values.find(index);
    return it != disabled_enum_values.end() && it->second.count(value) != 0;
}

}  // namespace vantic::config
