// Form controls and the tab set: elements the engine makes for <input> and <tabset>.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/engine/element.h"

namespace qrml {

class Document;

// <input> of type text, password, range, checkbox or radio. The "value" attribute is kept current and every
// edit sends "change" with "value". A range shows its value through two children the sheet styles:
// "sliderfill" (from the left edge to the value) and "sliderbar" (the handle, its left edge at the value).
// A focused text field shows a 1-pixel caret in its text colour and a filled box behind the selected text; Shift
// with Left, Right, Home or End, Ctrl+A and a drag of the pointer select, and typing replaces the selection.
class ElementInput : public Element {
public:
    explicit ElementInput(Document& document);

    std::string type() const;
    std::string value() const;
    // Byte offset of the caret in the value, always on a code point boundary.
    size_t caret() const { return caret_; }
    // Moves the caret and selects nothing.
    void set_caret(size_t offset);
    // Selects from `anchor` to `caret`, the caret at the end that keys and the pointer move.
    void set_selection(size_t anchor, size_t caret);
    // Byte offsets of the selected text, begin <= end; equal when nothing is selected.
    size_t selection_begin() const { return std::min(anchor_, caret_); }
    size_t selection_end() const { return std::max(anchor_, caret_); }

    // Where the caret and the selection are drawn, relative to the border box; valid after layout.
    Rect caret_box() const;
    std::vector<Rect> selection_boxes() const;
    // Byte offset of the value at the glyph edge nearest to a point in context pixels.
    size_t offset_at(Vec2 point) const;

    void process_default_action(Event& event) override;
    void on_attribute_change(const std::string& name) override;

private:
    void text_key(Event& event, int key, bool ctrl, bool shift);
    void move_caret(size_t offset, bool extend);
    bool erase_selection(std::string& value);
    void insert_text(std::string_view text);
    void text_pointer(Event& event);
    void caret_changed();
    size_t display_offset(size_t value_offset) const;
    float pen_x(size_t glyph) const;
    void set_value_by_user(std::string value);
    void range_key(Event& event, int key);
    void range_pointer(int mouse_x);
    void toggle();
    void refresh_display();
    void refresh_range();
    Element* display_ = nullptr;  // text node showing the value (bullets for a password)
    Element* range_fill_ = nullptr;
    Element* range_track_ = nullptr;  // the span the bar travels; a style may inset it by half the bar
    Element* range_bar_ = nullptr;
    size_t caret_ = 0;
    size_t anchor_ = 0;  // the selection's fixed end; equal to the caret when nothing is selected
};

// <tabset> of <tab> and <panel> children, kept under children tagged "tabs" and "panels". Only the active
// panel is displayed; choosing a tab activates it and sends "tabchange" with "tab_index".
class ElementTabSet : public Element {
public:
    explicit ElementTabSet(Document& document);
    ~ElementTabSet() override;

    int active_tab() const { return active_; }
    void set_active_tab(int index);
    int tab_count() const;
    Element* tabs() const { return tabs_; }
    Element* panels() const { return panels_; }

    void on_child_add(Element* child) override;

private:
    Element* tabs_ = nullptr;
    Element* panels_ = nullptr;
    int active_ = -1;
    std::unique_ptr<EventListener> click_;
};

// Registers the instancers of the controls above on a system (its constructor does this once).
class System;
void register_control_instancers(System& system);

// Removes one code point before or after a byte offset; returns the new offset.
size_t utf8_erase_before(std::string& s, size_t offset);
void utf8_erase_after(std::string& s, size_t offset);
// Text without control characters and with malformed UTF-8 sequences dropped.
std::string sanitize_text_input(std::string_view text);

}  // namespace qrml
