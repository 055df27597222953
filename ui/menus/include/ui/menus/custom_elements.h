// The settings documents' own tags: "vantic-mod-menu" holds the mods tab and "vantic-config-sub-menu" a mod's
// configuration screen. Each fills its parent; the screens are built into them once the document is loaded.
#pragma once

#include <string>

#include "ui/engine/system.h"

namespace vanticui {

// Registers every tag's instancer on the engine, before any document that uses them is loaded.
void register_custom_elements(qrml::System& system);
// The instancer of a tag (exact, case-sensitive match); empty for any other tag.
qrml::ElementInstancer get_custom_element_instancer(const std::string& tag);

}  // namespace vanticui
