// Context input: hover, press/click, drag, wheel, keys, text and focus with its default key actions.
#include "ui/engine/input.h"

#include <cmath>

#include "internals.h"
#include "ui/engine/context.h"
#include "ui/engine/focus.h"

namespace qrml {
namespace {

// Distance in pixels the pointer travels with the button held before a drag starts.
constexpr int kDragThreshold = 3;
// Pixels one wheel notch scrolls.
constexpr float kWheelStep = 40.0f;

// An element contains itself, and a null element is contained in nothing. set_hover and
// document_hidden depend on both.
bool contains(const Element* ancestor, const Element* e) {
    for (; e; e = e->parent()) {
        if (e == ancestor) return true;
    }
    return false;
}

bool scrolls_vertically(const Element& e) {
    const Property& p = e.computed(PropertyId::OverflowY);
    return p.is_keyword(PropertyId::OverflowY, "auto") || p.is_keyword(PropertyId::OverflowY, "scroll");
}

void set_chain(Element* e, PseudoClass pseudo, bool on) {
    for (; e; e = e->parent()) e->set_pseudo_class(pseudo, on);
}

// Returns the document as an Element pointer so that it can be compared with event targets; null
// stays null.
Element* document_root(Element* e) { return e ? static_cast<Element*>(e->owner_document()) : nullptr; }

}  // namespace

// Keeps the element's life marker beside the pointer, so code that runs after listeners can find
// out whether the element still exists.
ElementRef::ElementRef(Element* e) : e_(e) {
    if (e) life_ = in(*e).life;
}

Dictionary Context::mouse_parameters(int button) const {
    Dictionary d{{"mouse_x", mouse_.x}, {"mouse_y", mouse_.y}};
    // A negative button means the event concerns no button, and the key is then left out rather
    // than set to a placeholder.
    if (button >= 0) d["button"] = button;
    d["ctrl_key"] = (modifiers_ & KM_CTRL) != 0;
    d["shift_key"] = (modifiers_ & KM_SHIFT) != 0;
    d["alt_key"] = (modifiers_ & KM_ALT) != 0;
    return d;
}

// Moves the hover state and then reports it. Only elements leaving the chain lose the class: going
// from A to its sibling B clears A and sets B, while their parent keeps it throughout.
void Context::set_hover(Element* next) {
    if (next == hover_) return;
    ElementRef old(hover_);
    for (Element* e = hover_; e; e = e->parent()) {
        if (!contains(e, next)) e->set_pseudo_class(kHover, false);
    }
    set_chain(next, kHover, true);
    hover_ = next;
    // Both ends are held by reference because a mouseout listener may destroy the element about to
    // receive mouseover.
    ElementRef now(next);
    if (Element* o = old.get()) o->dispatch_event("mouseout", mouse_parameters());
    if (Element* n = now.get()) n->dispatch_event("mouseover", mouse_parameters());
}

bool Context::process_mouse_move(int x, int y, int modifiers) {
    modifiers_ = modifiers;
    mouse_ = {x, y};
    // Layout is brought up to date before the hit test, otherwise the pointer would be matched
    // against old positions.
    update();
    set_hover(element_at_point({static_cast<float>(x), static_cast<float>(y)}));
    bool result = true;
    if (hover_) result = hover_->dispatch_event("mousemove", mouse_parameters());
    if (primary_down_ && drag_.get()) {
        int dx = x - press_position_.x, dy = y - press_position_.y;
        // Squared lengths avoid a square root: a move of (2, 2) gives 8 and is still a click,
        // while (3, 0) gives 9 and starts a drag. The same move then also sends the first drag
        // event.
        if (!dragging_ && dx * dx + dy * dy >= kDragThreshold * kDragThreshold) {
            dragging_ = true;
            drag_.get()->dispatch_event("dragstart", mouse_parameters(0));
        }
        // The reference is read again because a dragstart listener may have removed the element.
        if (dragging_ && drag_.get()) drag_.get()->dispatch_event("drag", mouse_parameters(0));
    }
    return result;
}

// Only hover ends here; a held button and a running drag stay as they are until the button is
// released.
bool Context::process_mouse_leave() {
    set_hover(nullptr);
    return true;
}

// For the primary button, focus moves first, then the active state and drag source are recorded,
// and mousedown is sent last. Other buttons send only mousedown.
bool Context::process_mouse_button_down(int button, int modifiers) {
    modifiers_ = modifiers;
    Element* target = hover_;
    if (!target) {
        if (button == 0) set_focus(nullptr, false);
        return true;
    }
    ElementRef ref(target);
    if (button == 0) {
        primary_down_ = true;
        press_position_ = mouse_;
        dragging_ = false;
        Element* focus_to = target;
        while (focus_to && can_focus_element(focus_to) != FocusCheck::Focusable) focus_to = focus_to->parent();
        // A press takes focus to the nearest focusable ancestor or, failing that, to the document,
        // so pressing on plain content removes focus from the control that had it.
        set_focus(focus_to ? focus_to : document_root(target), false);
        // Changing focus runs blur and focus listeners, and one of them may have destroyed the
        // pressed element.
        if (!ref.get()) return true;
        active_ = ElementRef(target);
        set_chain(target, kActive, true);
        Element* d = target;
        while (d && d->computed(PropertyId::Drag).is_keyword(PropertyId::Drag, "none")) d = d->parent();
        drag_ = ElementRef(d);
    }
    return target->dispatch_event("mousedown", mouse_parameters(button));
}

bool Context::process_mouse_button_up(int button, int modifiers) {
    modifiers_ = modifiers;
    // Taken before mouseup is sent, since a listener may destroy the element or move hover
    // elsewhere.
    ElementRef target(hover_);
    bool result = true;
    if (hover_) result = hover_->dispatch_event("mouseup", mouse_parameters(button));
    if (button != 0) return result;
    primary_down_ = false;
    Element* pressed = active_.get();
    if (pressed) set_chain(pressed, kActive, false);
    // The press is cleared before dragend and click go out, so their listeners already see it
    // finished.
    active_ = ElementRef();
    bool was_dragging = dragging_;
    dragging_ = false;
    if (was_dragging) {
        if (Element* d = drag_.get()) d->dispatch_event("dragend", mouse_parameters(0));
    }
    drag_ = ElementRef();
    // A click is a press and a release on one element, with no drag in between.
    if (!was_dragging && pressed && pressed == target.get()) pressed->dispatch_event("click", mouse_parameters(0));
    return result;
}

// Listeners get the wheel first and can cancel the scrolling. Otherwise the nearest element that
// is set to scroll and has overflowing content moves by 40 px per unit, so a delta of -1 goes 40
// px up.
bool Context::process_mouse_wheel(float delta, int modifiers) {
    modifiers_ = modifiers;
    if (!hover_) return true;
    Dictionary p = mouse_parameters();
    p["wheel_delta"] = delta;
    ElementRef start(hover_);
    if (!hover_->dispatch_event("mousescroll", std::move(p))) return false;
    for (Element* e = start.get(); e; e = e->parent()) {
        if (!scrolls_vertically(*e) || e->scroll_height() <= e->client_box().h) continue;
        e->set_scroll_top(e->scroll_top() + delta * kWheelStep);
        // One element takes the whole wheel step, even if it is already at its limit; nothing is
        // passed on to an outer scroller.
        break;
    }
    return true;
}

// With nothing focused, keys go to the last of the shown documents, or nowhere if none is shown.
Element* Context::key_target() const {
    if (Element* f = focus_.get()) return f;
    std::vector<Document*> shown = shown_documents();
    return shown.empty() ? nullptr : shown.back();
}

bool Context::process_key_down(int key, int modifiers) {
    modifiers_ = modifiers;
    update();
    Element* target = key_target();
    if (!target) return true;
    ElementRef ref(target);
    Dictionary p{{"key_identifier", key},
                 {"ctrl_key", (modifiers & KM_CTRL) != 0},
                 {"shift_key", (modifiers & KM_SHIFT) != 0},
                 {"alt_key", (modifiers & KM_ALT) != 0},
                 {"meta_key", (modifiers & KM_META) != 0}};
    if (!target->dispatch_event("keydown", std::move(p))) return false;
    // The default action applies to the element that received the key, even if a listener moved
    // focus meanwhile, and is skipped if that element is gone.
    if (Element* t = ref.get()) key_default_action(t, key, modifiers);
    return true;
}

void Context::key_default_action(Element* target, int key, int modifiers) {
    // Listeners may have changed styles or the tree, and the searches below read computed styles
    // and box positions.
    update();
    if (key == KI_TAB) {
        Element* next = find_next_tab_element(target, (modifiers & KM_SHIFT) == 0);
        if (next) set_focus(next, true);
        return;
    }
    if (key == KI_LEFT || key == KI_UP || key == KI_RIGHT || key == KI_DOWN) {
        // When the document itself is the target there is no element to navigate from, so arrow
        // keys do nothing.
        if (target == document_root(target)) return;
        NavDirection dir = key == KI_LEFT    ? NavDirection::Left
                           : key == KI_UP    ? NavDirection::Up
                           : key == KI_RIGHT ? NavDirection::Right
                                             : NavDirection::Down;
        Element* next = navigation_target(target, dir);
        if (next) set_focus(next, true);
        return;
    }
    // Enter acts as a click only without modifiers, and not on the document, which receives keys
    // when nothing else has focus.
    if ((key == KI_RETURN || key == KI_NUMPADENTER) && modifiers == 0 && target != document_root(target)) {
        target->click();
    }
}

bool Context::process_key_up(int key, int modifiers) {
    modifiers_ = modifiers;
    Element* target = key_target();
    if (!target) return true;
    Dictionary p{{"key_identifier", key},
                 {"ctrl_key", (modifiers & KM_CTRL) != 0},
                 {"shift_key", (modifiers & KM_SHIFT) != 0},
                 {"alt_key", (modifiers & KM_ALT) != 0},
                 {"meta_key", (modifiers & KM_META) != 0}};
    return target->dispatch_event("keyup", std::move(p));
}

// Unlike keys, text needs a focused element and does not fall back to a document. The whole string
// travels in one event.
bool Context::process_text_input(std::string_view text) {
    Element* target = focus_.get();
    if (!target || text.empty()) return true;
    return target->dispatch_event("textinput", {{"text", std::string(text)}});
}

// Returns false only when the element is refused, because it belongs to another context or none,
// or its style forbids focus; the old focus then stays. A null element clears the focus.
bool Context::set_focus(Element* element, bool visible) {
    if (element) {
        Document* doc = element->owner_document();
        if (!doc || doc->context() != this) return false;
        if (element->computed(PropertyId::Focus).is_keyword(PropertyId::Focus, "none")) return false;
    }
    Element* old = focus_.get();
    // Focusing the same element again sends no events but can still switch the visible mark, for
    // example when a key reaches an element first focused by mouse.
    if (old == element) {
        if (element) element->set_pseudo_class(kFocusVisible, visible);
        if (element && visible) element->scroll_into_view_nearest();
        return true;
    }
    ElementRef next(element);
    if (old) {
        old->set_pseudo_class(kFocus, false);
        old->set_pseudo_class(kFocusVisible, false);
    }
    // State and classes change before any event goes out, so blur and focus listeners already find
    // the new focus in place.
    focus_ = next;
    if (element) {
        element->set_pseudo_class(kFocus, true);
        element->set_pseudo_class(kFocusVisible, visible);
        if (Document* doc = element->owner_document()) doc->last_focus_ = next;
    }
    if (old) old->dispatch_event("blur", {});
    // A blur listener may have destroyed the new element, so it is fetched again through the
    // reference.
    if (Element* n = next.get()) n->dispatch_event("focus", {{"focus_visible", visible}});
    // Focus that keys or a controller bring is shown, and shown whole: after the listeners, whose changes to the
    // document may move it.
    if (Element* n = next.get(); n && visible && n == focus_.get()) n->scroll_into_view_nearest();
    return true;
}

// Chooses the initial focus of a document. None and Keep leave focus alone; Auto prefers the
// element last focused there, then one marked autofocus, then the document itself.
void Context::document_shown(Document* document, FocusFlag flag) {
    document->update();
    switch (flag) {
        case FocusFlag::None:
        case FocusFlag::Keep:
            return;
        case FocusFlag::Document:
            set_focus(document, false);
            return;
        case FocusFlag::Auto:
            break;
    }
    Element* last = document->last_focus_.get();
    // The remembered element may since have been moved to another document or hidden, so both are
    // checked before focus returns to it.
    if (last && last->owner_document() == document && can_focus_element(last) != FocusCheck::None) {
        set_focus(last, false);
        return;
    }
    Element* autofocus = find_autofocus_element(document);
    // The search can also return an ordinary focusable element, hence the second test of the
    // attribute: without the mark, the document gets the focus.
    set_focus(autofocus && autofocus->has_attribute("autofocus") ? autofocus : document, false);
}

void Context::document_hidden(Document* document) {
    Element* f = focus_.get();
    if (f && contains(document, f)) {
        Element* keep = f;
        set_focus(nullptr, false);
        document->last_focus_ = ElementRef(keep);
    }
    // Clearing hover sends mouseout as usual, so elements of the hidden document do not keep the
    // hover class.
    if (contains(document, hover_)) set_hover(nullptr);
}

bool Element::focus(bool visible) {
    Document* doc = owner_document();
    if (!doc || !doc->context()) return false;
    return doc->context()->set_focus(this, visible);
}

// Does nothing unless this element holds the focus, so it cannot take focus away from another one.
void Element::blur() {
    Document* doc = owner_document();
    if (!doc || !doc->context() || doc->context()->focus_element() != this) return;
    doc->context()->set_focus(nullptr, false);
}

// Sends the same event as a real click, which is how Enter activates an element. Outside a context
// there is no pointer, and the position parameters are left out.
void Element::click() {
    Dictionary p{{"button", 0}};
    if (Document* doc = owner_document(); doc && doc->context()) {
        p["mouse_x"] = doc->context()->mouse_position().x;
        p["mouse_y"] = doc->context()->mouse_position().y;
    }
    dispatch_event("click", std::move(p));
}

}  // namespace qrml
