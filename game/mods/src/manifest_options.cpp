/*
 * Checks the option schema in a mod's manifest and, when given a config, fills it with the options
 * found. Each option is read on its own first: common fields, then the type, then the fields that
 * belong to that type. Once all options have been added, a second pass resolves the rules that
 * disable or hide one option depending on another's value. The first error ends the work, and
 * `detail` then holds the key at fault.
 */
#include "manifest_options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "game/mods/mod_manifest.h"

namespace vantic::mods {
namespace {

using nlohmann::json;
constexpr auto Good = ModOpenError::Good;

// Pairs a type's spelling in the schema with its enum value.
struct OptionTypeName {
    std::string_view name;
    ConfigOptionType type;
};

// Matched exactly: "enum" is not a type.
constexpr std::array<OptionTypeName, 4> option_types{{{"Enum", ConfigOptionType::Enum},
                                                      {"Number", ConfigOptionType::Number},
                                                      {"String", ConfigOptionType::String},
                                                      {"Bool", ConfigOptionType::Bool}}};

using config::ConfigOption;
using config::ConfigOptionBool;
using config::ConfigOptionEnum;
using config::ConfigOptionNumber;
using config::ConfigOptionString;

// Reads one option. It holds only references, so it must not outlive the JSON, `detail` or `out`;
// its const methods still write through the last two.
struct OptionReader {
    const json& option;
    std::string& detail;
    ConfigOption& out;

    // Lets a check record the key and return the error in one statement.
    ModOpenError fail(ModOpenError error, const char* key) const {
        detail = key;
        return error;
    }

    // Absent keys pass; present keys must satisfy `is_type`.
    template <typename Pred>
    ModOpenError optional(const char* key, Pred is_type) const {
        // A key that is present with a JSON null counts as present, so it must pass the type test
        // too.
        auto it = option.find(key);
        if (it == option.end() || is_type(*it)) return Good;
        return fail(ModOpenError::IncorrectConfigSchemaType, key);
    }

    // An option's value is its position in the list: "Low", "High" become 0 and 1, and a default
    // of "High" is stored as 1.
    ModOpenError check_enum() const {
        ConfigOptionEnum details;
        // A missing list is accepted as an empty one, but then a default string has nothing to
        // match and is refused.
        if (auto it = option.find("options"); it != option.end()) {
            if (!it->is_array()) return fail(ModOpenError::IncorrectConfigSchemaType, "options");
            for (const json& element : *it) {
                if (!element.is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, "options");
                const auto& text = element.get_ref<const std::string&>();
                // Taken before the append, so the first string gets 0 and the values have no gaps.
                auto value = static_cast<std::uint32_t>(details.options.size());
                if (!details.can_add_option(text, value)) return fail(ModOpenError::DuplicateEnumStrings, "options");
                details.options.emplace_back(value, text);
            }
        }
        // Has to follow the list above, because the default is given as text and is looked up
        // among the choices just read. Without a default, `default_value` keeps its initial value.
        if (auto it = option.find("default"); it != option.end()) {
            if (!it->is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, "default");
            auto choice = details.find_option_from_string(it->get_ref<const std::string&>());
            if (choice == details.options.end()) return fail(ModOpenError::InvalidConfigSchemaDefault, "default");
            details.default_value = choice->value;
        }
        out.details = std::move(details);
        return Good;
    }

    // Leaves `value` alone when the key is absent, so the caller's initial value serves as the
    // default. Integers are accepted as well and converted to double.
    ModOpenError number(const char* key, double& value) const {
        if (auto e = optional(key, [](const json& v) { return v.is_number(); }); e != Good) return e;
        if (auto it = option.find(key); it != option.end()) value = it->get<double>();
        return Good;
    }

    ModOpenError check_number() const {
        ConfigOptionNumber details;
        // Read as a double first, so a large number can be limited before it becomes a 32-bit
        // integer: 1e12 ends as 1000000000.
        double precision = 0;
        // With several bad fields, the order of these checks decides which one is reported. No
        // check compares the numbers with each other, so a default outside min and max passes
        // here.
        if (auto e = number("min", details.min); e != Good) return e;
        if (auto e = number("max", details.max); e != Good) return e;
        if (auto e = number("step", details.step); e != Good) return e;
        if (auto e = number("precision", precision); e != Good) return e;
        if (auto e = optional("percent", [](const json& v) { return v.is_boolean(); }); e != Good) return e;
        if (auto e = number("default", details.default_value); e != Good) return e;
        if (auto it = option.find("percent"); it != option.end()) details.percent = it->get<bool>();
        // Only zero or not matters for the precision; a huge or fractional one must not overflow the conversion.
        details.precision =
            precision == 0 ? 0
                           : (std::isnan(precision) ? 1 : static_cast<std::int32_t>(std::clamp(precision, -1e9, 1e9)));
        out.details = details;
        return Good;
    }

    ModOpenError check_string() const {
        if (auto e = optional("default", [](const json& v) { return v.is_string(); }); e != Good) return e;
        ConfigOptionString details;
        if (auto it = option.find("default"); it != option.end()) details.default_value = it->get<std::string>();
        // `out` is given its details only after the checks pass, as in the other type readers.
        out.details = std::move(details);
        return Good;
    }

    ModOpenError check_bool() const {
        if (auto e = optional("default", [](const json& v) { return v.is_boolean(); }); e != Good) return e;
        ConfigOptionBool details;
        if (auto it = option.find("default"); it != option.end()) details.default_value = it->get<bool>();
        out.details = details;
        return Good;
    }

    ModOpenError check() const {
        // An entry that is not an object has no fields, so it is reported as lacking "id", the
        // first required one.
        if (!option.is_object()) return fail(ModOpenError::MissingConfigSchemaField, "id");
        // These checks must come before the reads below, because operator[] on a const JSON object
        // requires the key to exist.
        for (const char* key : {"id", "name"}) {
            auto it = option.find(key);
            if (it == option.end()) return fail(ModOpenError::MissingConfigSchemaField, key);
            if (!it->is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, key);
        }
        out.id = option["id"].get<std::string>();
        out.name = option["name"].get<std::string>();
        if (auto e = optional("description", [](const json& v) { return v.is_string(); }); e != Good) return e;
        if (auto it = option.find("description"); it != option.end()) out.description = it->get<std::string>();
        auto type_it = option.find("type");
        if (type_it == option.end()) return fail(ModOpenError::MissingConfigSchemaField, "type");
        if (!type_it->is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, "type");
        // Stays None when no name matches, which leads to the default branch of the switch and an
        // error for "type".
        ConfigOptionType type = ConfigOptionType::None;
        for (const OptionTypeName& entry : option_types) {
            if (entry.name == type_it->get_ref<const std::string&>()) type = entry.type;
        }
        // Written before the type's own fields are checked, so `out` may be half filled after a
        // failure and should then be dropped.
        out.type = type;
        switch (type) {
            case ConfigOptionType::Enum:
                return check_enum();
            case ConfigOptionType::Number:
                return check_number();
            case ConfigOptionType::String:
                return check_string();
            case ConfigOptionType::Bool:
                return check_bool();
            default:
                return fail(ModOpenError::IncorrectConfigSchemaType, "type");
        }
    }
};

// The trigger values of one "disabled_from" or "hidden_from" rule; empty when the rule is malformed.
std::vector<config::ConfigValue> dependency_values(const json& rule, const config::Config& config) {
    // The early returns give an empty list, which the caller turns into an error, so a bad rule is
    // never silently skipped.
    if (!rule.is_object()) return {};
    auto id = rule.find("id");
    auto matches = rule.find("matches");
    if (id == rule.end() || !id->is_string() || matches == rule.end()) return {};
    const std::string& source_id = id->get_ref<const std::string&>();
    // Looked up in the config and not in the JSON, so the options must have been added before this
    // runs.
    if (!config.has_option(source_id)) return {};
    const ConfigOption& source = config.get_option(source_id);
    std::vector<config::ConfigValue> values;
    // A Bool source takes a single true or false, not a list. Number and String sources match
    // neither branch and give no values, so they can't drive a rule.
    if (source.type == ConfigOptionType::Bool) {
        if (matches->is_boolean()) values.emplace_back(matches->get<bool>());
    } else if (source.type == ConfigOptionType::Enum && matches->is_array()) {
        const auto& choices = std::get<ConfigOptionEnum>(source.details);
        for (const json& text : *matches) {
            // An entry that isn't a string discards the values gathered so far, whereas an unknown
            // choice only ends the list: "Low", "Bogus", "High" gives just the value of "Low" if
            // "Bogus" is no choice.
            if (!text.is_string()) return {};
            auto choice = choices.find_option_from_string(text.get_ref<const std::string&>());
            if (choice == choices.options.end()) break;
            values.emplace_back(choice->value);
        }
    }
    return values;
}

// Second pass over the options, once the whole schema is known: the rules may name later options.
ModOpenError read_option_dependencies(const json& options, std::string& detail, config::Config& config) {
    for (const json& option : options) {
        // Needs no check, since the first pass has already refused options without a string "id".
        const std::string& dependent = option["id"].get_ref<const std::string&>();
        // An option may carry both rules. The disabling one is handled first, so its error is the
        // one reported when both are bad.
        for (bool hidden : {false, true}) {
            const char* key = hidden ? "hidden_from" : "disabled_from";
            auto rule = option.find(key);
            if (rule == option.end()) continue;
            std::vector<config::ConfigValue> values = dependency_values(*rule, config);
            // A rule with an empty "matches" list ends here too, as it could never trigger.
            if (values.empty()) {
                detail = key;
                return hidden ? ModOpenError::InvalidHiddenOptionDependency
                              : ModOpenError::InvalidDisableOptionDependency;
            }
            // Values were found, which proves that the rule is an object with a string "id" naming
            // a known option.
            const std::string& source = (*rule)["id"].get_ref<const std::string&>();
            if (hidden) {
                config.add_option_hidden_dependency(dependent, source, values);
            } else {
                config.add_option_disable_dependency(dependent, source, values);
            }
        }
    }
    return Good;
}

}  // namespace

// With a null `config` the options are still checked, but their dependency rules are not, because
// those need the filled config. After an error, options read earlier remain in `config`, so the
// caller shouldn't go on using it.
ModOpenError check_config_schema(const json& schema, std::string& detail, config::Config* config) {
    if (!schema.is_object()) {
        detail = "config_schema";
        return ModOpenError::IncorrectManifestFieldType;
    }
    // The list is required but may be empty, in which case the schema passes and adds nothing.
    auto options = schema.find("options");
    if (options == schema.end()) {
        detail = "options";
        return ModOpenError::MissingConfigSchemaField;
    }
    if (!options->is_array()) {
        detail = "options";
        return ModOpenError::IncorrectManifestFieldType;
    }
    for (const json& option : *options) {
        // A fresh object for each entry, so no field carries over from the option before.
        ConfigOption parsed;
        if (auto e = OptionReader{option, detail, parsed}.check(); e != Good) return e;
        if (config) config->add_option(parsed);
    }
    // Runs only after the loop has added every option, which lets a rule on the first option name
    // the last one as its source.
    return config ? read_option_dependencies(*options, detail, *config) : Good;
}

}  // namespace vantic::mods
