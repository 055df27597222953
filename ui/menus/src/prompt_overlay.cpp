/*
 * Draws the prompt as an overlay in a UI context of its own: a dimming backdrop and a centred
 * panel with a title, a text and a row of two buttons. The elements are built once in the
 * constructor, and set_content then refills, recolours, shows or hides them for each prompt. The
 * buttons call back into the prompt code, which hides the overlay and runs the chosen action.
 * Elements are changed with the overlay's context open, through OpenContext.
 */
#include "ui/menus/prompt_overlay.h"

#include <memory>
#include <mutex>

#include "ui/core/ui_state.h"
#include "ui/framework/ui_widgets.h"

namespace vanticui {
namespace {

Color rgba(const std::array<uint8_t, 3>& c, uint8_t a) { return {c[0], c[1], c[2], a}; }

// Opens the overlay's context on this thread for the duration, closing and later reopening the caller's.
class OpenContext {
public:
    // A null previous means no context was open on this thread, and the destructor then has
    // nothing to reopen.
    explicit OpenContext(ContextId id) : previous(try_close_current_context()), id(id) { id.open(); }
    ~OpenContext() {
        id.close();
        if (!previous.is_null()) {
            previous.open();
        }
    }

private:
    ContextId previous;
    ContextId id;
};

// Absolute position with all four offsets at zero stretches the element over its parent.
void fill(Element* e) {
    e->set_position(Position::Absolute);
    for (auto setter : {&Style::set_top, &Style::set_right, &Style::set_bottom, &Style::set_left}) {
        (e->*setter)(0, Unit::Dp);
    }
}

}  // namespace

PromptOverlay::PromptOverlay() {
    ui_context = create_context();
    OpenContext open(ui_context);
    Element* overlay = ui_context.create_element<Element>(ui_context.get_root_element());
    overlay->set_display(Display::Flex);
    overlay->set_flex_direction(FlexDirection::Column);
    overlay->set_background_color({0, 0, 0, 0});
    // Dark enough that the controls behind the question do not read through it.
    Element* backdrop = ui_context.create_element<Element>(overlay);
    backdrop->set_background_color({8, 7, 13, 204});
    fill(backdrop);
    Element* centre = ui_context.create_element<Element>(overlay);
    centre->set_display(Display::Flex);
    fill(centre);
    centre->set_align_items(AlignItems::Center);
    centre->set_justify_content(JustifyContent::Center);
    build_panel(centre);
}

void PromptOverlay::build_panel(Element* parent) {
    Element* panel = ui_context.create_element<Element>(parent);
    panel->set_display(Display::Flex);
    panel->set_position(Position::Relative);
    panel->set_flex(1, 1, 100, Unit::Percent);
    panel->set_flex_direction(FlexDirection::Column);
    panel->set_width(100, Unit::Percent);
    panel->set_max_width(700);
    panel->set_height_auto();
    panel->set_margin_auto();
    panel->set_border_width(1.1f);
    panel->set_border_radius(16);
    panel->set_border_color({255, 255, 255, 51});
    panel->set_background_color({8, 7, 13, 255});
    title_label = ui_context.create_element<Label>(panel, LabelStyle::Large);
    title_label->set_margin(24);
    text_label = ui_context.create_element<Label>(panel, LabelStyle::Small);
    text_label->set_margin(24);
    text_label->set_margin_top(0);
    button_row = ui_context.create_element<Element>(panel);
    button_row->set_display(Display::Flex);
    button_row->set_flex_direction(FlexDirection::Row);
    button_row->set_justify_content(JustifyContent::Center);
    button_row->set_padding_top(24);
    button_row->set_padding_bottom(24);
    button_row->set_padding_left(12);
    button_row->set_padding_right(12);
    button_row->set_border_top_width(1.1f);
    button_row->set_border_top_color({255, 255, 255, 25});
    // Confirm has to be made first: make_button tells the two apart by whether confirm_button is
    // still null.
    confirm_button = make_button(button_row, run_confirm_callback, {69, 208, 67, 255});
    cancel_button = make_button(button_row, run_cancel_callback, {248, 96, 57, 255});
}

Button* PromptOverlay::make_button(Element* row, void (*pressed)(), const Color& accent) {
    Button* button = ui_context.create_element<Button>(row, "", ButtonStyle::Primary);
    button->set_min_width(185);
    button->set_margin_top(0);
    button->set_margin_bottom(0);
    button->set_margin_left(12);
    button->set_margin_right(12);
    button->set_text_align(TextAlign::Center);
    button->set_color({204, 204, 204, 255});
    button->add_pressed_callback(pressed);
    Style* active = ui_context.create_style();
    active->set_border_color(accent);
    active->set_background_color({accent.r, accent.g, accent.b, 76});
    active->set_color({242, 242, 242, 255});
    button->add_style(active, {"focus"});
    // The pointer only tints; focus also lights the border.
    Style* hover = ui_context.create_style();
    hover->set_background_color({accent.r, accent.g, accent.b, 51});
    hover->set_color({242, 242, 242, 255});
    button->add_style(hover, {"hover"});
    // Index 0 is used while confirm_button is null, which is during the first call; the second
    // call gets 1. style_button looks the styles up by the same numbering.
    hover_styles[confirm_button ? 1 : 0] = hover;
    Style* disabled = ui_context.create_style();
    disabled->set_color({255, 255, 255, 153});
    button->add_style(disabled, {"disabled"});
    active_styles[confirm_button ? 1 : 0] = active;
    return button;
}

// Tints one button from a single colour by varying alpha: the background goes from 12 of 255 at
// rest to 51 under the pointer and 76 with focus. The state styles are edited in place, so no new
// ones pile up as prompts are opened.
void PromptOverlay::style_button(Button* button, int variant) {
    std::array<uint8_t, 3> c = button_variant_color(variant);
    button->set_border_color(rgba(c, 204));
    button->set_background_color(rgba(c, 12));
    Style* active = active_styles[button == confirm_button ? 0 : 1];
    active->set_border_color(rgba(c, 255));
    active->set_background_color(rgba(c, 76));
    hover_styles[button == confirm_button ? 0 : 1]->set_background_color(rgba(c, 51));
    button->apply_styles();
}

void PromptOverlay::set_content(const PromptContent& content) {
    {
        OpenContext open(ui_context);
        title_label->set_text(content.title);
        text_label->set_text(content.text);
        bool notification = content.kind == PromptKind::Notification;
        button_row->set_display(notification ? Display::None : Display::Flex);
        // Choice shows both buttons, Info only the cancel button, Notification neither.
        confirm_button->set_display(content.kind == PromptKind::Choice ? Display::Block : Display::None);
        cancel_button->set_display(notification ? Display::None : Display::Block);
        // Info leaves the confirm button's old label and colours alone, since it is hidden then.
        if (content.kind == PromptKind::Choice) {
            confirm_button->set_text(content.confirm_label);
            style_button(confirm_button, content.confirm_variant);
        }
        if (!notification) {
            cancel_button->set_text(content.cancel_label);
            style_button(cancel_button, content.cancel_variant);
        }
    }
    // Index 1 selects the cancel button; Info prompts pass 1 because it is their one visible
    // button.
    bool focus_cancel = content.kind != PromptKind::Notification && content.focus_index == 1;
    ui_context.set_autofocus_element(focus_cancel ? cancel_button : confirm_button);
    return_element_id = content.return_element_id;
}

bool PromptOverlay::is_shown() { return is_context_shown(ui_context); }

void PromptOverlay::show() { show_context(ui_context, ""); }

void PromptOverlay::hide() {
    hide_context(ui_context);
    // Has to follow the hiding, so that the overlay is no longer the top context when focus goes
    // back to the element the prompt named.
    focus_in_top_context(return_element_id);
}

void init_prompt_context() {
    // Held from building the overlay to installing it. On a second call the old overlay is
    // destroyed before set_prompt_view gets the new pointer, and prompt calls, which take this
    // same mutex, cannot use the old one in between.
    std::lock_guard guard(ui_state_mutex);
    static std::unique_ptr<PromptOverlay> overlay;
    overlay = std::make_unique<PromptOverlay>();
    set_prompt_view(overlay.get(), &ui_state_mutex);
}

}  // namespace vanticui
