/*
 * Gives the controller hints with the caller's binding text, or fixed keyboard glyphs with the tab
 * hint switched off.
 */
#include "ui/menus/nav_help.h"

namespace vanticui {

NavHelp nav_help(bool controller, const std::string& accept_bindings, const std::string& exit_bindings) {
    if (controller) {
        return {"\u21CE", accept_bindings, exit_bindings, "\u2198\u2199", true};
    }
    return {"\u2424\u242B", "\u242E", "\u242F", "\u2198\u2199", false};
}

}  // namespace vanticui
