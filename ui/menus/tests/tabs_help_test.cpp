/*
 * Checks the wrap-around of tab cycling, the fallback for requested tabs outside the range, and
 * the help glyphs for keyboard and controller.
 */
#include <gtest/gtest.h>

#include "ui/menus/config_tabs.h"
#include "ui/menus/nav_help.h"

namespace vanticui {
namespace {

TEST(ConfigTabs, Cycling) {
    struct Case {
        int active, delta, expected;
    };
    // Results wrap over tabs 0 to 4, and an active value outside that range counts as 0: 5 with
    // delta 1 gives 1. The largest delta makes 2147483648, which no int holds, and must still give
    // 3.
    for (Case c :
         {Case{4, 1, 0}, Case{0, -1, 4}, Case{5, 1, 1}, Case{5, -1, 4}, Case{1, -6, 0}, Case{2, 5, 2}, Case{3, 1, 4},
          Case{-3, 1, 1}, Case{0, -11, 4}, Case{1, 2147483647, 3}, Case{1, -2147483647 - 1, 3}}) {
        EXPECT_EQ(cycled_tab(c.active, c.delta), c.expected) << c.active << " " << c.delta;
    }
}

TEST(ConfigTabs, RequestedTabIndex) {
    struct Case {
        int tab, index;
    };
    // Unlike in cycling, 5 is kept here; 6 and -1 fall back to 0.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{4, 4}, Case{5, 5}, Case{6, 0}, Case{-1, 0}}) {
        EXPECT_EQ(config_tab_to_index(c.tab), c.index) << c.tab;
    }
}

TEST(NavHelp, GlyphsPerDevice) {
    NavHelp keyboard = nav_help(false, "A", "B");
    EXPECT_EQ(keyboard.navigate, "\xE2\x90\xA4\xE2\x90\xAB");
    EXPECT_EQ(keyboard.accept, "\xE2\x90\xAE") << "whatever the bindings";
    EXPECT_EQ(keyboard.exit, "\xE2\x90\xAF");
    EXPECT_EQ(keyboard.tabs, "\xE2\x86\x98\xE2\x86\x99");
    EXPECT_FALSE(keyboard.tabs_visible);
    NavHelp controller = nav_help(true, "", "xy");
    EXPECT_EQ(controller.navigate, "\xE2\x87\x8E");
    EXPECT_EQ(controller.accept, "") << "no binding, no glyph";
    EXPECT_EQ(controller.exit, "xy");
    EXPECT_TRUE(controller.tabs_visible);
}

}  // namespace
}  // namespace vanticui
