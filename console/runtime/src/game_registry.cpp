#include "console/runtime/game_registry.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "base/platform/file_sync.h"
#include "base/platform/files.h"
#include "console/os/error_handling.h"
#include "console/runtime/mods.h"
#include "console/runtime/rom_image.h"
#include "stored_rom.h"

namespace vantic {

namespace {

std::filesystem::path config_path;

std::mutex game_roms_mutex;
std::map<std::string, GameEntry> game_roms;

// Written by the launcher thread, by the runtime's start and by the Game Start Thread.
std::mutex valid_game_roms_mutex;
std::set<std::string> valid_game_roms;

std::atomic<SaveType> save_type{SaveType::None};

void set_rom_valid(const std::string& game_id, bool valid) {
    std::lock_guard lock(valid_game_roms_mutex);
    if (valid) {
        valid_game_roms.insert(game_id);
    } else {
        valid_game_roms.erase(game_id);
    }
}

std::filesystem::path stored_path(const GameEntry& entry) { return config_path / entry.stored_filename(); }

// Writes beside the stored image, reads the copy back and only then puts it in place, so a full disk or a
// short write never leaves a damaged image under the final name.
bool store_image(const GameEntry& entry, std::span<const std::uint8_t> data) {
    const std::filesystem::path target = stored_path(entry);
    // A name of this process alone: two installs into one folder never write into each other's copy.
    std::filesystem::path temp = target;
    temp += "." + platform::unique_name_part() + ".temp";
    std::error_code ec;
    std::vector<std::uint8_t> check;
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    const bool ok = platform::create_new_file(temp, bytes) == 0 && platform::sync_file(temp) &&
                    read_rom_file(temp, check) == FileRead::ok &&
                    std::equal(check.begin(), check.end(), data.begin(), data.end());
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        if (!ec) {
            platform::sync_folder(target.parent_path());
            return true;
        }
    }
    std::filesystem::remove(temp, ec);
    return false;
}

}  // namespace

// Deletes the stored image only when a complete read proved a different digest: a file that could not be read
// may still be the player's good copy.
StoredCheck verify_stored(const GameEntry& entry, std::vector<std::uint8_t>& data) {
    const std::filesystem::path path = stored_path(entry);
    switch (read_rom_file(path, data)) {
        case FileRead::missing:
            return StoredCheck::invalid;
        case FileRead::failed:
        case FileRead::too_large:
            return StoredCheck::unreadable;
        case FileRead::ok:
            break;
    }
    if (entry.rom_hash != 0 && rom_digest(data) == entry.rom_hash) {
        return StoredCheck::valid;
    }
    // Without a known digest nothing can prove the file wrong.
    if (entry.rom_hash != 0) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return StoredCheck::invalid;
}

void register_config_path(std::filesystem::path path) { config_path = std::move(path); }

std::filesystem::path get_config_path() { return config_path; }

void register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        palimon::error_handling::message_box("Game display name was not set.");
        palimon::error_handling::quick_exit(__FILE__, __LINE__, "register_game");
    }
    {
        std::lock_guard lock(game_roms_mutex);
        game_roms.emplace(entry.game_id, entry);
    }
    if (!entry.mod_game_id.empty()) {
        mods::register_game(entry.mod_game_id);
    }
}

std::vector<GameEntry> registered_games() {
    std::lock_guard lock(game_roms_mutex);
    std::vector<GameEntry> games;
    for (const auto& [id, entry] : game_roms) {
        games.push_back(entry);
    }
    return games;
}

std::optional<GameEntry> find_game(const std::string& game_id) {
    std::lock_guard lock(game_roms_mutex);
    auto it = game_roms.find(game_id);
    if (it == game_roms.end()) {
        return std::nullopt;
    }
    return it->second;
}

int select_rom(const std::filesystem::path& path, const std::string& game_id) {
    const std::optional<GameEntry> entry = find_game(game_id);
    if (!entry) {
        return select_rom_unknown_game;
    }
    std::vector<std::uint8_t> data;
    if (read_rom_file(path, data) != FileRead::ok || data.empty()) {
        return select_rom_unreadable;
    }
    if (!pad_and_normalize(data)) {
        return select_rom_not_a_rom;
    }
    const int result = classify_rom(data, entry->rom_hash, entry->header_name);
    if (result != select_rom_ok) {
        return result;
    }
    if (!store_image(*entry, data)) {
        return select_rom_store_failed;
    }
    set_rom_valid(game_id, true);
    return select_rom_ok;
}

bool is_rom_valid(const std::string& game_id) {
    std::lock_guard lock(valid_game_roms_mutex);
    return valid_game_roms.contains(game_id);
}

bool check_stored_rom(const GameEntry& entry) {
    std::vector<std::uint8_t> data;
    return verify_stored(entry, data) == StoredCheck::valid;
}

void check_all_stored_roms() {
    for (const GameEntry& entry : registered_games()) {
        set_rom_valid(entry.game_id, check_stored_rom(entry));
    }
}

SaveType get_save_type() { return save_type.load(); }

void set_save_type(SaveType type) { save_type.store(type); }

bool eeprom_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::Eep4k || type == SaveType::Eep16k || type == SaveType::AllowAll;
}

bool sram_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::Sram || type == SaveType::AllowAll;
}

bool flashram_allowed() {
    const SaveType type = get_save_type();
    return type == SaveType::Flashram || type == SaveType::AllowAll;
}

}  // namespace vantic
