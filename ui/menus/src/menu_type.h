// The framework's widgets bring their own bold, letter-spaced type; inside the settings menu they take the
// documents' type (Lato, no letter spacing, 20 dp text and buttons, 28 dp titles), so a tab reads as one screen.
#pragma once

#include "ui/framework/ui_value_widgets.h"
#include "ui/framework/ui_widgets.h"

namespace vanticui {

enum class MenuText { Title, Name, Body, Note };

void use_menu_type(Element* text, MenuText kind);
void use_menu_type(Button* button);
void use_menu_type(Radio* radio);

}  // namespace vanticui
