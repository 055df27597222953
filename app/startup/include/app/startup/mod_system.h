#pragma once
// The process's mod system: one facade over the mod context, handed to the runtime as its mod functions.
#include "game/mods/mod_facade.h"

namespace qvc {

// Creates the facade (and with it the save thread) and hands it to the runtime; called once, before the first
// game is registered.
void start_mod_system();
vantic::mods::ModFacade& mod_facade();
// Texture packs as mod content in "pmz" containers; the pack actions go to the renderer's texture-pack host.
void register_texture_pack_content();

}  // namespace qvc
