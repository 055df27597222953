#include "game/mods/mod_context.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "console/runtime/runtime.h"
#include "translator/live/live_generator.h"

namespace vantic::mods {

ModContext::ModContext(std::unique_ptr<SaveQueue> queue, SaveWriters writers)
    : save_queue(queue ? std::move(queue) : std::make_unique<BlockingSaveQueue>()), save_writers(std::move(writers)) {
    print = [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    };
    project_version = get_project_version;
    code_content_type =
        register_content_type({"mod_syms.bin",
                               false,
                               [](ModContext& context, const ModHandle& mod) { context.on_code_mod_enabled(mod); },
                               {},
                               {}});
    rom_patch_content_type = register_content_type({"patch.bps", false, {}, {}, {}});
    register_container_type("nvm", {}, true);
    save_thread = std::thread([this] { run_save_thread(*save_queue, *this, save_writers); });
}

ModContext::~ModContext() {
    // The end message writes the batch still open, so the last second's changes survive a clean exit.
    save_queue->push(ModConfigQueueEnd{});
    save_thread.join();
    // Game functions must not be left jumping into code released with the context.
    release_hook_code();
    close_mods();
}

ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    content_types.push_back(type);
    return content_types.size() - 1;
}

bool ModContext::register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& types,
                                         bool requires_manifest) {
    for (ModContentTypeId id : types) {
        if (id >= content_types.size()) return false;
    }
    if (extension.find('.') != std::string::npos) return false;
    return container_types.emplace("." + extension, ModContainerType{types, requires_manifest}).second;
}

void ModContext::register_game(const std::string& mod_game_id) {
    game_indices.emplace(mod_game_id, game_indices.size());
}

void ModContext::register_embedded_mod(const std::string& mod_id, std::span<const std::uint8_t> bytes) {
    embedded_mods.emplace(mod_id, bytes);
}

void ModContext::add_opened_mod(ModManifest&& manifest, config::Config&& config, std::vector<std::uint64_t>&& games,
                                std::vector<ModContentTypeId>&& content, std::vector<char>&& thumbnail) {
    std::lock_guard lock(state_lock);
    const std::uint64_t index = opened_mods.size();
    mod_index_by_id.emplace(manifest.mod_id, index);
    mod_index_by_file.emplace(manifest.mod_root_path.filename(), index);
    opened_mods.emplace_back(*this, std::move(manifest), std::move(config), std::move(games), std::move(content),
                             std::move(thumbnail));
    load_order.push_back(index);
    load_order_position.assign(opened_mods.size(), no_position);
    for (std::uint64_t position = 0; position < load_order.size(); ++position) {
        load_order_position[load_order[position]] = position;
    }
}

void ModContext::close_mods() {
    std::lock_guard lock(state_lock);
    mod_index_by_id.clear();
    mod_index_by_file.clear();
    while (!opened_mods.empty()) opened_mods.pop_back();
    load_order.clear();
    load_order_position.clear();
    opened_ids.clear();
    enabled_ids.clear();
    auto_enabled_ids.clear();
}

const ModHandle* ModContext::find_mod(const std::string& mod_id) const {
    auto it = mod_index_by_id.find(mod_id);
    return it == mod_index_by_id.end() ? nullptr : &opened_mods[it->second];
}

std::vector<std::string> ModContext::load_order_ids() const {
    std::vector<std::string> ids;
    for (std::uint64_t index : load_order) ids.push_back(opened_mods[index].manifest.mod_id);
    return ids;
}

void ModContext::set_mod_config_value(std::uint64_t mod_index, const std::string& option_id,
                                      const config::ConfigValue& value) {
    if (mod_index >= opened_mods.size()) return;
    std::lock_guard lock(config_lock);
    config::Config& config = opened_mods[mod_index].config;
    if (!config.has_option(option_id) || !config::value_matches_type(value, config.get_option(option_id).type)) {
        return;
    }
    config.set_option_value(option_id, value);
    save_queue->push(ModConfigQueueSaveMod{opened_mods[mod_index].manifest.mod_id});
}

void ModContext::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const config::ConfigValue& value) {
    auto it = mod_index_by_id.find(mod_id);
    if (it != mod_index_by_id.end()) set_mod_config_value(it->second, option_id, value);
}

config::ConfigValue ModContext::get_mod_config_value(std::uint64_t mod_index, const std::string& option_id) {
    if (mod_index >= opened_mods.size()) return std::monostate{};
    std::lock_guard lock(config_lock);
    return opened_mods[mod_index].config.get_option_value(option_id);
}

config::ConfigValue ModContext::get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    auto it = mod_index_by_id.find(mod_id);
    if (it == mod_index_by_id.end()) return std::monostate{};
    return get_mod_config_value(it->second, option_id);
}

config::Config* ModContext::get_mod_config(const std::string& mod_id) {
    auto it = mod_index_by_id.find(mod_id);
    return it == mod_index_by_id.end() ? nullptr : &opened_mods[it->second].config;
}

const config::ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    const ModHandle* mod = find_mod(mod_id);
    return mod ? mod->config.get_config_schema() : empty_schema;
}

void ModContext::set_mods_config_path(const std::filesystem::path& path) {
    std::lock_guard lock(state_lock);
    mods_config_path = path;
}

void ModContext::set_latest_game_mode_id(const std::string& id) {
    {
        std::lock_guard lock(state_lock);
        latest_game_mode_id = id;
    }
    save_queue->push(ModConfigSetLatestGamemode{});
}

std::string ModContext::get_latest_game_mode_id() {
    std::lock_guard lock(state_lock);
    return latest_game_mode_id;
}

// Runs on the save thread: everything a write needs is copied here, under the locks.
std::vector<ModFileWrite> ModContext::take_mod_files(const std::vector<std::string>& mod_ids) {
    std::vector<ModFileWrite> writes;
    std::lock_guard state(state_lock);
    for (const std::string& id : mod_ids) {
        auto it = mod_index_by_id.find(id);
        if (it == mod_index_by_id.end()) continue;
        const config::Config& config = opened_mods[it->second].config;
        std::lock_guard values(config_lock);
        writes.push_back({config.get_path(), config.get_json_config(), {}});
    }
    return writes;
}

ModListSnapshot ModContext::take_mod_list() {
    std::lock_guard lock(state_lock);
    ModListSnapshot snapshot{mods_config_path, latest_game_mode_id, enabled_ids, {}};
    for (std::uint64_t index : load_order) snapshot.order.push_back(opened_mods[index].manifest.mod_id);
    return snapshot;
}

}  // namespace vantic::mods
