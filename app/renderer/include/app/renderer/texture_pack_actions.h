#pragma once
// Texture packs come and go with mods on any thread; the requests queue up here and the gfx thread applies them
// before a display list, so the renderer's replacement packs are rebuilt only there.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "renderer/texture_cache/texture_map.h"

namespace qvc::renderer {

struct TexturePackEnableAction {
    std::string mod_id;
};
struct TexturePackDisableAction {
    std::string mod_id;
};
struct TexturePackSecondaryEnableAction {
    std::string mod_id;
};
struct TexturePackSecondaryDisableAction {
    std::string mod_id;
};
struct TexturePackUpdateAction {};
using TexturePackAction =
    std::variant<TexturePackEnableAction, TexturePackDisableAction, TexturePackSecondaryEnableAction,
                 TexturePackSecondaryDisableAction, TexturePackUpdateAction>;

// Callable from any thread.
void queue_texture_pack_action(TexturePackAction action);
void disable_texture_pack(const std::string& mod_id);
void secondary_enable_texture_pack(const std::string& mod_id);
void secondary_disable_texture_pack(const std::string& mod_id);
void trigger_texture_pack_update();

// Where a mod's pack lives and where it stands in the load order.
struct ModLookup {
    std::function<int64_t(const std::string& mod_id)> order_index;
    std::function<std::string(const std::string& mod_id)> filename;
};

// Where the rebuilt list goes: the texture cache's replacement packs.
struct ReplacementTarget {
    std::function<void(const std::vector<PRISMO::ReplacementDirectory>&)> load;
    std::function<void()> clear;
};

// The packs the context knows of: enabled, and switched off again by the mod's own option.
struct TexturePackState {
    std::unordered_set<std::string> enabled;
    std::unordered_set<std::string> secondary_disabled;

    void apply(const TexturePackAction& action);
    // Enabled and not switched off, highest load-order index first.
    std::vector<PRISMO::ReplacementDirectory> directories(const ModLookup& mods) const;
};

// Drains the queue on the gfx thread; when anything was queued, hands the whole new list to the target.
void check_texture_pack_actions(TexturePackState& state, const ModLookup& mods, const ReplacementTarget& target);

}  // namespace qvc::renderer
