#pragma once
// The runtime's own options: "--game" starts a registered game at once, "--game-mode" picks the game mode to
// start it with. Every message goes to the error stream; nothing here ends the program.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/runtime/mods.h"

namespace vantic {

// What the command line needs from the mod system and the game start.
struct CliServices {
    std::function<std::vector<mods::ModDetails>(const std::string& mod_game_id)> get_all_mod_details =
        mods::get_all_mod_details;
    std::function<bool(const std::string& mod_id)> is_mod_enabled = mods::is_mod_enabled;
    std::function<bool(const std::string& mod_id)> is_mod_auto_enabled = mods::is_mod_auto_enabled;
    // Chooses the game and its mode (empty for none) and releases the Game Start Thread.
    std::function<void(const std::string& game_id, const std::string& game_mode_id)> start_game;
};

void parse_cli(int argc, const char* const* argv, const CliServices& services, std::FILE* err = stderr);
void print_cli_game_options(std::FILE* err = stderr);
void print_cli_game_mode_options(const std::vector<mods::ModDetails>& mods, const CliServices& services,
                                 std::FILE* err = stderr);

}  // namespace vantic
