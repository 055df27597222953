// Tab order and directional focus searches over the element tree.
#include "ui/engine/focus.h"

#include <climits>
#include <cmath>

#include "internals.h"
#include "ui/engine/document.h"

namespace qrml {

// None rules out the element together with its subtree, because the searches below do not descend
// into it. DescendantsOnly means tabbing passes over the element itself but may still stop at
// something inside it.
FocusCheck can_focus_element(const Element* e) {
    if (!e || e->is_text()) return FocusCheck::None;
    const ElementInternals& I = in(*e);
    bool visible = I.displayed && e->computed(PropertyId::Visibility).is_keyword(PropertyId::Visibility, "visible");
    if (!visible || e->computed(PropertyId::Focus).is_keyword(PropertyId::Focus, "none")) return FocusCheck::None;
    if (e->computed(PropertyId::TabIndex).is_keyword(PropertyId::TabIndex, "auto")) return FocusCheck::Focusable;
    return FocusCheck::DescendantsOnly;
}

// Depth-first search that takes a focusable element before looking at its descendants, in either
// direction. Going backward, only the order of the children is reversed.
Element* search_focus_subtree(Element* e, bool forward) {
    FocusCheck c = can_focus_element(e);
    if (c == FocusCheck::None) return nullptr;
    if (c == FocusCheck::Focusable) return e;
    size_t n = e->child_count();
    for (size_t k = 0; k < n; ++k) {
        if (Element* hit = search_focus_subtree(e->child(forward ? k : n - 1 - k), forward)) return hit;
    }
    return nullptr;
}

// Searches outward from the current element: its descendants when going forward, then the siblings
// beyond it at each level up to the document, then the document itself, and finally the document's
// children from the start or end, which makes tabbing wrap around. Returns null when nothing can
// take focus, and may return the current element when it is the only candidate.
Element* find_next_tab_element(Element* current, bool forward) {
    if (!current) return nullptr;
    if (forward) {
        for (size_t k = 0; k < current->child_count(); ++k) {
            if (Element* hit = search_focus_subtree(current->child(k), true)) return hit;
        }
    }
    Element* document = current->owner_document();
    if (!document) {
        document = current;
        while (document->parent()) document = document->parent();
    }
    if (current != document) {
        Element* child = current;
        for (Element* parent = child->parent(); parent; child = parent, parent = parent->parent()) {
            size_t n = parent->child_count();
            bool passed = false;
            for (size_t k = 0; k < n; ++k) {
                Element* sib = parent->child(forward ? k : n - 1 - k);
                // Siblings count only once the branch just climbed out of has been passed. With
                // children A, B, C and the search coming from B, forward tries C and backward
                // tries A.
                if (passed) {
                    if (Element* hit = search_focus_subtree(sib, forward)) return hit;
                } else if (sib == child) {
                    passed = true;
                }
            }
            if (parent == document) break;
        }
        if (can_focus_element(document) == FocusCheck::Focusable) return document;
    }
    size_t n = document->child_count();
    for (size_t k = 0; k < n; ++k) {
        if (Element* hit = search_focus_subtree(document->child(forward ? k : n - 1 - k), forward)) return hit;
    }
    return nullptr;
}

// Walks the forward tab order until an element carries the attribute. After a full round without
// one it returns the first focusable element it reached, so callers must check the attribute
// themselves, as document_shown does. The start element is tested too, even if it is not
// focusable.
Element* find_autofocus_element(Element* start) {
    Element* e = start;
    Element* first = nullptr;
    // Bounded by the size of the round: the walk returns to `first` after visiting every focusable element.
    while (e) {
        if (e->has_attribute("autofocus")) return e;
        e = find_next_tab_element(e, true);
        if (!first) {
            first = e;
        } else if (e == first) {
            return first;
        }
    }
    return nullptr;
}

namespace {

struct Box {
    float left, top, right, bottom;
};

Box box_of(const Element* e) {
    Vec2 o = e->absolute_offset(BoxArea::Border);
    Vec2 s = e->border_box_size();
    return {o.x, o.y, o.x + s.x, o.y + s.y};
}

// The cast drops the fraction toward zero, so boxes overlapping by less than a pixel, such as a
// gap of -0.6, count as touching and remain candidates.
int gap(float v) { return static_cast<int>(v); }
int clamp0(float v) { return std::max(0, static_cast<int>(v)); }

// Collects the best candidate during one walk. The reference box is measured once, and the lowest
// score wins.
struct Search {
    NavDirection dir;
    Box ref;
    const Element* exclude;
    Element* best = nullptr;
    int score = INT_MAX;

    void score_of(Element* c) {
        Box b = box_of(c);
        // How far the boxes sit apart across the direction of travel (0 where they overlap).
        const int apart_x = clamp0(b.left - ref.right) + clamp0(ref.left - b.right);
        const int apart_y = clamp0(b.top - ref.bottom) + clamp0(ref.top - b.bottom);
        int main = 0, cross = 0;
        switch (dir) {
            case NavDirection::Up:
                main = gap(ref.top - b.bottom);
                cross = apart_x;
                break;
            case NavDirection::Down:
                main = gap(b.top - ref.bottom);
                cross = apart_x;
                break;
            case NavDirection::Left:
                main = gap(ref.left - b.right);
                cross = apart_y;
                break;
            case NavDirection::Right:
                main = gap(b.left - ref.right);
                cross = apart_y;
                break;
        }
        // A negative distance means the candidate does not lie wholly beyond the reference edge,
        // which also rejects containers that surround the starting element. Touching boxes have
        // distance 0 and are accepted.
        if (main < 0) return;
        // Sideways separation outweighs distance: a box 300 px ahead in line scores 300, while one
        // 20 px ahead but 5 px aside scores 50020 and loses.
        long long s = static_cast<long long>(cross) * 10000 + main;
        // The strict comparison lets the element met first in tree order win a tie.
        if (s < score) {
            score = static_cast<int>(std::min<long long>(s, INT_MAX - 1));
            best = c;
        }
    }

    void run(Element* parent) {
        for (size_t k = 0; k < parent->child_count(); ++k) {
            Element* c = parent->child(k);
            FocusCheck check = can_focus_element(c);
            // Skipping here leaves out the whole subtree, so descendants of the starting element
            // are not candidates.
            if (c == exclude || check == FocusCheck::None) continue;
            if (check == FocusCheck::Focusable) score_of(c);
            // The walk goes on below focusable elements as well, so nested ones compete with their
            // containers.
            run(c);
        }
    }
};

}  // namespace

Element* find_nearest_in_direction(Element* root, Element* from, NavDirection dir) {
    if (!root || !from) return nullptr;
    Search s{dir, box_of(from), from};
    s.run(root);
    return s.best;
}

// Resolves the direction's nav property to an element, or null when focus should stay. A keyword
// other than none searches by geometry, the strings "horizontal" and "vertical" permit the search
// along that axis only, and "#name" jumps to the element with that id.
Element* navigation_target(Element* from, NavDirection dir) {
    static constexpr PropertyId kProps[] = {PropertyId::NavUp, PropertyId::NavDown, PropertyId::NavLeft,
                                            PropertyId::NavRight};
    // The direction's enum value is the index, so the table must list its properties in the order
    // of the NavDirection enumerators.
    PropertyId id = kProps[static_cast<int>(dir)];
    const Property& p = from->computed(id);
    bool horizontal = dir == NavDirection::Left || dir == NavDirection::Right;
    Element* root = from->owner_document();
    if (!root) return nullptr;
    if (p.unit == Unit::Keyword) {
        if (p.is_keyword(id, "none")) return nullptr;
        return find_nearest_in_direction(root, from, dir);
    }
    if (p.unit != Unit::String) return nullptr;
    if (p.text == "horizontal") return horizontal ? find_nearest_in_direction(root, from, dir) : nullptr;
    if (p.text == "vertical") return horizontal ? nullptr : find_nearest_in_direction(root, from, dir);
    if (p.text.size() > 1 && p.text[0] == '#') {
        Element* target = root->get_element_by_id(std::string_view(p.text).substr(1));
        // An unknown id gives a null target, which can_focus_element reports as None, so a wrong
        // id leads nowhere instead of falling back to a search.
        return can_focus_element(target) == FocusCheck::Focusable ? target : nullptr;
    }
    return nullptr;
}

}  // namespace qrml
