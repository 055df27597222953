// What a change made on a mod's configuration screen stores: always the option's own kind of value, kept within
// the option's bounds, so a slider or a stale row can never store a value the option cannot hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "game/mods/config.h"
#include "game/mods/texture_packs.h"

namespace vanticui {

using OptionChange = std::variant<uint32_t, double, std::string>;

// Number options take a number clamped to their minimum and maximum; enum options an index below their choice
// count; string options a text. Nothing for a change of another kind, a number that is not finite, or an enum
// without choices.
std::optional<vantic::config::ConfigValue> mod_option_value(const vantic::config::ConfigOption& option,
                                                            const OptionChange& change);

// Stores a change of `option_id` of the mod through the mod system, looked up in the mod's schema; an unknown
// option or an unfitting change stores nothing. False when nothing was stored.
bool store_mod_option_change(const std::string& mod_id, const std::string& option_id, const OptionChange& change);

// The message for a texture-pack switch option in a wrong form; empty for the other forms.
std::string texture_pack_option_message(vantic::mods::TexturePackOptionForm form);

}  // namespace vanticui
