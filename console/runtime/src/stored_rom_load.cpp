#include "console/runtime/game_registry.h"
#include "stored_rom.h"

// Kept apart from the registry: only the game's boot needs the cartridge module that receives the image.
namespace vantic {

bool load_stored_rom(const std::string& game_id) {
    const std::optional<GameEntry> entry = find_game(game_id);
    if (!entry) {
        return false;
    }
    std::vector<std::uint8_t> data;
    if (verify_stored(*entry, data) != StoredCheck::valid) {
        return false;
    }
    set_rom_contents(std::move(data));
    return true;
}

}  // namespace vantic
