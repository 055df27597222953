#pragma once
// The UI's share of start-up: its functions for mods, the input layer's UI hooks and the renderer's hooks.

namespace qvc {

// Before mods are loaded and before the renderer starts.
void wire_ui();

}  // namespace qvc
