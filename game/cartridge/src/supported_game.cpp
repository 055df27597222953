/*
 * Builds the one-entry game list from the supported cartridge's identity, so its hash and header
 * name come from one place.
 */
#include "game/cartridge/supported_game.h"

#include "game/cartridge/cartridge_identity.h"

namespace qvc {

std::vector<vantic::GameEntry> supported_games() {
    vantic::GameEntry entry;
    entry.rom_hash = supported_cartridge().xxh3;
    entry.header_name = supported_cartridge().header_name;
    entry.display_name = "Quorvan Blocks";
    entry.game_id = game_id;
    entry.mod_game_id = "qvc";
    entry.save_type = vantic::SaveType::None;
    // Wraps to -2147482624, which keeps the bits of 0x80000400.
    entry.entry_address = static_cast<std::int32_t>(0x80000400u);
    return {entry};
}

}  // namespace qvc
