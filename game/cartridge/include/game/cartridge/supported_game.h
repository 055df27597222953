#pragma once
#include <vector>

#include "console/runtime/game_registry.h"

namespace qvc {

inline constexpr const char* game_id = "qvc.n64.us";

// The one game this program runs, registered with the runtime at start-up.
std::vector<vantic::GameEntry> supported_games();

}  // namespace qvc
