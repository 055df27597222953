/*
 * Turns a change made in a configuration widget into a value the option can hold and hands it to
 * the mod system. store_mod_option_change finds the option in the mod's schema, lets
 * mod_option_value check and limit the change, and writes when that yields a value. The texture
 * pack message is a separate helper that just builds text.
 */
#include "ui/menus/mod_config_change.h"

#include <algorithm>
#include <cmath>

#include "game/mods/mod_config_facade.h"

namespace vanticui {

using vantic::config::ConfigOption;
using vantic::config::ConfigOptionType;
using vantic::config::ConfigValue;
using vantic::mods::TexturePackOptionForm;

// Gives nullopt when the type held by the change does not fit the option's type or details, so the
// caller stores nothing. Numbers and indices out of range are pulled to the nearest bound instead
// of being refused.
std::optional<ConfigValue> mod_option_value(const ConfigOption& option, const OptionChange& change) {
    switch (option.type) {
        case ConfigOptionType::Number: {
            const auto* number = std::get_if<vantic::config::ConfigOptionNumber>(&option.details);
            const double* v = std::get_if<double>(&change);
            if (number == nullptr || v == nullptr || !std::isfinite(*v)) return std::nullopt;
            // The bounds may come in either order, while std::clamp needs lo <= hi: with min 10
            // and max 0, a change to 12 is stored as 10.
            double lo = std::min(number->min, number->max), hi = std::max(number->min, number->max);
            return ConfigValue{std::clamp(*v, lo, hi)};
        }
        case ConfigOptionType::Enum: {
            const auto* choices = std::get_if<vantic::config::ConfigOptionEnum>(&option.details);
            const uint32_t* index = std::get_if<uint32_t>(&change);
            if (choices == nullptr || index == nullptr || choices->options.empty()) return std::nullopt;
            // The check for an empty list above keeps size() - 1 from wrapping around. With 3
            // choices, index 7 becomes 2.
            return ConfigValue{std::min<uint32_t>(*index, static_cast<uint32_t>(choices->options.size() - 1))};
        }
        case ConfigOptionType::String: {
            const std::string* text = std::get_if<std::string>(&change);
            if (text == nullptr) return std::nullopt;
            return ConfigValue{*text};
        }
        default:
            return std::nullopt;
    }
}

bool store_mod_option_change(const std::string& mod_id, const std::string& option_id, const OptionChange& change) {
    vantic::config::ConfigSchema schema = vantic::mods::get_mod_config_schema(mod_id);
    auto it = schema.options_by_id.find(option_id);
    // The map holds positions in options; a position past the end is treated like an unknown id.
    if (it == schema.options_by_id.end() || it->second >= schema.options.size()) return false;
    std::optional<ConfigValue> value = mod_option_value(schema.options[it->second], change);
    if (!value) return false;
    vantic::mods::set_mod_config_value(mod_id, option_id, *value);
    return true;
}

std::string texture_pack_option_message(TexturePackOptionForm form) {
    const std::string lead = std::string("Mod has the special config option id for enabling an HD texture pack (\"") +
                             vantic::mods::texture_pack_enabled_option_id + "\")";
    switch (form) {
        case TexturePackOptionForm::NotEnum:
            return lead + ", but the config option is not an enum.";
        case TexturePackOptionForm::WrongChoiceCount:
            return lead + ", but the config option doesn't have exactly 2 values.";
        default:
            return {};
    }
}

}  // namespace vanticui
