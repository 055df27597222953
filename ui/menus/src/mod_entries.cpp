/*
 * Draws the rows of the mod list and the gaps that open between them during a drag. ModEntryButton
 * takes the input: it reports selection and dragging to its owner by index, and passes focus and
 * hover to the ModEntryView inside it, which shows them. ModEntrySpacer changes its height over
 * several updates. The pulse of a focused view and the movement of a spacer both go on by queueing
 * the next Update while handling the current one, and end when they stop doing so.
 */
#include "console/os/timers.h"
#include "menu_type.h"
#include "ui/core/ui_color.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {

ModEntryView::ModEntryView(Element* parent) : Element(parent, event_bit(EventType::Update)) {
    ContextId ctx = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(4);
    set_border_left_width(2);
    set_border_color({242, 242, 242, 12});
    set_background_color({242, 242, 242, 12});
    set_cursor(Cursor::Pointer);
    set_color({242, 242, 242, 255});
    checked_style.set_border_color({242, 242, 242, 160});
    checked_style.set_color({255, 255, 255, 255});
    checked_style.set_background_color({26, 24, 32, 255});
    hover_style.set_border_color({242, 242, 242, 64});
    checked_hover_style.set_border_color({242, 242, 242, 255});
    // Sets the border alone; the text colour of this style is written by process_event on each
    // pulse step.
    focus_style.set_border_color({23, 214, 232, 244});
    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    add_style(&checked_hover_style, {"checked", "hover"});
    add_style(&focus_style, "focus");

    thumbnail_image = ctx.create_element<Image>(this, "");
    thumbnail_image->set_width(120);
    thumbnail_image->set_height(120);
    // The minimum equals the size, so a long text beside the thumbnail cannot squeeze it.
    thumbnail_image->set_min_width(120);
    thumbnail_image->set_min_height(120);
    thumbnail_image->set_background_color({190, 184, 219, 25});
    text_container = ctx.create_element<Element>(this);
    text_container->set_width_auto();
    text_container->set_margin_left(16);
    text_container->set_padding_top(8);
    text_container->set_padding_bottom(8);
    text_container->set_max_height(120);
    text_container->set_overflow_y(Overflow::Hidden);
    name_label = ctx.create_element<Label>(text_container, LabelStyle::Normal);
    use_menu_type(name_label, MenuText::Name);
    description_label = ctx.create_element<Label>(text_container, LabelStyle::Small);
    description_label->set_margin_top(4);
    description_label->set_color({204, 204, 204, 255});
}

void ModEntryView::set_mod_details(const vantic::mods::ModDetails& details) {
    name_label->set_text(details.display_name);
    description_label->set_text(details.short_description);
}

void ModEntryView::set_mod_thumbnail(const std::string& src) { thumbnail_image->set_src(src); }

void ModEntryView::set_mod_enabled(bool enabled) { set_opacity(enabled ? 1.0f : 0.5f); }

void ModEntryView::set_selected(bool selected) { set_style_enabled("checked", selected); }

void ModEntryView::set_focused(bool focused) { set_style_enabled("focus", focused); }

void ModEntryView::process_event(const Event& e) {
    // The focused entry's text pulses for as long as it keeps the focus.
    if (e.type != EventType::Update || !is_style_enabled("focus")) return;
    focus_style.set_color(get_pulse_color(750));
    // The style object was changed in place, so it has to be applied again for the new colour to
    // show. After the focus style is switched off, the early return above queues nothing more and
    // the pulse ends.
    apply_styles();
    queue_update();
}

// The index is the row's position and not the identity of a mod: after a reorder the rows keep
// their indices and take over other mods' details.
ModEntryButton::ModEntryButton(Element* parent, uint32_t index)
    : Element(parent, event_bits(EventType::Click, EventType::Focus, EventType::Hover, EventType::Drag)),
      mod_index(index) {
    enable_focus();
    set_drag(Drag::Drag);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    entry_view = get_current_context().create_element<ModEntryView>(this);
}

void ModEntryButton::process_event(const Event& e) {
    switch (e.type) {
        case EventType::Focus: {
            // Losing the focus selects the entry again, which changes nothing to see.
            if (selected_callback) selected_callback(mod_index);
            entry_view->set_focused(std::get<EventFocus>(e.variant).active);
            // The view pulses from its Update handler, and this first request sets that going; the
            // later ones it queues itself.
            entry_view->queue_update();
            break;
        }
        case EventType::Click:
            if (selected_callback) selected_callback(mod_index);
            break;
        case EventType::Hover:
            entry_view->set_style_enabled("hover", std::get<EventHover>(e.variant).active);
            break;
        case EventType::Drag:
            if (drag_callback) drag_callback(mod_index, std::get<EventDrag>(e.variant));
            break;
        default:
            break;
    }
}

namespace {

int64_t now_ns() { return palimon::time_since_start().count(); }

}  // namespace

ModEntrySpacer::ModEntrySpacer(Element* parent) : Element(parent, event_bit(EventType::Update)) {}

// When the animation reports that there is a way to go, the height is left to process_event.
// Otherwise no update will follow, so the height is set here.
void ModEntrySpacer::set_target_height(float target, bool animate) {
    if (animation.set_target_height(target, animate, now_ns())) {
        queue_update();
    } else {
        set_height(animation.height);
    }
}

// Sets height and target together, so an update still queued from an earlier animation finds no
// distance left and ends without moving the spacer.
void ModEntrySpacer::set_height_now(float h) {
    animation.height = animation.target_height = h;
    set_height(h);
}

void ModEntrySpacer::process_event(const Event& e) {
    if (e.type != EventType::Update) return;
    bool more = animation.step(now_ns());
    // Applied before looking at more, because the last step, which returns false, is the one that
    // lands on the target.
    set_height(animation.height);
    if (more) queue_update();
}

}  // namespace vanticui
