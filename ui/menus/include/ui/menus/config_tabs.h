// Tab arithmetic of the settings menu: which tab a request selects and where shoulder-button cycling lands.
#pragma once

namespace vanticui {

enum class ConfigTab : int { General = 0, Controls = 1, Graphics = 2, Sound = 3, Mods = 4, Debug = 5 };

inline constexpr int kCycledTabs = 5;

// Tabs 1 to 5 unchanged, anything else the general tab.
int config_tab_to_index(int tab);
// The tab cycling by `delta` reaches from `active`; the debug tab is never reached and counts as tab 0.
int cycled_tab(int active, int delta);

}  // namespace vanticui
