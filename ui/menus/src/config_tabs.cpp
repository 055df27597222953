/*
 * Keeps tab indexes in range, by falling back to 0 or by wrapping around.
 */
#include "ui/menus/config_tabs.h"

namespace vanticui {

int config_tab_to_index(int tab) { return tab >= 1 && tab <= 5 ? tab : 0; }

int cycled_tab(int active, int delta) {
    int current = active >= 0 && active < kCycledTabs ? active : 0;
    // Remainders keep their sign, so stepping back from 0 gives -1, which wraps to the last tab.
    int next = (current + delta % kCycledTabs) % kCycledTabs;
    return next < 0 ? next + kCycledTabs : next;
}

}  // namespace vanticui
