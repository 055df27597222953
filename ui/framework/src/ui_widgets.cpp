/*
 * The basic elements that screens are built from: buttons, clickable areas, containers, labels,
 * images, spans and text inputs. Constructors set the fixed look and register named styles;
 * process_event then switches those styles by state and passes input on to stored callbacks.
 * Buttons and clickables ignore presses while disabled and share apply_enable for the change of
 * state. Containers, labels, images and spans define no event handling here.
 */
#include "ui/framework/ui_widgets.h"

namespace vanticui {
namespace {

constexpr Color kText{204, 204, 204, 255};
constexpr Color kTextBright{242, 242, 242, 255};

// Replaces the alpha and keeps the hue, so a whole set of tints can be derived from one colour.
Color with_alpha(Color c, uint8_t a) {
    c.a = a;
    return c;
}

// The enable event of buttons and clickables: the "disabled" state, the cursor and focusability.
void apply_enable(Element& e, bool active) {
    // The three go together: a disabled element should look it, show no pointer and be skipped
    // when focus moves.
    e.set_style_enabled("disabled", !active);
    e.set_cursor(active ? Cursor::Pointer : Cursor::None);
    e.set_focusable(active);
}

}  // namespace

// The shared look comes first, then the tints of the chosen style. The hover, focus and disabled
// looks are registered once by name, so events need only switch names on and off.
Button::Button(Element* parent, const std::string& text, ButtonStyle button_style)
    : Element(parent, event_bits(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button",
              true),
      style(button_style) {
    enable_focus();
    set_text(text);
    set_display(Display::Block);
    set_padding(23);
    set_border_width(1.1f);
    set_border_radius(12);
    set_font_size(28);
    set_letter_spacing(3.08f);
    set_line_height(28);
    set_font_style(FontStyle::Normal);
    set_font_weight(700);
    set_cursor(Cursor::Pointer);
    set_color(kText);
    set_tab_index(TabIndex::Auto);
    hover_style.set_color(kTextBright);
    focus_style.set_color(kTextBright);
    disabled_style.set_color(with_alpha(kText, 128));
    hover_disabled_style.set_color(with_alpha(kTextBright, 128));
    // Stays null for a style other than the two below, which leaves such a button with changes of
    // text colour alone.
    const Color* hue = nullptr;
    static constexpr Color kPrimary{185, 125, 242, 255};
    static constexpr Color kSecondary{23, 214, 232, 255};
    if (style == ButtonStyle::Primary) hue = &kPrimary;
    if (style == ButtonStyle::Secondary) hue = &kSecondary;
    if (hue != nullptr) {
        set_border_color(with_alpha(*hue, 204));
        set_background_color(with_alpha(*hue, 13));
        // The pointer only tints; focus also lights the border, so the two never look alike.
        hover_style.set_background_color(with_alpha(*hue, 51));
        focus_style.set_border_color(kTextBright);
        focus_style.set_background_color(with_alpha(*hue, 76));
        disabled_style.set_border_color(with_alpha(*hue, 51));
        disabled_style.set_background_color(with_alpha(*hue, 3));
        hover_disabled_style.set_border_color(with_alpha(*hue, 63));
        hover_disabled_style.set_background_color(with_alpha(*hue, 19));
    }
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    // Reached when a button is disabled with the pointer already over it: "hover" stays on until
    // the next hover event, and the two states then combine.
    add_style(&hover_disabled_style, {"hover", "disabled"});
}

void Button::add_pressed_callback(std::function<void()> callback) { pressed_callbacks.push_back(std::move(callback)); }

void Button::process_event(const Event& e) {
    switch (e.type) {
        case EventType::Click:
            if (is_enabled()) {
                // A callback must not add another to the same button, since growing the vector
                // would invalidate this loop.
                for (auto& cb : pressed_callbacks) cb();
            }
            break;
        case EventType::Hover:
            // Clearing always goes through; setting needs the button to be enabled.
            set_style_enabled("hover", std::get<EventHover>(e.variant).active && is_enabled());
            break;
        case EventType::Focus:
            set_style_enabled("focus", std::get<EventFocus>(e.variant).active);
            break;
        case EventType::Enable:
            apply_enable(*this, std::get<EventEnable>(e.variant).active);
            break;
        default:
            break;
    }
}

// Dragging takes two things: the event bit, so that drag events are delivered, and the drag mode
// set below. Without draggable, dragged callbacks can be added but the element does not ask for
// the events.
Clickable::Clickable(Element* parent, bool draggable)
    : Element(parent, event_bits(EventType::Click, EventType::Hover, EventType::Enable, EventType::MouseButton) |
                          (draggable ? event_bit(EventType::Drag) : 0u)) {
    set_cursor(Cursor::Pointer);
    if (draggable) set_drag(Drag::Drag);
}

void Clickable::add_clicked_callback(std::function<void(float, float)> callback) {
    clicked_callbacks.push_back(std::move(callback));
}
void Clickable::add_pressed_callback(std::function<void(float, float)> callback) {
    pressed_callbacks.push_back(std::move(callback));
}
void Clickable::add_dragged_callback(std::function<void(float, float, DragPhase)> callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& e) {
    switch (e.type) {
        case EventType::Click:
            if (is_enabled()) {
                const auto& c = std::get<EventClick>(e.variant);
                for (auto& cb : clicked_callbacks) cb(c.x, c.y);
            }
            break;
        case EventType::MouseButton: {
            const auto& m = std::get<EventMouseButton>(e.variant);
            // Fires when button 0 goes down, not on its release, so a slider reacts at once;
            // clicked callbacks wait for the separate Click event.
            if (is_enabled() && m.button == 0 && m.pressed) {
                for (auto& cb : pressed_callbacks) cb(m.x, m.y);
            }
            break;
        }
        case EventType::Drag:
            if (is_enabled()) {
                const auto& d = std::get<EventDrag>(e.variant);
                // The phase is passed through untouched, leaving it to the callback to tell the
                // parts of a drag apart.
                for (auto& cb : dragged_callbacks) cb(d.x, d.y, d.phase);
            }
            break;
        case EventType::Hover:
            set_style_enabled("hover", std::get<EventHover>(e.variant).active && is_enabled());
            break;
        case EventType::Enable:
            apply_enable(*this, std::get<EventEnable>(e.variant).active);
            break;
        default:
            break;
    }
}

// Asks for just the events the caller names, which lets a derived element receive input that a
// plain container has no use for.
Container::Container(Element* parent, FlexDirection direction, JustifyContent justify, uint32_t events)
    : Element(parent, events) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

ScrollContainer::ScrollContainer(Element* parent, ScrollDirection direction) : Element(parent) {
    set_flex(1, 1, 100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    // The size is capped along the scrolling axis, so longer content overflows and scrolls instead
    // of stretching the element. A direction other than these two gets no cap and no overflow
    // setting.
    if (direction == ScrollDirection::Horizontal) {
        set_max_width(100, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    } else if (direction == ScrollDirection::Vertical) {
        set_max_height(100, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    }
}

Label::Label(Element* parent, LabelStyle style) : Element(parent, 0u, "div", true) {
    struct Look {
        bool coloured;
        float size, spacing;
        uint32_t weight;
    };
    // Indexed by the numeric value of LabelStyle, so the rows must stay in the order of that enum.
    static constexpr Look kLooks[] = {
        {true, 18, 2.52f, 400}, {false, 20, 0, 400}, {false, 28, 3.08f, 700}, {false, 36, 2.52f, 700}};
    auto index = static_cast<uint32_t>(style);
    // A style beyond the table leaves size, spacing and weight as they were inherited, with no
    // read past the end.
    if (index < std::size(kLooks)) {
        const Look& look = kLooks[index];
        if (look.coloured) set_color({185, 125, 242, 255});
        set_font_size(look.size);
        set_letter_spacing(look.spacing);
        // The line height equals the font size, so a single line of the first row is 18 high with
        // no extra leading.
        set_line_height(look.size);
        set_font_weight(look.weight);
    }
    set_font_style(FontStyle::Normal);
}

// Delegates first, so the look is in place before the text is set.
Label::Label(Element* parent, const std::string& text, LabelStyle style) : Label(parent, style) { set_text(text); }

Image::Image(Element* parent, std::string_view src) : Element(parent, 0u, "img") { set_src(src); }

Span::Span(Element* parent) : Element(parent, 0u, "span", true) { set_font_style(FontStyle::Normal); }

Span::Span(Element* parent, const std::string& text) : Span(parent) { set_text(text); }

TextInput::TextInput(Element* parent, bool text_field)
    : Element(parent, event_bits(EventType::Focus, EventType::Text), "input") {
    // A false text_field makes this a password input; otherwise the type attribute is left unset.
    if (!text_field) set_attribute("type", "password");
    set_min_width(60);
    set_border_color(kTextBright);
    set_border_bottom_width(1);
    set_padding_bottom(6);
    set_focusable(true);
    // Up and Down may move focus to a neighbour. Left and Right are not set here.
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
}

// Keeps the stored copy and the displayed text in step. Text changed callbacks are not called from
// here.
void TextInput::set_text(std::string_view new_text) {
    text = new_text;
    set_input_text(new_text);
}

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks.push_back(std::move(callback));
}

void TextInput::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

void TextInput::process_event(const Event& e) {
    if (e.type == EventType::Focus) {
        // An empty std::function throws when called, so a missing callback has to be skipped.
        if (focus_callback) focus_callback(std::get<EventFocus>(e.variant).active);
    } else if (e.type == EventType::Text) {
        // Stored before the callbacks run, so one that reads the widget sees the new text. They
        // get a reference to the member: if one calls set_text, those after it receive the
        // replaced text.
        text = std::get<EventText>(e.variant).text;
        for (auto& cb : text_changed_callbacks) cb(text);
    }
}

}  // namespace vanticui
