// Focus searches: tab order over a document and geometric navigation by direction.
#pragma once

#include "ui/engine/element.h"

namespace qrml {

// 0: the element can take focus; 1: it cannot, its descendants may; 2: neither it nor any descendant can.
enum class FocusCheck { Focusable = 0, DescendantsOnly = 1, None = 2 };
// Focusable when displayed and visible by its own style, "focus" is not none and "tab-index" is auto.
FocusCheck can_focus_element(const Element* e);

// First focusable element of a subtree, searching children in order (forward) or in reverse.
Element* search_focus_subtree(Element* e, bool forward);
// Next or previous focusable element after `current` in document order, wrapping over the document.
Element* find_next_tab_element(Element* current, bool forward);
// The first element with the "autofocus" attribute in tab order from `start`; the first focusable element
// after `start` when none has it; null when nothing is focusable.
Element* find_autofocus_element(Element* start);

enum class NavDirection { Up = 0, Down = 1, Left = 2, Right = 3 };
// Focusable element nearest to `from` in a direction within `root` (lowest cross gap, then main gap, first in
// document order on a tie); null when there is none.
Element* find_nearest_in_direction(Element* root, Element* from, NavDirection dir);
// Where the element's nav-up/-right/-down/-left sends focus: none, auto, horizontal or vertical (auto on that
// axis only), or "#id". Null when it sends it nowhere.
Element* navigation_target(Element* from, NavDirection dir);

}  // namespace qrml
