#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/input/input_field.h"
#include "ui/engine/font_engine.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/nav_help.h"

namespace {

std::set<char32_t> code_points(const std::string& text) {
    std::set<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        }
        out.insert(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Every text a binding slot or a hint can show in the prompt font: symbols, the shift keys' letters and the
// numbers of inputs without a symbol.
std::vector<std::string> prompt_texts() {
    std::vector<std::string> texts;
    for (int32_t code = -600; code <= 600; ++code) {
        texts.push_back(vantic::keyboard_input_to_string(code));
        texts.push_back(vantic::controller_button_to_string(code));
        texts.push_back(vantic::controller_axis_to_string(code));
    }
    texts.push_back(vantic::InputField{vantic::kInputTypeDisplayOnly, 5}.to_string());
    for (bool controller : {false, true}) {
        vanticui::NavHelp help = vanticui::nav_help(controller, "", "");
        texts.insert(texts.end(), {help.navigate, help.accept, help.exit, help.tabs});
        texts.push_back(vanticui::gfx_help_apply(controller, "", ""));
    }
    return texts;
}

TEST(PromptFont, DrawsEveryCharacterOfTheDisplayNamesAndHints) {
    std::set<char32_t> wanted;
    for (const std::string& text : prompt_texts()) {
        for (char32_t cp : code_points(text)) {
            if (cp != U' ') wanted.insert(cp);
        }
    }
    for (char32_t plain : {U'L', U'R', U'0', U'9', U'B', U'A', U'+', U'-', U','}) {
        ASSERT_TRUE(wanted.count(plain)) << char(plain) << " is written by some display name";
    }
    ASSERT_GT(wanted.size(), 110u);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, QVC_PROMPT_FONT, 0, &face), 0);
    EXPECT_STREQ(face->family_name, "PromptFont");
    for (char32_t cp : wanted) {
        FT_UInt index = FT_Get_Char_Index(face, cp);
        ASSERT_NE(index, 0u) << std::hex << uint32_t(cp);
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE), 0);
        // A symbol is an outline with a label or arrow inside; a plain character is a letter of its own.
        EXPECT_GT(face->glyph->outline.n_contours, cp < 0x80 ? 0 : 1) << std::hex << uint32_t(cp) << " is drawn";
    }
    EXPECT_EQ(FT_Get_Char_Index(face, U'\u2427'), 0u) << "only the code points in use";
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// The program loads a fallback face beside the prompt font; a character the prompt font lacked was drawn by that
// face (a serif "L" beside the Shift cap). Shaped as the interface shapes it, no glyph leaves the prompt font.
TEST(PromptFont, ShapesEveryDisplayNameWithoutTheFallbackFace) {
    qrml::FontEngine fonts;
    ASSERT_TRUE(fonts.load_face(QVC_FALLBACK_FONT, true));
    ASSERT_TRUE(fonts.load_face(QVC_PROMPT_FONT));
    const int prompt = fonts.match("PromptFont", false, 400);
    ASSERT_EQ(fonts.family(prompt), "PromptFont");
    for (const std::string& text : prompt_texts()) {
        for (const qrml::ShapedGlyph& glyph : fonts.shape(text, prompt, 30.0f, 0.0f).glyphs) {
            ASSERT_EQ(glyph.face, prompt) << text;
            ASSERT_NE(glyph.glyph, 0u) << text;
        }
    }
}

}  // namespace
