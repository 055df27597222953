// The prompt's overlay: its own UI context built once from framework elements; each prompt only changes texts,
// shows or hides parts and recolours the buttons.
#pragma once

#include <string>

#include "ui/core/ui_context.h"
#include "ui/core/ui_types.h"
#include "ui/menus/prompt.h"

namespace vanticui {

class Button;
class Element;
class Label;
class Style;

class PromptOverlay : public PromptView {
public:
    // Builds the overlay in a new hidden context; the caller holds the UI lock.
    PromptOverlay();
    ContextId context() const { return ui_context; }
    Button* confirm() const { return confirm_button; }
    Button* cancel() const { return cancel_button; }
    Element* row() const { return button_row; }

    void set_content(const PromptContent& content) override;
    bool is_shown() override;
    void show() override;
    void hide() override;

private:
    void build_panel(Element* parent);
    Button* make_button(Element* row, void (*pressed)(), const Color& accent);
    void style_button(Button* button, int variant);

    ContextId ui_context = ContextId::null();
    Label* title_label = nullptr;
    Label* text_label = nullptr;
    Element* button_row = nullptr;
    Button* confirm_button = nullptr;
    Button* cancel_button = nullptr;
    // The control that opened the prompt, given focus back when the prompt closes.
    std::string return_element_id;
    // The focus look and the hover tint of the confirm and the cancel button, recoloured per prompt.
    Style* active_styles[2] = {nullptr, nullptr};
    Style* hover_styles[2] = {nullptr, nullptr};
};

// Builds the overlay once and makes it the prompt's view under the UI lock.
void init_prompt_context();

}  // namespace vanticui
