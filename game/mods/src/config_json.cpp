// The JSON forms of option values: the storage object written to files and the values read back from one.
#include <cmath>
#include <limits>

#include "game/mods/config.h"

namespace vantic::config {
namespace {

// Truncates toward zero and saturates, so a value beyond the 32-bit range stays on its side of zero.
std::int32_t to_int32(double value) {
    // NaN fails both comparisons below and would reach the cast, where converting it is undefined.
    if (std::isnan(value)) return 0;
    // The limits are tested before the cast, which is undefined outside the range: 3e9 becomes
    // 2147483647, while -2.9 passes through and becomes -2.
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

// The replace handler substitutes invalid UTF-8 in strings; the default handler would throw in the
// middle of a save.
std::string dump_json(const json& document) { return document.dump(4, ' ', false, json::error_handler_t::replace); }

json Config::get_storage_json() const {
    json result;  // null without options
    for (const ConfigOption& option : schema.options) {
        ConfigValue value = get_option_value(option.id);
        // A custom writer takes precedence over the type, so it also serves options of type None
        // and receives the value unchecked. The registered function may be empty, hence the second
        // test.
        if (auto writer = json_writers.find(option.id); writer != json_writers.end() && writer->second) {
            result[option.id] = writer->second(value);
            continue;
        }
        if (option.type == ConfigOptionType::None) continue;
        // set_option_value refuses mismatched values; one that got in anyway is left out, not thrown.
        if (!value_matches_type(value, option.type)) continue;
        switch (option.type) {
            case ConfigOptionType::Enum: {
                const auto& details = std::get<ConfigOptionEnum>(option.details);
                // Choices are written by key, not by number. A value that matches no choice is
                // left out, and the option then reads back as its default.
                auto choice = details.find_option_from_value(std::get<std::uint32_t>(value));
                if (choice != details.options.end()) result[option.id] = choice->key;
                break;
            }
            case ConfigOptionType::Number: {
                double number = std::get<double>(value);
                // Precision 0 means a whole number in the file: 2.7 is written as 2.
                if (std::get<ConfigOptionNumber>(option.details).precision == 0) {
                    result[option.id] = to_int32(number);
                } else {
                    result[option.id] = number;
                }
                break;
            }
            case ConfigOptionType::String:
                result[option.id] = std::get<std::string>(value);
                break;
            case ConfigOptionType::Bool:
                result[option.id] = std::get<bool>(value);
                break;
            default:
                break;
        }
    }
    return result;
}

// A custom reader sees the raw JSON, which is null when the document lacks the option, so it must
// cope with null. Without a reader, a value of the wrong JSON type gives the default.
ConfigValue Config::parse_config_option_json_value(const json& value, const ConfigOption& option) const {
    if (auto reader = json_readers.find(option.id); reader != json_readers.end() && reader->second) {
        return reader->second(value);
    }
    switch (option.type) {
        case ConfigOptionType::Number:
            // Integers count as numbers too, so a 5 written with precision 0 comes back as 5.0.
            return value.is_number() ? ConfigValue(value.get<double>()) : default_of(option);
        case ConfigOptionType::String:
            return value.is_string() ? ConfigValue(value.get<std::string>()) : default_of(option);
        case ConfigOptionType::Bool:
            return value.is_boolean() ? ConfigValue(value.get<bool>()) : default_of(option);
        case ConfigOptionType::Enum: {
            if (!value.is_string()) return default_of(option);
            const auto& details = std::get<ConfigOptionEnum>(option.details);
            auto choice = details.find_option_from_string(value.get_ref<const std::string&>());
            return choice == details.options.end() ? default_of(option) : ConfigValue(choice->value);
        }
        default:
            return std::monostate{};
    }
}

bool Config::take_values_from(json& document) {
    json& root = get_config_storage_root(&document);
    // Checked before the loop, so a refused document leaves the stored values as they were.
    if (!root.is_object() && !root.is_null()) return false;
    // A null value stands in for each missing member and leads to the default; a null root
    // therefore resets all options without a custom reader to their defaults.
    static const json absent;
    // The schema drives the loop, so members of the document that match no option are ignored.
    for (const ConfigOption& option : schema.options) {
        const json* member = &absent;
        if (root.is_object()) {
            if (auto it = root.find(option.id); it != root.end()) member = &*it;
        }
        ConfigValue value = parse_config_option_json_value(*member, option);
        storage[option.id] = value;
        // The pending copy starts equal to the stored value.
        if (requires_confirmation) temp_storage[option.id] = value;
        try_call_option_change_callback(option.id, value, value, OptionChangeContext::Load);
    }
    // This waits until the loop is done because a dependency may rest on an option loaded later.
    // The updates it queues are then dropped, and the load callback runs last, with the final
    // state in place.
    derive_all_config_option_dependencies();
    option_updates.clear();
    loaded = true;
    if (load_callback) load_callback();
    return true;
}

}  // namespace vantic::config
