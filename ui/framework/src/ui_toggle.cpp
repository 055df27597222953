/*
 * A two-state switch whose knob slides between the ends. A click flips the state, stamps the time
 * and queues an update; animation_step then moves the knob by the time elapsed and queues another
 * update until it arrives. set_checked goes straight to the end position and calls no callbacks.
 * The "checked", "hover" and "disabled" states are set on both the switch and its knob, so the two
 * must be changed together.
 */
#include <algorithm>
#include <cmath>

#include "console/os/timers.h"
#include "ui/framework/ui_value_widgets.h"

namespace vanticui {
namespace {

constexpr Color kOff{177, 76, 34, 255};
constexpr Color kOn{34, 177, 76, 255};
constexpr Color kOffFill{206, 120, 68, 76};
constexpr Color kOnFill{68, 206, 120, 76};
constexpr float kOffPosition = 4.0f;
// Leaves the same 4 on the right as kOffPosition does on the left: 162 wide, less the 80 of the
// knob, less 4.
constexpr float kOnPosition = 78.0f;
// The travel from 4 to 78 is 74, so a full slide takes a tenth of a second.
constexpr float kSpeed = 740.0f;  // dp per second

// Sets the alpha to 128 outright, whatever it was; that is half for the opaque colours passed
// here.
Color half(Color c) {
    c.a = 128;
    return c;
}

int64_t now_ns() { return palimon::time_since_start().count(); }

}  // namespace

Toggle::Toggle(Element* parent)
    : Element(parent, event_bits(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button") {
    enable_focus();
    set_width(162);
    set_height(72);
    set_border_radius(36);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_border_width(2);
    set_border_color(kOff);
    set_background_color({0, 0, 0, 0});

    checked_style.set_border_color(kOn);
    hover_style.set_border_color(kOff);
    hover_style.set_background_color(kOffFill);
    focus_style.set_border_color(kOff);
    focus_style.set_background_color(kOffFill);
    checked_hover_style.set_border_color(kOn);
    checked_hover_style.set_background_color(kOnFill);
    checked_focus_style.set_border_color(kOn);
    checked_focus_style.set_background_color(kOnFill);
    disabled_style.set_border_color(half(kOff));
    checked_disabled_style.set_border_color(half(kOn));
    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    // The plain hover and focus styles carry the off colour, so the checked state needs these
    // pairs to keep the on colour under the pointer or with focus.
    add_style(&checked_hover_style, {"checked", "hover"});
    add_style(&checked_focus_style, {"checked", "focus"});
    add_style(&disabled_style, "disabled");
    add_style(&checked_disabled_style, {"checked", "disabled"});

    knob = get_current_context().create_element<Element>(this, 0u, "div", false);
    knob->set_position(Position::Relative);
    knob->set_top(2);
    knob->set_width(80);
    knob->set_height(64);
    knob->set_border_radius(32);
    knob->set_background_color(kOff);
    knob_checked_style.set_background_color(kOn);
    knob_disabled_style.set_background_color(half(kOff));
    knob_checked_disabled_style.set_background_color(half(kOn));
    knob->add_style(&knob_checked_style, "checked");
    knob->add_style(&knob_disabled_style, "disabled");
    knob->add_style(&knob_checked_disabled_style, {"checked", "disabled"});

    // The starting state is written out in full instead of through set_checked, which returns
    // early when the state is unchanged.
    checked = false;
    knob_position = kOffPosition;
    knob->set_left(kOffPosition);
    set_style_enabled("checked", false);
    knob->set_style_enabled("checked", false);
}

void Toggle::set_checked(bool c) {
    if (c == checked) return;
    checked = c;
    // Also settles a slide in progress: the position now equals the target, so a step still queued
    // finishes at once.
    knob_position = c ? kOnPosition : kOffPosition;
    knob->set_left(knob_position);
    set_style_enabled("checked", c);
    knob->set_style_enabled("checked", c);
}

void Toggle::add_checked_callback(std::function<void(bool)> callback) {
    checked_callbacks.push_back(std::move(callback));
}

void Toggle::animation_step() {
    int64_t now = now_ns();
    // Held at zero or above so that a clock reading behind the last one cannot move the knob
    // backwards. A 16 ms gap moves it 11.84, from 4 to 15.84.
    float dt = std::max(0.0f, static_cast<float>(now - last_animation_ns) / 1e9f);
    last_animation_ns = now;
    float target = checked ? kOnPosition : kOffPosition;
    float step = kSpeed * dt;
    // min and max stop the knob at the target, so a long gap between updates cannot carry it past
    // the end.
    knob_position =
        knob_position < target ? std::min(knob_position + step, target) : std::max(knob_position - step, target);
    if (std::fabs(target - knob_position) < 0.0001f) {
        knob_position = target;
    } else {
        queue_update();
    }
    knob->set_left(knob_position);
}

void Toggle::process_event(const Event& e) {
    switch (e.type) {
        case EventType::Click:
            if (!is_enabled()) break;
            checked = !checked;
            // Without this, the first step would count the idle time since the last slide and jump
            // to the end.
            last_animation_ns = now_ns();
            queue_update();
            // The knob stays where it is, so a click during a slide turns it round from its
            // current position.
            knob->set_left(knob_position);
            for (auto& cb : checked_callbacks) cb(checked);
            // Read from the member after the callbacks have run, so if one of them reverts the
            // state with set_checked, the styles still match it.
            set_style_enabled("checked", checked);
            knob->set_style_enabled("checked", checked);
            break;
        case EventType::Update:
            animation_step();
            break;
        case EventType::Focus:
            set_style_enabled("focus", std::get<EventFocus>(e.variant).active);
            break;
        case EventType::Hover: {
            // A disabled switch does not light up under the pointer, but the event that ends a
            // hover still clears the state.
            bool on = std::get<EventHover>(e.variant).active && is_enabled();
            set_style_enabled("hover", on);
            knob->set_style_enabled("hover", on);
            break;
        }
        case EventType::Enable: {
            bool active = std::get<EventEnable>(e.variant).active;
            set_style_enabled("disabled", !active);
            knob->set_style_enabled("disabled", !active);
            set_cursor(active ? Cursor::Pointer : Cursor::None);
            set_focusable(active);
            break;
        }
        default:
            break;
    }
}

}  // namespace vanticui
