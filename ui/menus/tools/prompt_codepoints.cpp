// Prints, one hexadecimal number a line, every code point other than the space that the input display names and
// the menus' navigation and apply hints can produce: the set the prompt glyph font must draw, plain letters and
// digits included, since a binding's text is drawn in that font alone.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "game/input/input_field.h"
#include "ui/menus/graphics_tab.h"
#include "ui/menus/nav_help.h"

namespace {

void collect(const std::string& text, std::set<uint32_t>& out) {
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (cp > 0x20) {
            out.insert(cp);
        }
        i += static_cast<size_t>(extra) + 1;
    }
}

}  // namespace

int main() {
    std::set<uint32_t> points;
    for (int32_t code = -600; code <= 600; ++code) {
        collect(vantic::keyboard_input_to_string(code), points);
        collect(vantic::controller_button_to_string(code), points);
        collect(vantic::controller_axis_to_string(code), points);
    }
    collect(vantic::InputField{vantic::kInputTypeDisplayOnly, 0}.to_string(), points);
    for (bool controller : {false, true}) {
        vanticui::NavHelp help = vanticui::nav_help(controller, "", "");
        for (const std::string* text : {&help.navigate, &help.accept, &help.exit, &help.tabs}) {
            collect(*text, points);
        }
        collect(vanticui::gfx_help_apply(controller, "", ""), points);
    }
    for (uint32_t cp : points) {
        std::printf("%04X\n", cp);
    }
    return 0;
}
