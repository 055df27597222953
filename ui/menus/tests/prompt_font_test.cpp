#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/input/input_field.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/nav_help.h"

namespace {

std::set<char32_t> non_ascii(const std::string& text) {
    std::set<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        }
        if (cp >= 0x80) {
            out.insert(cp);
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

TEST(PromptFont, DrawsEveryCodePointOfTheDisplayNamesAndHints) {
    std::set<char32_t> wanted;
    auto add = [&wanted](const std::string& s) {
        for (char32_t cp : non_ascii(s)) {
            wanted.insert(cp);
        }
    };
    for (int32_t code = 0; code < 512; ++code) {
        add(vantic::keyboard_input_to_string(code));
    }
    for (int32_t button = 0; button < 32; ++button) {
        add(vantic::controller_button_to_string(button));
    }
    for (int32_t axis = -8; axis <= 8; ++axis) {
        add(vantic::controller_axis_to_string(axis));
    }
    for (bool controller : {false, true}) {
        vanticui::NavHelp help = vanticui::nav_help(controller, "", "");
        add(help.navigate + help.accept + help.exit + help.tabs);
        add(vanticui::gfx_help_apply(controller, "", ""));
    }
    ASSERT_GT(wanted.size(), 90u);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, QVC_PROMPT_FONT, 0, &face), 0);
    EXPECT_STREQ(face->family_name, "PromptFont");
    for (char32_t cp : wanted) {
        FT_UInt index = FT_Get_Char_Index(face, cp);
        ASSERT_NE(index, 0u) << std::hex << uint32_t(cp);
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE), 0);
        EXPECT_GT(face->glyph->outline.n_contours, 1) << std::hex << uint32_t(cp) << " is drawn";
    }
    EXPECT_EQ(FT_Get_Char_Index(face, U'\u2427'), 0u) << "only the code points in use";
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace
