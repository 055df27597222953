// Form controls and the tab set: elements the engine makes for <input> and <tabset>.
#pragma once

#include <memory>
#include <string>

#include "ui/engine/element.h"

namespace qrml {

class Document;

// <input> of type text, password, range, checkbox or radio. The "value" attribute is kept current and every
// edit sends "change" with "value". A range shows its value through two children the sheet styles:
// "sliderfill" (from the left edge to the value) and "sliderbar" (the handle, its left edge at the value).
class ElementInput : public Element {
public:
    explicit ElementInput(Document& document);

    std::string type() const;
    std::string value() const;
    // Byte offset of the caret in the value, always on a code point boundary.
    size_t caret() const { return caret_; }
    void set_caret(size_t offset);

    void process_default_action(Event& event) override;
    void on_attribute_change(const std::string& name) override;

private:
    void text_key(Event& event, int key, bool ctrl);
    void insert_text(std::string_view text);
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
