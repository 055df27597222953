/*
 * Decides where keyboard focus goes, in two ways. The tab walk follows the element tree in
 * document order and also finds the control a fresh screen should focus. The arrow-key part
 * compares boxes on screen: it scores candidates by direction and distance, once inside the
 * current scroll container and once over the whole document, and picks between the two winners.
 * Both rest on CanFocusElement, whose None verdict shuts out a whole subtree. No state is kept
 * between calls.
 */
#include "ui/framework/ui_focus.h"

#include <algorithm>

#include "ui/engine/context.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"

namespace VanticRml {
namespace {

using qrml::PropertyId;

// Visible by its own display and visibility; ancestors are not consulted.
bool visible(const qrml::Element* e) {
    return !e->computed(PropertyId::Display).is_keyword(PropertyId::Display, "none") &&
           e->computed(PropertyId::Visibility).is_keyword(PropertyId::Visibility, "visible");
}

}  // namespace

// None also rules out the descendants in the searches below, while DescendantsOnly rules out just
// the element itself. A hidden element is None whatever its tab index, since visibility is tested
// first.
FocusCheck CanFocusElement(qrml::Element* e) {
    if (!visible(e) || e->computed(PropertyId::Focus).is_keyword(PropertyId::Focus, "none")) return FocusCheck::None;
    if (e->computed(PropertyId::TabIndex).is_keyword(PropertyId::TabIndex, "auto")) return FocusCheck::Focusable;
    return FocusCheck::DescendantsOnly;
}

// Depth first, with the element itself tried before its children in both directions; backward only
// reverses the order of the children. With focusable B and C under a plain parent, forward gives B
// and backward gives C.
qrml::Element* SearchFocusSubtree(qrml::Element* e, bool forward) {
    FocusCheck check = CanFocusElement(e);
    if (check == FocusCheck::None) return nullptr;
    if (check == FocusCheck::Focusable) return e;
    size_t n = e->child_count();
    for (size_t i = 0; i < n; ++i) {
        if (qrml::Element* hit = SearchFocusSubtree(e->child(forward ? i : n - 1 - i), forward)) return hit;
    }
    return nullptr;
}

namespace {

// The first hit among the children of `parent` that come after `after` (all of them when it is null).
qrml::Element* search_siblings(qrml::Element* parent, qrml::Element* after, bool forward) {
    size_t n = parent->child_count();
    // With children A, B, C and `after` B, forward tries only C and backward only A. If `after` is
    // not a child of `parent`, nothing is tried.
    bool passed = after == nullptr;
    for (size_t i = 0; i < n; ++i) {
        qrml::Element* c = parent->child(forward ? i : n - 1 - i);
        if (!passed) {
            passed = c == after;
            continue;
        }
        if (qrml::Element* hit = SearchFocusSubtree(c, forward)) return hit;
    }
    return nullptr;
}

}  // namespace

qrml::Element* FindNextTabElement(qrml::Element* current, bool forward) {
    // Forward enters the children of `current` first; backward does not, as they come after it in
    // document order.
    if (forward) {
        if (qrml::Element* hit = search_siblings(current, nullptr, true)) return hit;
    }
    qrml::Element* document = current->owner_document();
    if (document == nullptr) return nullptr;
    if (current != document) {
        qrml::Element* child = current;
        for (qrml::Element* parent = current->parent(); parent != nullptr; parent = parent->parent()) {
            if (qrml::Element* hit = search_siblings(parent, child, forward)) return hit;
            if (parent == document) break;
            child = parent;
        }
        if (CanFocusElement(document) == FocusCheck::Focusable) return document;
    }
    // Wraps round to the first or last candidate, which can be `current` itself when it is the
    // only one.
    return search_siblings(document, nullptr, forward);
}

// Walks the tab order from `start`. With A, B, C in it and no autofocus attribute, `first` is A,
// and coming back to A through the wrap ends the loop and returns it. An empty tab order gives
// null.
qrml::Element* find_autofocus_element(qrml::Element* start) {
    qrml::Element* first = nullptr;
    for (qrml::Element* e = start; e != nullptr;) {
        if (e->has_attribute("autofocus")) return e;
        e = FindNextTabElement(e, true);
        if (first == nullptr) {
            first = e;
        } else if (e == first) {
            return first;
        }
    }
    return nullptr;
}

}  // namespace VanticRml

namespace qvc::ui {
namespace {

using qrml::PropertyId;
using VanticRml::CanFocusElement;
using VanticRml::FocusCheck;

bool is_scroll_container(const qrml::Element* e) {
    return !e->computed(PropertyId::OverflowX).is_keyword(PropertyId::OverflowX, "visible") ||
           !e->computed(PropertyId::OverflowY).is_keyword(PropertyId::OverflowY, "visible");
}

// Truncates toward zero, so an overlap of less than one unit, such as -0.6, becomes 0 and still
// counts as touching in score.
int gap(float v) { return static_cast<int>(v); }
int clamp0(float v) { return std::max(0, gap(v)); }

// Lower is better. Distance across the direction weighs 10000 times distance along it: 500
// straight ahead scores 500, while 2 ahead but 1 aside scores 10002. The cross gap is 0 when the
// two ranges overlap. On a tie the candidate met first stays.
void score(Result& result, qrml::Element* c, Dir dir, const Box& r) {
    Box b = box_of(c);
    int main = 0;
    int cross = 0;
    switch (dir) {
        case Dir::Up:
            main = gap(r.top - b.bottom);
            cross = clamp0(b.left - r.right) + clamp0(r.left - b.right);
            break;
        case Dir::Down:
            main = gap(b.top - r.bottom);
            cross = clamp0(r.left - b.right) + clamp0(b.left - r.right);
            break;
        case Dir::Left:
            main = gap(r.left - b.right);
            cross = clamp0(b.top - r.bottom) + clamp0(r.top - b.bottom);
            break;
        case Dir::Right:
            main = gap(b.left - r.right);
            cross = clamp0(r.top - b.bottom) + clamp0(b.top - r.bottom);
            break;
    }
    if (main < 0) return;
    // In 64 bits: a far-off cross gap must not wrap into a small score.
    int64_t s = int64_t{cross} * 10000 + main;
    if (s < result.score) {
        result.best = c;
        result.score = static_cast<int>(std::min<int64_t>(s, INT_MAX - 1));
    }
}

bool is_ancestor(qrml::Element* ancestor, qrml::Element* e) {
    for (qrml::Element* p = e->parent(); p != nullptr; p = p->parent()) {
        if (p == ancestor) return true;
    }
    return false;
}

struct ArrowKey {
    int key;
    Dir dir;
    PropertyId property;
    bool horizontal;
};
constexpr ArrowKey kArrows[] = {{90, Dir::Left, PropertyId::NavLeft, true},
                                {91, Dir::Up, PropertyId::NavUp, false},
                                {92, Dir::Right, PropertyId::NavRight, true},
                                {93, Dir::Down, PropertyId::NavDown, false}};

// Whether E's navigation property lets the key move focus: the computed one, as the engine reads it, so that a
// style sheet's nav rules count as much as an inline style.
bool navigation_allowed(qrml::Element* e, const ArrowKey& arrow) {
    const qrml::Property* p = &e->computed(arrow.property);
    // Keywords of the engine's nav lists, plus the two axis names it keeps as text.
    if (p->unit == qrml::Unit::Keyword) return !p->is_keyword(arrow.property, "none");
    if (p->unit != qrml::Unit::String) return false;
    if (p->text == "horizontal") return arrow.horizontal;
    if (p->text == "vertical") return !arrow.horizontal;
    return false;
}

// Focus lands on a tab strip's active tab rather than the nearest tab.
qrml::Element* active_tab_instead(qrml::Element* target) {
    qrml::Element* tabs = target->parent();
    if (target->tag() != "tab" || tabs == nullptr || tabs->tag() != "tabs") return target;
    auto* set = dynamic_cast<qrml::ElementTabSet*>(tabs->parent());
    if (set == nullptr) return target;
    int active = set->active_tab();
    // An index that names no child keeps the nearest tab, as does an active tab that cannot take
    // focus.
    if (active < 0 || static_cast<size_t>(active) >= tabs->child_count()) return target;
    qrml::Element* tab = tabs->child(static_cast<size_t>(active));
    return CanFocusElement(tab) == FocusCheck::Focusable ? tab : target;
}

}  // namespace

Box box_of(qrml::Element* e) {
    qrml::Vec2 at = e->absolute_offset(qrml::BoxArea::Border);
    qrml::Vec2 size = e->border_box_size();
    return {at.x, at.y, at.x + size.x, at.y + size.y};
}

qrml::Element* nearest_scroll_container(qrml::Element* e) {
    for (qrml::Element* p = e->parent(); p != nullptr; p = p->parent()) {
        if (is_scroll_container(p)) return p;
    }
    return nullptr;
}

// `exclude` drops the starting element along with its descendants. A focusable element is scored
// and its children are searched as well; skip_scroll_containers bars only containers that are not
// focusable themselves.
void search(Result& result, qrml::Element* parent, Dir dir, const Box& box, qrml::Element* exclude,
            bool skip_scroll_containers) {
    for (size_t i = 0; i < parent->child_count(); ++i) {
        qrml::Element* c = parent->child(i);
        if (c == exclude || CanFocusElement(c) == FocusCheck::None) continue;
        if (CanFocusElement(c) == FocusCheck::Focusable) {
            score(result, c, dir, box);
        } else if (skip_scroll_containers && is_scroll_container(c)) {
            continue;
        }
        search(result, c, dir, box, exclude, skip_scroll_containers);
    }
}

// Returns true only when focus has moved, and then the event is stopped; a false result leaves it
// running for other handlers.
bool navigate_across_scroll_containers(qrml::Event& event) {
    if (event.type() != "keydown") return false;
    int64_t key = event.int_parameter("key_identifier", 0);
    const ArrowKey* arrow = nullptr;
    for (const ArrowKey& a : kArrows) {
        if (a.key == key) arrow = &a;
    }
    qrml::Element* target = event.target_element();
    qrml::Document* document = target ? target->owner_document() : nullptr;
    qrml::Element* leaf = document ? document->focus_leaf() : nullptr;
    if (arrow == nullptr || leaf == nullptr || leaf == document) return false;
    // The focus leaf may itself not be focusable, so the move starts from its nearest focusable
    // ancestor.
    qrml::Element* e = leaf;
    while (e != nullptr && e != document && CanFocusElement(e) != FocusCheck::Focusable) e = e->parent();
    if (e == nullptr || e == document || !navigation_allowed(e, *arrow)) return false;

    Box box = box_of(e);
    qrml::Element* container = nearest_scroll_container(e);
    Result inner, global;
    search(inner, container ? container : document, arrow->dir, box, e, true);
    search(global, document, arrow->dir, box, e, false);
    if (global.best == nullptr) return false;
    qrml::Element* g = nearest_scroll_container(global.best);
    // Foreign means that the overall winner lies in a scroll container that does not hold the
    // starting element, such as a second list beside the first. Such a winner is taken at once;
    // otherwise a candidate inside the current container is preferred, even over a nearer one
    // outside.
    bool foreign = g != nullptr && g != container && g != e && !is_ancestor(g, e);
    qrml::Element* chosen = nullptr;
    if (foreign) {
        chosen = global.best;
    } else if (container != nullptr) {
        chosen = inner.best ? inner.best : global.best;
    } else {
        return false;
    }
    chosen = active_tab_instead(chosen);
    if (!chosen->focus(true)) return false;
    // The enclosing option row is scrolled first and the control last, so the control has the
    // final say on the position. The climb ends at the first scroll container.
    for (qrml::Element* p = chosen->parent(); p != nullptr && p != document && !is_scroll_container(p);
         p = p->parent()) {
        if (p->has_class("config-option")) {
            p->scroll_into_view_nearest();
            break;
        }
    }
    chosen->scroll_into_view_nearest();
    event.stop_propagation();
    return true;
}

}  // namespace qvc::ui
