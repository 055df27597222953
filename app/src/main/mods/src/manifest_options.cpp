/*
 * Walks a manifest's option schema and stops at the first problem, giving an error code and, in
 * `detail`, the key it concerns. check_config_schema tests the outer shape, then runs an
 * OptionReader over the elements of "options"; the reader checks the keys common to all options,
 * looks up the type and goes on to the checks for that type. Nothing is stored or converted here.
 * On success `detail` keeps whatever the caller had in it.
 */
#include "manifest_options.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "vantic/mods/mod_manifest.h"

namespace vantic::mods {
namespace {

using nlohmann::json;
constexpr auto Good = ModOpenError::Good;

struct OptionTypeName {
    std::string_view name;
    ConfigOptionType type;
};

// Matched exactly: "enum" is not a type.
constexpr std::array<OptionTypeName, 4> option_types{{{"Enum", ConfigOptionType::Enum},
                                                      {"Number", ConfigOptionType::Number},
                                                      {"String", ConfigOptionType::String},
                                                      {"Bool", ConfigOptionType::Bool}}};

// Folds only A to Z, so the result does not depend on the locale: "Low" equals "LOW", while bytes
// outside ASCII must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Holds references to the option and to the caller's string, so it must not outlive either. The
// methods are const yet still write `detail` through its reference.
struct OptionReader {
    const json& option;
    std::string& detail;

    ModOpenError fail(ModOpenError error, const char* key) const {
        detail = key;
        return error;
    }

    // Absent keys pass; present keys must satisfy `is_type`.
    template <typename Pred>
    ModOpenError optional(const char* key, Pred is_type) const {
        auto it = option.find(key);
        // A key holding null counts as present, so "description": null goes to `is_type` and
        // fails, unlike a missing key.
        if (it == option.end() || is_type(*it)) return Good;
        return fail(ModOpenError::IncorrectConfigSchemaType, key);
    }

    // With "options" absent or empty, `choices` stays empty: an option without a default passes,
    // and any string default ends in InvalidConfigSchemaDefault.
    ModOpenError check_enum() const {
        std::vector<std::string> choices;
        if (auto it = option.find("options"); it != option.end()) {
            if (!it->is_array()) return fail(ModOpenError::IncorrectConfigSchemaType, "options");
            for (const json& element : *it) {
                if (!element.is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, "options");
                const auto& text = element.get_ref<const std::string&>();
                // Compares with the strings accepted so far, so "Low", "High", "low" fails at the
                // third.
                for (const std::string& earlier : choices) {
                    if (equal_ignoring_ascii_case(earlier, text)) {
                        return fail(ModOpenError::DuplicateEnumStrings, "options");
                    }
                }
                choices.push_back(text);
            }
        }
        auto it = option.find("default");
        if (it == option.end()) return Good;
        if (!it->is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, "default");
        for (const std::string& choice : choices) {
            // Uses the same folding as the duplicate test, so a default of "high" selects "High"
            // and can match no second choice.
            if (equal_ignoring_ascii_case(choice, it->get_ref<const std::string&>())) return Good;
        }
        return fail(ModOpenError::InvalidConfigSchemaDefault, "default");
    }

    // Integers and floating-point values both count as numbers, so a step of 1 or 0.5 passes and
    // the string "1" does not.
    ModOpenError check_number() const {
        for (const char* key : {"min", "max", "step", "precision"}) {
            if (auto e = optional(key, [](const json& v) { return v.is_number(); }); e != Good) return e;
        }
        if (auto e = optional("percent", [](const json& v) { return v.is_boolean(); }); e != Good) return e;
        return optional("default", [](const json& v) { return v.is_number(); });
    }

    ModOpenError check() const {
        // An element that is no object, such as 5, gets the same answer as an empty object: "id"
        // is missing.
        if (!option.is_object()) return fail(ModOpenError::MissingConfigSchemaField, "id");
        for (const char* key : {"id", "name"}) {
            auto it = option.find(key);
            if (it == option.end()) return fail(ModOpenError::MissingConfigSchemaField, key);
            if (!it->is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, key);
        }
        if (auto e = optional("description", [](const json& v) { return v.is_string(); }); e != Good) return e;
        auto type_it = option.find("type");
        if (type_it == option.end()) return fail(ModOpenError::MissingConfigSchemaField, "type");
        if (!type_it->is_string()) return fail(ModOpenError::IncorrectConfigSchemaType, "type");
        // None stays in place when no table entry matches, which leads the switch to its default
        // branch; an unknown type name thus gives the same error as a type that is not a string.
        ConfigOptionType type = ConfigOptionType::None;
        for (const OptionTypeName& entry : option_types) {
            if (entry.name == type_it->get_ref<const std::string&>()) type = entry.type;
        }
        switch (type) {
            case ConfigOptionType::Enum:
                return check_enum();
            case ConfigOptionType::Number:
                return check_number();
            case ConfigOptionType::String:
                return optional("default", [](const json& v) { return v.is_string(); });
            case ConfigOptionType::Bool:
                return optional("default", [](const json& v) { return v.is_boolean(); });
            default:
                return fail(ModOpenError::IncorrectConfigSchemaType, "type");
        }
    }
};

}  // namespace

ModOpenError check_config_schema(const json& schema, std::string& detail) {
    if (!schema.is_object()) {
        detail = "config_schema";
        return ModOpenError::IncorrectManifestFieldType;
    }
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
        // The first failing option ends the walk, and `detail` then names the key but not which
        // option held it. An empty array passes.
        if (auto e = OptionReader{option, detail}.check(); e != Good) return e;
    }
    return Good;
}

}  // namespace vantic::mods
