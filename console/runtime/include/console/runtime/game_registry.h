#pragma once
// The games the application registers, the data folder, and the player's cartridge image as the runtime stores
// it: checked on selection, kept in big-endian order under the game id, verified again by digest at every start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantic_abi.h"

namespace vantic {

// The calling convention of every translated or mod function.
using TranslatedFunction = vantic_func_t;

enum class SaveType : std::int32_t {
    None = 0,
    Eep4k = 1,
    Eep16k = 2,
    Sram = 3,
    Flashram = 4,
    AllowAll = 5,
};

struct GameEntry {
    // XXH3-64 of the whole big-endian image padded to a multiple of 4; 0 means the identity was not supplied
    // with the program, and then no image is ever accepted.
    std::uint64_t rom_hash = 0;
    std::string header_name;
    std::string display_name;
    std::string game_id;
    std::string mod_game_id;
    SaveType save_type = SaveType::None;
    std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)> code_decompressor;
    bool compressed_code = false;
    std::int64_t entry_address = 0;
    TranslatedFunction entry = nullptr;
    TranslatedFunction thread_start_callback = nullptr;
    TranslatedFunction init_callback = nullptr;

    std::string stored_filename() const { return game_id + ".z64"; }
};

// select_rom results.
enum SelectRomResult : int {
    select_rom_ok = 0,
    select_rom_unreadable = 1,
    select_rom_not_a_rom = 2,
    select_rom_other_game = 3,
    // The image is the registered cartridge, but storing it in the data folder failed.
    select_rom_store_failed = 4,
    select_rom_wrong_version = 5,
    select_rom_unknown_game = 6,
};

void register_config_path(std::filesystem::path path);
std::filesystem::path get_config_path();

// Ends the process with status 1 when the display name is empty; a second entry with a known id is dropped.
void register_game(const GameEntry& entry);
// Copies of every registered game, in game-id order.
std::vector<GameEntry> registered_games();
std::optional<GameEntry> find_game(const std::string& game_id);

int select_rom(const std::filesystem::path& path, const std::string& game_id);
bool is_rom_valid(const std::string& game_id);
// Verifies the stored image and hands it to the cartridge module.
bool load_stored_rom(const std::string& game_id);
bool check_stored_rom(const GameEntry& entry);
// Verifies every registered game's stored image and records which are valid.
void check_all_stored_roms();

SaveType get_save_type();
void set_save_type(SaveType type);
bool eeprom_allowed();
bool sram_allowed();
bool flashram_allowed();

// Held by the cartridge-DMA module; takes ownership of the image.
void set_rom_contents(std::vector<std::uint8_t>&& bytes);

}  // namespace vantic
