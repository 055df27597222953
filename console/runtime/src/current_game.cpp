/*
 * Remembers the chosen game and mode under one mutex. start_game stores both and releases the
 * thread waiting on the game status; quitting clears the game but leaves the mode.
 */
#include <mutex>
#include <optional>

#include "console/os/lifecycle.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/game_start.h"
#include "console/runtime/mods.h"
#include "runtime_internal.h"

namespace vantic {
namespace {

// Taken before the mod functions' lock, never after it.
std::mutex current_game_mutex;
std::optional<std::string> current_game;
std::string current_game_mode_id;

void clear_current_game() {
    std::lock_guard lock(current_game_mutex);
    current_game.reset();
}

}  // namespace

namespace detail {
void clear_current_game_on_quit() { clear_current_game(); }

std::string current_game_mode() {
    std::lock_guard lock(current_game_mutex);
    return current_game_mode_id;
}
}  // namespace detail

void start_game(const std::string& game_id, const std::string& game_mode_id) {
    std::lock_guard lock(current_game_mutex);
    current_game_mode_id = game_mode_id;
    current_game = game_id;
    // Set after both values are stored and with the mutex still held, so a thread woken by it
    // cannot read a half-made choice.
    palimon::set_game_status(palimon::GameStatus::Running);
    mods::set_latest_game_mode_id(game_mode_id);
}

std::string current_game_id() {
    std::lock_guard lock(current_game_mutex);
    // Throws std::bad_optional_access when no game is chosen; the Game Start Thread and new guest
    // threads catch it and take it as a quit.
    return current_game.value();
}

std::string current_mod_game_id() {
    const std::string id = current_game_id();
    std::optional<GameEntry> game = find_game(id);
    return game ? game->mod_game_id : std::string();
}

void reset_game_start() {
    std::lock_guard lock(current_game_mutex);
    current_game.reset();
    current_game_mode_id.clear();
}

}  // namespace vantic
