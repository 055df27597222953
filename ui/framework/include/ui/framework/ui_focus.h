// Where keyboard and controller focus goes: the tab-order search and the geometric navigation that lets focus
// leave one scroll container and enter another.
#pragma once

#include <climits>

#include "ui/engine/element.h"
#include "ui/engine/event.h"

namespace VanticRml {

// 0 focusable; 1 not itself, its descendants may be; 2 neither it nor any descendant.
enum class FocusCheck { Focusable = 0, DescendantsOnly = 1, None = 2 };

FocusCheck CanFocusElement(qrml::Element* e);
qrml::Element* SearchFocusSubtree(qrml::Element* e, bool forward);
// The next or previous focusable element after `current` in tab order, wrapping over the document.
qrml::Element* FindNextTabElement(qrml::Element* current, bool forward);
// The first element from `start` on with "autofocus", else the first focusable one after it; null for none.
qrml::Element* find_autofocus_element(qrml::Element* start);

}  // namespace VanticRml

namespace qvc::ui {

enum class Dir { Up = 0, Down = 1, Left = 2, Right = 3 };

struct Box {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct Result {
    qrml::Element* best = nullptr;
    int score = INT_MAX;
};

Box box_of(qrml::Element* e);
qrml::Element* nearest_scroll_container(qrml::Element* e);
void search(Result& result, qrml::Element* parent, Dir dir, const Box& box, qrml::Element* exclude,
            bool skip_scroll_containers);
// Moves focus for an arrow key's key-down across scroll containers; true (propagation stopped) when it did.
bool navigate_across_scroll_containers(qrml::Event& event);

}  // namespace qvc::ui
