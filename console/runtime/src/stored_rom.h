#pragma once
#include <cstdint>
#include <vector>

#include "console/runtime/game_registry.h"

namespace vantic {

enum class StoredCheck { valid, invalid, unreadable };

// Reads the game's stored image into `data` and checks its digest; a file proved to be a different image is
// deleted.
StoredCheck verify_stored(const GameEntry& entry, std::vector<std::uint8_t>& data);

}  // namespace vantic
