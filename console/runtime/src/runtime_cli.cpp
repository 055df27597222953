/*
 * Turns --game and --game-mode into a direct game start, writing any problem and the valid choices
 * to the given stream. parse_cli first collects both options, then checks the game against the
 * registry and its ROM, then the mode against that game's mods, since modes can only be listed for
 * a known game. It returns without starting anything as soon as a check fails. Mod lookups and the
 * start itself go through CliServices, so this code does not depend on how they are provided.
 */
#include "console/runtime/runtime_cli.h"

#include <optional>
#include <string_view>

#include "console/runtime/game_registry.h"

namespace vantic {

void print_cli_game_options(std::FILE* err) {
    for (const GameEntry& game : registered_games()) {
        std::fprintf(err, "\"%s\" (%s)%s\n", game.mod_game_id.c_str(), game.display_name.c_str(),
                     is_rom_valid(game.game_id) ? "" : " (No ROM)");
    }
}

// Mods that are not custom game modes are left out, while disabled modes are still listed with a
// mark so that the user learns they exist.
void print_cli_game_mode_options(const std::vector<mods::ModDetails>& mods, const CliServices& services,
                                 std::FILE* err) {
    for (const mods::ModDetails& mod : mods) {
        if (!mod.custom_gamemode) {
            continue;
        }
        const bool enabled = services.is_mod_enabled(mod.mod_id) || services.is_mod_auto_enabled(mod.mod_id);
        std::fprintf(err, "\"%s\" (%s)%s\n", mod.mod_id.c_str(), mod.display_name.c_str(),
                     enabled ? "" : " (Disabled)");
    }
}

void parse_cli(int argc, const char* const* argv, const CliServices& services, std::FILE* err) {
    if (argc < 2) {
        return;
    }
    std::optional<std::string> game_name;
    std::optional<std::string> game_mode_name;
    bool game_mode_without_value = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--game") {
            if (i + 1 < argc) {
                // Takes the next argument whatever it looks like, so "--game --game-mode" asks for
                // a game called "--game-mode". When an option is repeated, the last value wins,
                // and unknown arguments are ignored.
                game_name = argv[++i];
            } else {
                std::fprintf(err, "No argument was specified for the game. Possible options are:\n");
                print_cli_game_options(err);
            }
        } else if (arg == "--game-mode") {
            if (i + 1 < argc) {
                game_mode_name = argv[++i];
            } else {
                // Only remembered here, because the list of modes depends on the game, which may
                // not have been parsed yet.
                game_mode_without_value = true;
            }
        }
    }

    // Without a game there is nothing to start, so a --game-mode that did have a value is dropped
    // silently.
    if (!game_name) {
        if (game_mode_without_value) {
            std::fprintf(err,
                         "No argument was specified for the game mode. The game must be specified first to show the "
                         "options.\n");
        }
        return;
    }

    // Holds a copy of the entry, so it remains usable after the loop ends.
    std::optional<GameEntry> chosen;
    for (const GameEntry& game : registered_games()) {
        if (game.mod_game_id != *game_name) {
            continue;
        }
        if (is_rom_valid(game.game_id)) {
            chosen = game;
        } else {
            std::fprintf(err, "Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n",
                         game_name->c_str());
        }
        // The first entry with this id settles the search. If its ROM is not valid, chosen stays
        // empty and the list of options is printed as well.
        break;
    }
    if (!chosen) {
        std::fprintf(err, "Game \"%s\" is not available. Possible options are:\n", game_name->c_str());
        print_cli_game_options(err);
        return;
    }

    std::string game_mode;
    // Mods are queried only when a mode was asked for; otherwise game_mode stays empty and is
    // passed on that way.
    if (game_mode_name || game_mode_without_value) {
        const std::vector<mods::ModDetails> mods = services.get_all_mod_details(*game_name);
        if (!game_mode_name) {
            std::fprintf(err, "No argument was specified for the game mode. Possible options are:\n");
            print_cli_game_mode_options(mods, services, err);
            return;
        }
        bool chose_mode = false;
        for (const mods::ModDetails& mod : mods) {
            // A mod with the right id that is not a custom game mode is treated as no match, just
            // like an unknown id.
            if (mod.mod_id != *game_mode_name || !mod.custom_gamemode) {
                continue;
            }
            if (services.is_mod_enabled(mod.mod_id) || services.is_mod_auto_enabled(mod.mod_id)) {
                chose_mode = true;
            } else {
                std::fprintf(err, "Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n",
                             game_mode_name->c_str());
            }
            break;
        }
        if (!chose_mode) {
            std::fprintf(err, "Game mode \"%s\" is not available. Possible options are:\n", game_mode_name->c_str());
            print_cli_game_mode_options(mods, services, err);
            return;
        }
        game_mode = *game_mode_name;
    }

    // With no start_game service the arguments are still checked and reported on, but nothing is
    // started.
    if (services.start_game) {
        services.start_game(chosen->game_id, game_mode);
    }
}

}  // namespace vantic
