// The navigation help along the settings menu's edge: glyphs of the prompt font for the device in use.
#pragma once

#include <string>

namespace vanticui {

struct NavHelp {
    std::string navigate;
    std::string accept;
    std::string exit;
    std::string tabs;
    bool tabs_visible = false;
};

// `accept_bindings` and `exit_bindings` are the display texts of the controller's two slots of the menu's accept
// and toggle inputs, joined; the keyboard shows fixed glyphs.
NavHelp nav_help(bool controller, const std::string& accept_bindings, const std::string& exit_bindings);

}  // namespace vanticui
