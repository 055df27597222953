/*
 * Sets font size, line height, weight and letter spacing directly on menu elements, with padding
 * for buttons and a pass over the options of a radio.
 */
#include "menu_type.h"

namespace vanticui {

void use_menu_type(Element* text, MenuText kind) {
    struct Look {
        float size;
        uint32_t weight;
    };
    // Rows follow the order of MenuText, so a new kind needs its row at the same position. Name
    // takes row 1: size 20, weight 700, line height 24.
    static constexpr Look kLooks[] = {{28, 700}, {20, 700}, {20, 400}, {18, 400}};
    const Look& look = kLooks[static_cast<int>(kind)];
    text->set_font_size(look.size);
    text->set_line_height(look.size * 1.2f);
    text->set_font_weight(look.weight);
    text->set_letter_spacing(0);
}

void use_menu_type(Button* button) {
    use_menu_type(button, MenuText::Body);
    button->set_padding_top(12);
    button->set_padding_bottom(12);
    button->set_padding_left(24);
    button->set_padding_right(24);
}

void use_menu_type(Radio* radio) {
    for (RadioOption* option : radio->get_options()) {
        option->set_font_size(20);
        option->set_line_height(24);
        option->set_letter_spacing(0);
    }
}

}  // namespace vanticui
