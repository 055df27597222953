#pragma once
// The one owner of all mod state: registries of content types, containers and games, the mods opened by the last
// scan with their lookup tables, load order and enabled sets, option values and the background save thread.
// Callers serialise the public operations (the facade's mutex); `state_lock` and `config_lock` exist for the
// save thread. Lock order: state_lock, then config_lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/runtime/overlays.h"
#include "game/mods/code_patch.h"
#include "game/mods/config.h"
#include "game/mods/mod_errors.h"
#include "game/mods/mod_handle.h"
#include "game/mods/mod_manifest.h"
#include "game/mods/save_thread.h"

namespace vantic {
struct GameEntry;
}
namespace N64Vantic {
class ShimFunction;
}

namespace vantic::mods {

struct ModContentType {
    std::string marker_file;  // a mod carries this content when its container holds a file of this exact name
    bool runtime_toggle = false;
    std::function<void(ModContext&, const ModHandle&)> enable_callback;
    std::function<void(ModContext&, const ModHandle&)> disable_callback;
    std::function<void(ModContext&)> reorder_callback;
};

struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types;  // empty: every registered type
    bool requires_manifest = true;
};

struct DeprecatedMod {
    DeprecationStatus status = DeprecationStatus::NotDeprecated;
    Version version_bound{-1, -1, -1, {}};  // versions up to this one; -1.-1.-1 covers every version
};

using DependencyState = DependencyStatus;

inline constexpr std::uint64_t no_position = no_mod_position;

// A game function a mod hooks, at its entry or at its return; each distinct one gets a hook slot.
struct HookDefinition {
    std::uint32_t section_rom = 0;
    std::uint32_t function_vram = 0;
    bool at_return = false;
    friend auto operator<=>(const HookDefinition&, const HookDefinition&) = default;
};

// A hooked place with its slot, waiting for its function to be translated again.
using PendingHook = std::pair<HookDefinition, std::uint64_t>;
struct RegeneratedList;

class ModContext final : private SaveSource {
public:
    // Registers the code ("mod_syms.bin") and ROM patch ("patch.bps") content and the ".nvm" container, then
    // starts the save thread on `queue` (a blocking queue when null).
    explicit ModContext(std::unique_ptr<SaveQueue> queue = nullptr, SaveWriters writers = default_save_writers());
    ~ModContext() override;
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    ModContentTypeId register_content_type(const ModContentType& type);
    // False for an unknown content type, an extension holding a "." or one already registered.
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                                 bool requires_manifest);
    void register_game(const std::string& mod_game_id);
    // The bytes are not copied and must outlive the context.
    void register_embedded_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes);

    ModOpenError open_mod_from_path(const std::filesystem::path& mod_path, std::string& detail,
                                    const std::vector<ModContentTypeId>& supported_content_types,
                                    bool requires_manifest);
    ModOpenError open_mod_from_memory(std::span<const std::uint8_t> mod_bytes, std::string& detail,
                                      const std::vector<ModContentTypeId>& supported_content_types,
                                      bool requires_manifest);
    ModOpenError open_mod_from_manifest(ModManifest& manifest, std::string& detail,
                                        const std::vector<ModContentTypeId>& supported_content_types,
                                        bool requires_manifest);
    // Closes all mods, opens every container in `folder` and every embedded mod, and returns the failures.
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& folder);
    void close_mods();
    void add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<std::uint64_t>&& game_indices,
                        std::vector<ModContentTypeId>&& content_types, std::vector<char>&& thumbnail);
    std::uint64_t num_opened_mods() const { return opened_mods.size(); }
    const ModHandle* find_mod(const std::string& mod_id) const;
    std::vector<std::string> load_order_ids() const;

    void register_deprecated_mod(const std::string& mod_id, DeprecationStatus status, const Version& version);
    bool is_content_runtime_toggleable(ModContentTypeId id) const {
        return id < content_types.size() && content_types[id].runtime_toggle;
    }

    // Queries by id give the empty answer for a mod that is not opened; queries by index give it for an index
    // at or beyond num_opened_mods().
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const;
    // In load order; with a game id only that game's mods (none for an unregistered game).
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) const;
    std::uint64_t game_mode_count(const std::string& mod_game_id, bool all) const;
    std::string get_mod_id(std::uint64_t index) const;
    std::string get_mod_display_name(std::uint64_t index) const;
    Version get_mod_version(std::uint64_t index) const;
    std::filesystem::path get_mod_path(std::uint64_t index) const;
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;
    // `filename` is the last path component; a longer path finds nothing.
    std::string get_mod_id_from_filename(const std::filesystem::path& filename) const;
    std::uint64_t get_mod_order_index(const std::string& mod_id) const;
    std::uint64_t get_mod_order_index(std::uint64_t index) const;
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;
    DeprecationStatus get_mod_deprecation_status(const std::string& mod_id) const;
    Version get_mod_deprecation_version(const std::string& mod_id) const;
    bool is_mod_deprecated(const std::string& mod_id, const Version& version) const {
        return is_deprecated(mod_id, version);
    }
    DependencyState is_dependency_met(std::uint64_t index, const std::string& dependency_id) const;
    std::pair<std::string, std::string> get_mod_import_info(std::uint64_t index, std::uint64_t import_index) const;
    // The loading pass of the enabled mods of the entry's game: an empty result means they are loaded; a failed
    // pass is undone. Code mods are placed in RDRAM from `load_address`; `ram_used` gets the bytes placed.
    std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game_entry, const std::string& game_mode_id,
                                               std::uint8_t* rdram, std::int32_t load_address, std::uint32_t& ram_used);
    void unload_mods();
    // One entry per unmet required dependency of `mod`; a mod with dependencies stops being runtime toggleable.
    void check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& problems);
    // Reads the mod's symbol file and code image and places its sections in RDRAM from `load_address` on.
    CodeModLoadError init_mod_code(std::uint8_t* rdram, const std::unordered_map<std::uint32_t, std::uint16_t>& by_rom,
                                   ModHandle& mod, std::int32_t load_address, bool hooks_available,
                                   std::uint32_t& ram_added, std::string& detail);
    bool is_loaded() const { return active_game_index != no_position; }
    std::uint64_t hook_slot_count() const { return hook_slots.size(); }
    std::uint64_t event_count() const { return num_events; }
    // The mods taken by the current loading pass (mod id -> mod index); the loader fills it.
    void set_loaded_mod_indices(std::map<std::string, std::uint64_t> indices) {
        loaded_mod_indices = std::move(indices);
    }

    // Enables or disables a mod; enabling switches its required dependencies on (auto-enabled), disabling
    // recomputes them. Refused silently for an unknown or deprecated mod, and while mods are loaded for one that
    // cannot change at run time or is of another game.
    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save);
    bool is_mod_enabled(const std::string& mod_id);
    bool is_mod_auto_enabled(const std::string& mod_id);
    // Applies "mods.json": listed mods follow the unlisted ones in the file's order; enables as stored, new
    // mods by their manifest's default.
    void load_mods_config();
    // Moves a mod to `index` among the mods of `mod_game_id` (all mods when empty). A mod of another game is
    // left where it is. Always queues a save of the mod list.
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, std::uint64_t index);
    // The game whose mods are loaded (no_position while none are); the loader sets it.
    void set_active_game_index(std::uint64_t index) { active_game_index = index; }

    // A value of another type than the option's is refused: nothing stored, nothing queued.
    void set_mod_config_value(std::uint64_t mod_index, const std::string& option_id, const config::ConfigValue& value);
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                              const config::ConfigValue& value);
    config::ConfigValue get_mod_config_value(std::uint64_t mod_index, const std::string& option_id);
    config::ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
    config::Config* get_mod_config(const std::string& mod_id);
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;

    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path) { mod_config_directory = path; }
    void set_latest_game_mode_id(const std::string& id);
    std::string get_latest_game_mode_id();
    // Asks the save thread to write "mods.json".
    void queue_mod_list_save() { save_queue->push(ModConfigQueueSave{}); }

    // Where the scan's "Opening mod" and "Skipping non-mod" lines go (standard output by default).
    std::function<void(const std::string&)> print;
    // The program's version that mods' minimum versions are held against (the runtime's by default).
    std::function<Version()> project_version;

private:
    std::vector<ModContentType> content_types;
    std::map<std::string, ModContainerType> container_types;
    std::map<std::string, std::uint64_t> game_indices;
    std::map<std::string, std::span<const std::uint8_t>> embedded_mods;
    std::vector<ModHandle> opened_mods;
    std::map<std::string, std::uint64_t> mod_index_by_id;
    std::map<std::filesystem::path, std::uint64_t> mod_index_by_file;
    std::vector<std::uint64_t> load_order;
    std::vector<std::uint64_t> load_order_position;
    std::mutex state_lock;
    std::unordered_set<std::string> opened_ids;
    std::unordered_set<std::string> enabled_ids;
    std::unordered_set<std::string> auto_enabled_ids;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    std::mutex config_lock;
    std::map<std::string, DeprecatedMod> deprecations;
    config::ConfigSchema empty_schema;
    std::vector<char> empty_thumbnail;
    std::map<std::string, std::uint64_t> loaded_mod_indices;
    std::uint64_t active_game_index = no_position;
    std::vector<std::uint64_t> code_mods_to_load;
    std::uint64_t num_events = 0;
    std::map<HookDefinition, std::uint64_t> hook_slots;
    std::vector<bool> hook_slot_flags;
    std::vector<std::unique_ptr<N64Vantic::ShimFunction>> shim_functions;
    std::map<void*, PatchData> patched_functions;
    // Game functions sent to their re-translated code, with the bytes the jump overwrote.
    std::map<void*, PatchData> redirected_functions;
    std::unique_ptr<ModCodeHandle> hook_code;
    std::unique_ptr<ModCodeHandle> patch_code;
    ModContentTypeId code_content_type = 0;
    ModContentTypeId rom_patch_content_type = 0;
    std::string latest_game_mode_id;
    std::unique_ptr<SaveQueue> save_queue;
    SaveWriters save_writers;
    std::thread save_thread;

    std::vector<ModFileWrite> take_mod_files(const std::vector<std::string>& mod_ids) override;
    ModListSnapshot take_mod_list() override;
    void fill_manifest_defaults(ModManifest& manifest) const;
    bool is_deprecated(const std::string& mod_id, const Version& version) const;
    void collect_dependencies(const std::string& mod_id, std::unordered_set<std::string>& into,
                              const std::function<void(const ModHandle&)>& on_added);
    void run_callbacks(const ModHandle& mod, bool enable);
    ModLoadError load_mod(ModHandle& mod, std::string& detail);
    void on_code_mod_enabled(const ModHandle& mod);
    std::vector<std::uint64_t> take_mods(std::uint64_t game_index, const std::string& game_mode_id,
                                         std::vector<ModLoadErrorDetails>& errors);
    std::optional<std::uint64_t> pick_rom_patch(const std::vector<std::uint64_t>& taken,
                                                std::vector<ModLoadErrorDetails>& errors) const;
    bool apply_rom_patch(const ModHandle& mod, std::vector<ModLoadErrorDetails>& errors);
    void place_code_mods(std::uint8_t* rdram, const std::unordered_map<std::uint32_t, std::uint16_t>& by_rom,
                         bool hooks_available, std::int32_t load_address, std::uint32_t& ram_used,
                         std::vector<std::uint32_t>& base_event_index, std::vector<ModLoadErrorDetails>& errors);
    CodeModLoadError load_mod_code(ModHandle& mod, std::uint32_t base_event_index, std::string& detail);
    void add_hook_slots(const N64Vantic::Context& context);
    CodeModLoadError load_offline_code(ModHandle& mod, std::uint32_t base_event_index, bool hooked,
                                       std::string& detail);
    void bind_replacement_hooks(const N64Vantic::Context& context, std::unordered_map<std::size_t, std::size_t>& entry,
                                std::unordered_map<std::size_t, std::size_t>& at_return);
    CodeModLoadError register_hooks(ModHandle& mod, std::uint64_t mod_index, std::string& detail);
    std::vector<ModLoadErrorDetails> regenerate_with_hooks(
        const std::vector<PendingHook>& hooks, const std::unordered_map<std::uint32_t, std::uint16_t>& section_by_rom,
        const std::unordered_map<vantic_func_t, overlays::BasePatchedFunction>& base_patched,
        std::span<const std::uint8_t> rom_view);
    std::unique_ptr<ModCodeHandle> apply_regenlist(RegeneratedList& list, std::span<const std::uint8_t> image);
    void release_hook_code();
    std::vector<ModLoadErrorDetails> hook_functions(
        const std::unordered_map<std::uint32_t, std::uint16_t>& section_by_rom,
        const std::unordered_map<vantic_func_t, overlays::BasePatchedFunction>& base_patched,
        std::span<const std::uint8_t> rom_view);
    CodeModLoadError resolve_code_dependencies(ModHandle& mod, std::uint64_t mod_index, std::string& detail);
    CodeModLoadError replace_functions(ModHandle& mod, std::string& detail);
    CodeModLoadError bind_callbacks(ModHandle& mod, std::uint64_t mod_index, std::string& detail);
    CodeModLoadError bind_imports(ModHandle& mod, std::uint64_t mod_index, std::string& detail);
    bool find_import(ModHandle& mod, std::uint64_t mod_index, const std::string& dependency, const std::string& name,
                     GenericFunction& out);
    void load_code_mods(std::vector<std::uint32_t>& base_event_index, std::vector<ModLoadErrorDetails>& errors);
    void rebuild_mod_order_lookup();
    void check_load_order() const;
    std::vector<ModContentTypeId> find_content(const ModManifest& manifest,
                                               const std::vector<ModContentTypeId>& supported) const;
};

}  // namespace vantic::mods
