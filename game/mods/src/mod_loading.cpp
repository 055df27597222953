// The loading pass of the enabled mods when a game starts, its undoing, and the dependency check.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "console/runtime/cartridge_dma.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/overlays.h"
#include "game/mods/mod_context.h"
#include "game/mods/mod_events.h"
#include "game/mods/mod_hooks.h"
#include "game/mods/patcher.h"
#include "translator/live/live_generator.h"

namespace vantic::mods {
namespace {

// The cartridge image hooked game functions are re-translated from. A copy, so that a ROM patch replacing the
// loaded image during the pass leaves it intact.
std::vector<std::uint8_t> unpatched_image(const GameEntry& game_entry) {
    std::span<const std::uint8_t> rom = get_rom();
    if (!game_entry.compressed_code) return {rom.begin(), rom.end()};
    // An empty image tells load_mods that nothing can be translated again; it then passes
    // hooks_available as false to place_code_mods.
    if (!game_entry.code_decompressor) return {};
    return game_entry.code_decompressor(rom);
}

// Compares number by number, so 1.9.0 is older than 1.10.0. Equal versions are not older, which
// makes a stated minimum inclusive.
bool older_than(const Version& have, const Version& want) {
    if (have.major != want.major) return have.major < want.major;
    if (have.minor != want.minor) return have.minor < want.minor;
    return have.patch < want.patch;
}

std::string version_numbers(const Version& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

std::string code_error_text(CodeModLoadError error, const std::string& detail) {
    return detail.empty() ? error_to_string(error) : error_to_string(error) + ":" + detail;
}

}  // namespace

// Queues the mod's code for place_code_mods and load_code_mods, in the order of these calls. A mod
// that is not yet in loaded_mod_indices is passed over without an error, so it has to be
// registered first.
void ModContext::on_code_mod_enabled(const ModHandle& mod) {
    auto it = loaded_mod_indices.find(mod.manifest.mod_id);
    if (it != loaded_mod_indices.end()) code_mods_to_load.push_back(it->second);
}

// The version is checked before the callbacks run, so a mod that needs a newer project never has
// them called here.
ModLoadError ModContext::load_mod(ModHandle& mod, std::string& detail) {
    mod.load_addresses.clear();
    if (older_than(project_version(), mod.manifest.minimum_vantic_version)) {
        detail = mod.manifest.minimum_vantic_version.to_string();
        return ModLoadError::RequiresNewerProjectVersion;
    }
    run_callbacks(mod, true);
    return ModLoadError::Good;
}

// Goes through opened_mods in order and returns the indices of the mods that take part. A mod that
// fails stays in the list and the pass goes on, so that one attempt reports the failures of all
// mods.
std::vector<std::uint64_t> ModContext::take_mods(std::uint64_t game_index, const std::string& game_mode_id,
                                                 std::vector<ModLoadErrorDetails>& errors) {
    std::vector<std::uint64_t> taken;
    for (std::uint64_t index = 0; index < opened_mods.size(); ++index) {
        ModHandle& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        if (!mod.is_for_game(game_index)) continue;
        if (!enabled_ids.count(id) && !auto_enabled_ids.count(id)) continue;
        // An enabled game mode stays out unless it is the one being started.
        if (mod.manifest.custom_gamemode && id != game_mode_id) continue;
        taken.push_back(index);
        // Registered before load_mod, because on_code_mod_enabled finds a mod's index through this
        // map.
        loaded_mod_indices.emplace(id, index);
        print("Loading mod " + id + "\n");
        std::string detail;
        if (ModLoadError error = load_mod(mod, detail); error != ModLoadError::Good) {
            errors.push_back({id, error, detail});
        }
    }
    return taken;
}

// The first mod in `taken` with a ROM patch wins, and each later one is reported against it. With
// patches in mods 2, 5 and 7, the result is 2 with errors for 5 and 7; load_mods then applies none
// of them, since it goes on only without errors.
std::optional<std::uint64_t> ModContext::pick_rom_patch(const std::vector<std::uint64_t>& taken,
                                                        std::vector<ModLoadErrorDetails>& errors) const {
    std::optional<std::uint64_t> patch_mod;
    for (std::uint64_t index : taken) {
        const ModHandle& mod = opened_mods[index];
        const auto& types = mod.content_type_ids;
        if (std::find(types.begin(), types.end(), rom_patch_content_type) == types.end()) continue;
        if (!patch_mod) {
            patch_mod = index;
            continue;
        }
        errors.push_back({mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                          "conflicts with " + opened_mods[*patch_mod].manifest.display_name});
    }
    return patch_mod;
}

bool ModContext::apply_rom_patch(const ModHandle& mod, std::vector<ModLoadErrorDetails>& errors) {
    bool exists = false;
    std::vector<char> patch = mod.manifest.file_handle->read_file("patch.bps", exists);
    if (!exists) {
        errors.push_back({mod.manifest.mod_id, ModLoadError::InvalidRomPatch, "Internal error"});
        return false;
    }
    // The patch is built in its own buffer, so a failed one leaves the loaded image as it was.
    std::vector<std::uint8_t> patched;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(patch.data());
    if (patcher::patch_rom(get_rom(), {bytes, patch.size()}, patched) != patcher::PatchGood) {
        errors.push_back({mod.manifest.mod_id, ModLoadError::InvalidRomPatch, {}});
        return false;
    }
    set_rom_contents(std::move(patched));
    return true;
}

// Looks dependencies up in loaded_mod_indices, so take_mods must have registered every mod first;
// otherwise a dependency later in the list would count as missing. `problems` is cleared on each
// call and holds the findings for this mod alone.
void ModContext::check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& problems) {
    problems.clear();
    if (mod.manifest.dependencies.empty()) return;
    // Even a mod whose dependencies are all optional can no longer be toggled at run time.
    mod.runtime_toggleable = false;
    for (const Dependency& dependency : mod.manifest.dependencies) {
        // For an optional dependency neither presence nor version is checked, and the other mod
        // keeps its own toggle flag.
        if (dependency.optional) continue;
        auto loaded = loaded_mod_indices.find(dependency.mod_id);
        if (loaded == loaded_mod_indices.end()) {
            problems.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModHandle& present = opened_mods[loaded->second];
        if (older_than(present.manifest.version, dependency.version)) {
            problems.emplace_back(ModLoadError::WrongDependencyVersion,
                                  "requires mod \"" + dependency.mod_id + "\" " + version_numbers(dependency.version) +
                                      ", got " + version_numbers(present.manifest.version));
        }
        // The mod depended on is pinned as well, since switching it off during the game would take
        // it away from under this one.
        present.runtime_toggleable = false;
    }
}

// Places the queued mods one behind the other from `load_address`. If the first adds 0x1000 bytes
// and the second 0x800, the second starts 0x1000 further on and ram_used grows by 0x1800. A mod
// that fails moves neither value, and the rest are still tried so that their errors are reported
// too.
void ModContext::place_code_mods(std::uint8_t* rdram, const std::unordered_map<std::uint32_t, std::uint16_t>& by_rom,
                                 bool hooks_available, std::int32_t load_address, std::uint32_t& ram_used,
                                 std::vector<std::uint32_t>& base_event_index,
                                 std::vector<ModLoadErrorDetails>& errors) {
    // Indexed by position in opened_mods, not in code_mods_to_load; load_code_mods reads it the
    // same way.
    base_event_index.assign(opened_mods.size(), 0);
    for (std::uint64_t index : code_mods_to_load) {
        ModHandle& mod = opened_mods[index];
        // Read before init_mod_code, so that events counted during that call come after this base.
        const auto first_event = static_cast<std::uint32_t>(num_events);
        std::uint32_t added = 0;
        std::string detail;
        CodeModLoadError error = init_mod_code(rdram, by_rom, mod, load_address, hooks_available, added, detail);
        if (error != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(error, detail)});
            continue;
        }
        ram_used += added;
        // Added as unsigned because addresses with the top bit set are negative here and signed
        // overflow would be undefined: 0x80800000 plus 0x1000 gives 0x80801000.
        load_address = static_cast<std::int32_t>(static_cast<std::uint32_t>(load_address) + added);
        base_event_index[index] = first_event;
    }
}

// Runs the stages in a fixed order: take mods, patch the ROM, check dependencies, place code, load
// and link it, then hook game functions. Each stage starts only if none before it left an error,
// and any error undoes the pass through unload_mods. An empty result means success, but also comes
// back when mods were already loaded, with ram_used at 0.
std::vector<ModLoadErrorDetails> ModContext::load_mods(const GameEntry& game_entry, const std::string& game_mode_id,
                                                       std::uint8_t* rdram, std::int32_t load_address,
                                                       std::uint32_t& ram_used) {
    ram_used = 0;
    num_events = overlays::num_base_events();
    code_mods_to_load.clear();
    const std::vector<std::uint8_t> rom_view = unpatched_image(game_entry);
    const auto base_patched = overlays::get_base_patched_funcs();
    auto game = game_indices.find(game_entry.mod_game_id);
    if (game == game_indices.end()) return {{game_entry.mod_game_id, ModLoadError::InvalidGame, {}}};
    if (is_loaded()) {
        print("Mods already loaded!\n");
        return {};
    }
    const auto& by_rom = overlays::get_vrom_to_section_map();
    std::vector<ModLoadErrorDetails> errors;
    const std::vector<std::uint64_t> taken = take_mods(game->second, game_mode_id, errors);
    std::optional<std::uint64_t> patch_mod;
    if (errors.empty()) patch_mod = pick_rom_patch(taken, errors);
    if (errors.empty() && patch_mod) apply_rom_patch(opened_mods[*patch_mod], errors);
    std::vector<std::pair<ModLoadError, std::string>> problems;
    // The condition is evaluated once, before the loop, so an error found for one mod does not
    // keep the remaining ones from being checked.
    for (std::uint64_t index : errors.empty() ? taken : std::vector<std::uint64_t>{}) {
        check_dependencies(opened_mods[index], problems);
        for (auto& [error, text] : problems) errors.push_back({opened_mods[index].manifest.mod_id, error, text});
    }
    std::vector<std::uint32_t> base_event_index;
    if (errors.empty()) {
        place_code_mods(rdram, by_rom, !rom_view.empty(), load_address, ram_used, base_event_index, errors);
    }
    if (errors.empty()) {
        // Events and hooks are set up only after every code mod has been placed, from the totals
        // reached by then, and before load_code_mods links any code.
        setup_events(num_events);
        setup_hooks(hook_slots.size());
        load_code_mods(base_event_index, errors);
    }
    if (errors.empty()) errors = hook_functions(by_rom, base_patched, rom_view);
    if (!errors.empty()) {
        unload_mods();
        return errors;
    }
    finish_event_setup(*this);
    finish_hook_setup(*this);
    // Set only after a complete pass; unload_mods puts it back to no_position.
    active_game_index = game->second;
    return {};
}

// Works in two passes, because a mod may depend on code of one that comes later in the queue: all
// code is loaded before any dependency is resolved. A failure in the first pass skips the second.
void ModContext::load_code_mods(std::vector<std::uint32_t>& base_event_index,
                                std::vector<ModLoadErrorDetails>& errors) {
    // Every slot starts unflagged; hook_functions later translates game functions only for the
    // slots still unflagged.
    hook_slot_flags.assign(hook_slots.size(), false);
    for (std::uint64_t index : code_mods_to_load) {
        std::string detail;
        ModHandle& mod = opened_mods[index];
        CodeModLoadError error = load_mod_code(mod, base_event_index[index], detail);
        if (error != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(error, detail)});
        }
    }
    if (!errors.empty()) return;
    for (std::uint64_t index : code_mods_to_load) {
        std::string detail;
        ModHandle& mod = opened_mods[index];
        CodeModLoadError error = resolve_code_dependencies(mod, index, detail);
        if (error != CodeModLoadError::Good) {
            errors.push_back({mod.manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(error, detail)});
        }
    }
}

std::vector<ModLoadErrorDetails> ModContext::hook_functions(
    const std::unordered_map<std::uint32_t, std::uint16_t>& section_by_rom,
    const std::unordered_map<vantic_func_t, overlays::BasePatchedFunction>& base_patched,
    std::span<const std::uint8_t> rom_view) {
    std::vector<PendingHook> pending;
    for (const auto& [definition, slot] : hook_slots) {
        // A slot already called by a replacing mod function needs no game function translated again.
        if (!hook_slot_flags[slot]) pending.emplace_back(definition, slot);
        // The type is needed for every slot, including those left out of `pending`.
        set_hook_type(slot, definition.at_return);
    }
    if (pending.empty()) return {};
    // Brings the hooks of one function side by side, such as one at its entry and one at its
    // return. The key leaves out at_return, so the order within such a group is not fixed.
    std::sort(pending.begin(), pending.end(), [](const PendingHook& a, const PendingHook& b) {
        return std::pair{a.first.section_rom, a.first.function_vram} <
               std::pair{b.first.section_rom, b.first.function_vram};
    });
    return regenerate_with_hooks(pending, section_by_rom, base_patched, rom_view);
}

// Also serves as the undo of a pass that failed part-way, so it has to cope with containers that
// were never filled. The opened mods themselves stay open for another load.
void ModContext::unload_mods() {
    // The saved code goes back before release_hook_code, so that no game function still leads into
    // generated code when that is released.
    for (auto& [code, saved] : patched_functions) unpatch_func(code, saved);
    release_hook_code();
    patched_functions.clear();
    loaded_mod_indices.clear();
    hook_slots.clear();
    hook_slot_flags.clear();
    while (!shim_functions.empty()) shim_functions.pop_back();
    reset_events();
    reset_hooks();
    num_events = overlays::num_base_events();
    active_game_index = no_position;
}

}  // namespace vantic::mods
