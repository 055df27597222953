// What the mod menu's units share: the settings context the menu lives in and the replaceable texture-pack switch.
#pragma once

#include <string>

#include "ui/core/ui_context.h"

namespace vanticui {

// The settings context holding the mod menu, or null before it is built.
ContextId mod_menu_context();
void switch_texture_pack(const std::string& mod_id, bool enabled);

}  // namespace vanticui
