/*
 * Implements a row of radio options of which at most one is selected. A press on an option calls
 * back into Radio::select, which moves focus, swaps the checked style and tells the index
 * callbacks; set_index and clear_selection change the selection silently. The radio takes focus
 * only to pass it to an option, so navigation set on the radio is repeated on the options it can
 * be left from.
 */
#include "ui/core/ui_color.h"
#include "ui/framework/ui_value_widgets.h"

namespace vanticui {

RadioOption::RadioOption(Element* parent, std::string_view text, uint32_t option_index)
    : Element(parent,
              event_bits(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable, EventType::Update,
                         EventType::MouseButton),
              "label", true),
      index(option_index) {
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_font_size(20);
    set_letter_spacing(2.8f);
    set_line_height(20);
    set_font_weight(400);
    set_font_style(FontStyle::Normal);
    // Transparent, yet the border has its width from the start, so the checked and focus styles
    // only recolour the underline and do not move the text.
    set_border_color({242, 242, 242, 0});
    set_border_bottom_width(1);
    set_color({255, 255, 255, 153});
    set_padding_bottom(8);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    hover_style.set_color({255, 255, 255, 204});
    checked_style.set_color({255, 255, 255, 255});
    checked_style.set_border_color({242, 242, 242, 255});
    focus_style.set_border_color({23, 214, 232, 244});
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
}

void RadioOption::set_pressed_callback(std::function<void(uint32_t)> callback) {
    pressed_callback = std::move(callback);
}
void RadioOption::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }
void RadioOption::set_selected_state(bool selected) { set_style_enabled("checked", selected); }

void RadioOption::process_event(const Event& e) {
    switch (e.type) {
        case EventType::Click:
            // If one press should arrive both as Click and as MouseButton, the second call finds
            // the option selected already and just focuses it again.
            if (pressed_callback) pressed_callback(index);
            break;
        case EventType::MouseButton: {
            const auto& m = std::get<EventMouseButton>(e.variant);
            if (m.button == 0 && m.pressed && pressed_callback) pressed_callback(index);
            break;
        }
        case EventType::Focus: {
            bool active = std::get<EventFocus>(e.variant).active;
            set_style_enabled("focus", active);
            if (active) queue_update();
            if (focus_callback) focus_callback(active);
            break;
        }
        case EventType::Hover:
            set_style_enabled("hover", std::get<EventHover>(e.variant).active);
            break;
        case EventType::Enable:
            set_style_enabled("disabled", !std::get<EventEnable>(e.variant).active);
            break;
        case EventType::Update:
            // Each update queues the next while the focus style is on, which keeps the pulse
            // running; once focus is lost the chain ends by itself.
            if (is_style_enabled("focus")) {
                focus_style.set_color(get_pulse_color(750));
                apply_styles();
                queue_update();
            }
            break;
        default:
            break;
    }
}

Radio::Radio(Element* parent)
    : Container(parent, FlexDirection::Row, JustifyContent::FlexStart,
                event_bits(EventType::Focus, EventType::Update)) {
    set_gap(24);
    set_align_items(AlignItems::FlexStart);
    enable_focus();
}

void Radio::add_option(std::string_view text) {
    auto option_index = static_cast<uint32_t>(options.size());
    auto* option = get_current_context().create_element<RadioOption>(this, text, option_index);
    option->set_pressed_callback([this](uint32_t i) { select(i); });
    // Looks up the radio's own callback at the time of the event, so one set after the options
    // were added still works.
    option->set_focus_callback([this](bool active) {
        if (focus_callback) focus_callback(active);
    });
    options.push_back(option);
    // The first option is selected at once, without telling the index callbacks.
    if (options.size() == 1) {
        options[index < options.size() ? index : 0]->set_selected_state(false);
        option->set_selected_state(true);
        index = 0;
    } else {
        RadioOption* previous = options[options.size() - 2];
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
}

void Radio::select(uint32_t option) {
    // Focus moves even when the option is already selected. `option` must be below options.size(),
    // as it is not checked here.
    options[option]->focus();
    if (option == index) return;
    if (index < options.size()) options[index]->set_selected_state(false);
    options[option]->set_selected_state(true);
    index = option;
    for (auto& cb : index_changed_callbacks) cb(option);
}

void Radio::set_index(uint32_t new_index) {
    if (new_index >= options.size() || new_index == index) return;
    if (index < options.size()) options[index]->set_selected_state(false);
    options[new_index]->set_selected_state(true);
    index = new_index;
}

void Radio::clear_selection() {
    if (index < options.size()) options[index]->set_selected_state(false);
    // The largest uint32_t stands for no selection: the checks against options.size() fail for it,
    // and a later set_index(0) still counts as a change.
    index = static_cast<uint32_t>(-1);
}

void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}
void Radio::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

void Radio::set_input_value(const ElementValue& v) {
    if (auto* u = std::get_if<uint32_t>(&v)) set_index(*u);
    // Truncated toward zero; negative or far-off values name no option.
    if (auto* f = std::get_if<float>(&v); f && *f >= 0.0f && *f < 4294967296.0f) set_index(uint32_t(*f));
    // NaN fails the comparisons and is ignored too. 2.9 selects option 2, and the upper bound, 2
    // to the power 32, keeps the cast defined.
    if (auto* d = std::get_if<double>(&v); d && *d >= 0.0 && *d < 4294967296.0) set_index(uint32_t(*d));
}

// Up and Down can leave from every option, Right only from the last and Left only from the first;
// sideways moves in between use the links made in add_option.
std::vector<RadioOption*> Radio::nav_targets(NavDirection dir) const {
    if (options.empty()) return {};
    switch (dir) {
        case NavDirection::Up:
        case NavDirection::Down:
            return options;
        case NavDirection::Right:
            return {options.back()};
        case NavDirection::Left:
            return {options.front()};
    }
    return {};
}

// Focus rests on the options, not on the radio, so the setting is copied to them. This and the
// three setters below reach only options that exist at the time, so add the options first.
void Radio::set_nav_auto(NavDirection dir) {
    Element::set_nav_auto(dir);
    for (RadioOption* o : nav_targets(dir)) o->set_nav_auto(dir);
}
void Radio::set_nav_none(NavDirection dir) {
    Element::set_nav_none(dir);
    for (RadioOption* o : nav_targets(dir)) o->set_nav_none(dir);
}
void Radio::set_nav(NavDirection dir, Element* element) {
    Element::set_nav(dir, element);
    for (RadioOption* o : nav_targets(dir)) o->set_nav(dir, element);
}
void Radio::set_nav_manual(NavDirection dir, const std::string& target) {
    Element::set_nav_manual(dir, target);
    for (RadioOption* o : nav_targets(dir)) o->set_nav_manual(dir, target);
}

void Radio::process_event(const Event& e) {
    if (e.type == EventType::Focus) {
        if (options.empty()) return;
        bool active = std::get<EventFocus>(e.variant).active;
        if (active) {
            // Focus is not passed on inside this event: the radio lets go now, and the queued
            // update focuses the selected option, or the first if none is selected.
            blur();
            pending_focus = true;
            queue_update();
        }
        if (focus_callback) focus_callback(active);
    } else if (e.type == EventType::Update && pending_focus) {
        pending_focus = false;
        options[index < options.size() ? index : 0]->focus();
    }
}

}  // namespace vanticui
