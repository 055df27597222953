#pragma once

// Entry points shared between the runtime core's own source files; not part of its public headers.

#include <string>

namespace vantic {
namespace overlays {
// Forgets every section, overlay and loaded section; called when the overlay tables are reset.
void reset_sections();
}  // namespace overlays

namespace detail {
// The mode id of the game being started, for the mod loader.
std::string current_game_mode();
// Installed as the OS layer's quit hook by the runtime's start.
void clear_current_game_on_quit();
}  // namespace detail
}  // namespace vantic
