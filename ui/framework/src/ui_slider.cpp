/*
 * Draws a number as a handle on a line beside a text label and lets pointer, keyboard or code
 * change it. Pointer presses and drags are turned into a value by set_value_from_pointer, arrow
 * navigation steps it in process_event, and both end in update_value, which snaps, stores, moves
 * the handle, rewrites the label and may notify listeners. Changes made by the user notify;
 * changes made through set_value do not. While the slider has focus, update events keep
 * re-queueing themselves to pulse the handle's colour.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "ui/core/ui_color.h"
#include "ui/framework/ui_value_widgets.h"

namespace vanticui {
namespace {

constexpr Color kHandle{204, 204, 204, 255};
constexpr Color kHandleDisabled{102, 102, 102, 255};

// Truncated toward zero and held to the range of int, so a far-off value prints without overflow.
int truncated(double v) {
    // NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (std::isnan(v)) return 0;
    return static_cast<int>(
        std::clamp(std::trunc(v), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

}  // namespace

// Nests the handle in the line and the line in the bar. Each of the three forwards drags to the
// same function, so a drag may begin on any of them.
Slider::Slider(Element* parent, SliderType slider_type)
    : Element(parent, event_bits(EventType::Focus, EventType::Enable, EventType::Update, EventType::Navigate)),
      type(slider_type) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120);
    enable_focus();
    // Left and Right must not lead to a neighbouring element, because the Navigate case uses them
    // to step the value.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    ContextId ctx = get_current_context();
    value_label = ctx.create_element<Label>(this, "0", LabelStyle::Small);
    value_label->set_margin_right(20);
    // Equal minimum and maximum widths keep the bar from shifting as the text grows from "0" to
    // "100%".
    value_label->set_min_width(60);
    value_label->set_max_width(60);

    auto from_pointer = [this](float x, float) { set_value_from_pointer(x); };
    auto from_drag = [this](float x, float, DragPhase) { set_value_from_pointer(x); };
    bar = ctx.create_element<Clickable>(this, true);
    bar->set_flex(1, 0);
    bar->add_pressed_callback(from_pointer);
    bar->add_dragged_callback(from_drag);

    line = ctx.create_element<Clickable>(bar, true);
    line->set_width(100, Unit::Percent);
    line->set_height(2);
    line->set_margin_top(8);
    line->set_background_color({255, 255, 255, 50});
    line->add_pressed_callback(from_pointer);
    line->add_dragged_callback(from_drag);

    handle = ctx.create_element<Clickable>(line, true);
    handle->set_position(Position::Relative);
    handle->set_width(16);
    handle->set_height(16);
    // Centres the 16-high handle on the 2-high line: (2 - 16) / 2 = -7. The side margins of -8 are
    // half its width, so its middle sits on the percentage position and it takes up no width.
    handle->set_margin_top(-7);
    handle->set_margin_right(-8);
    handle->set_margin_left(-8);
    handle->set_background_color(kHandle);
    handle->set_border_radius(8);
    handle->set_cursor(Cursor::Pointer);
    handle->add_pressed_callback([this](float, float) { focus(); });
    handle->add_dragged_callback(from_drag);

    // Forced, because the value equals itself and the early return would leave the handle and
    // label unset. No callbacks, as nothing has changed for a listener.
    update_value(value, true, false);
}

// The snapped value is what gets compared, stored and passed on. The range limits the handle's
// position alone; a value outside it is stored and printed as it is.
void Slider::update_value(double v, bool forced, bool callbacks) {
    // A step of 0 turns snapping off. Multiples are counted from zero, not from min_value: with a
    // step of 5, 12.4 gives 2.48, rounds to 2 and becomes 10.
    if (step_value != 0.0) {
        // Snapped in double; a quotient beyond 32 bits (or not a number) leaves the value as given.
        double steps = std::round(v / step_value);
        if (std::isfinite(steps) && std::fabs(steps) <= double(std::numeric_limits<int32_t>::max())) {
            v = steps * step_value;
        }
    }
    // Keeps a drag that stays within one step from calling the listeners again for the same value.
    if (!forced && v == value) return;
    value = v;
    // May be negative when the ends are reversed, and the ratio still works: from 10 to 0, a value
    // of 2.5 gives -7.5 / -10 = 0.75.
    double range = max_value - min_value;
    // A zero range (or one that is not a number) puts the handle at the start.
    double ratio = range > 0.0 || range < 0.0 ? std::clamp((v - min_value) / range, 0.0, 1.0) : 0.0;
    if (std::isnan(ratio)) ratio = 0.0;
    handle->set_left(static_cast<float>(ratio * 100.0), Unit::Percent);
    char text[32];
    if (type == SliderType::Percent) {
        // Cut, not rounded, so 99.9 shows as 99%.
        std::snprintf(text, sizeof(text), "%d%%", truncated(value));
    } else if (type == SliderType::Integer) {
        std::snprintf(text, sizeof(text), "%d", truncated(value));
    } else {
        std::snprintf(text, sizeof(text), "%.1f", value);
    }
    value_label->set_text(text);
    if (callbacks) {
        for (auto& cb : value_changed_callbacks) cb(v);
    }
}

void Slider::set_value_from_pointer(float x) {
    float width = bar->get_client_width();
    // A bar with no width yet counts as the start, which avoids dividing by zero. With its left
    // edge at 100 and a width of 400, a pointer at 200 gives 0.25, or 50 on a range of 0 to 200.
    double r = width > 0.0f ? std::clamp(double(x - bar->get_absolute_left()) / width, 0.0, 1.0) : 0.0;
    update_value(min_value + (max_value - min_value) * r, false, true);
    focus();
}

// Silent, so a listener may call it without being called back in turn.
void Slider::set_value(double v) { update_value(v, false, false); }

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}

void Slider::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// Accepts the three numeric alternatives; a variant holding anything else leaves the value alone.
void Slider::set_input_value(const ElementValue& v) {
    if (auto* u = std::get_if<uint32_t>(&v)) set_value(*u);
    if (auto* f = std::get_if<float>(&v)) set_value(*f);
    if (auto* d = std::get_if<double>(&v)) set_value(*d);
}

void Slider::process_event(const Event& e) {
    switch (e.type) {
        case EventType::Focus: {
            bool active = std::get<EventFocus>(e.variant).active;
            // This style doubles as the flag that the Update case tests to decide whether to go on
            // pulsing.
            handle->set_style_enabled("focus", active);
            if (active) queue_update();
            if (focus_callback) focus_callback(active);
            break;
        }
        case EventType::Enable: {
            bool active = std::get<EventEnable>(e.variant).active;
            handle->set_enabled(active);
            set_cursor(active ? Cursor::Pointer : Cursor::None);
            set_focusable(active);
            handle->set_background_color(active ? kHandle : kHandleDisabled);
            break;
        }
        case EventType::Update:
            if (!is_enabled()) {
                handle->set_background_color(kHandleDisabled);
            } else if (handle->is_style_enabled("focus")) {
                handle->set_background_color(get_pulse_color(750));
                // Each pulse asks for the next update. Once focus is gone this branch is not
                // taken, so the chain ends and the resting colour is restored.
                queue_update();
            } else {
                handle->set_background_color(kHandle);
            }
            break;
        case EventType::Navigate: {
            NavDirection dir = std::get<EventNavigate>(e.variant).direction;
            if (dir != NavDirection::Left && dir != NavDirection::Right) break;
            double v = dir == NavDirection::Right ? value + step_value : value - step_value;
            // The ends are sorted first because std::clamp needs its low bound below the high one,
            // even on a reversed range. At 98 with a step of 5 and a maximum of 100, Right gives
            // 103, held to 100.
            v = std::clamp(v, std::min(min_value, max_value), std::max(min_value, max_value));
            if (v != value) update_value(v, false, true);
            break;
        }
        default:
            break;
    }
}

}  // namespace vanticui
