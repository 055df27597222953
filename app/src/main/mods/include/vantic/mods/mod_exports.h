#pragma once
// Registers the runtime functions mod code reads its options, version, paths and dependencies through; they
// reach the mod context through `facade`, which must outlive every game thread.
#include "vantic/mods/mod_facade.h"

namespace vantic::mods {

void register_config_exports(ModFacade& facade);

}  // namespace vantic::mods
