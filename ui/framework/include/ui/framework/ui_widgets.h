// Ready-made elements with a fixed look: button, clickable area, containers, label, span, image and text input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/ui_element.h"

namespace vanticui {

// vanticui_create_button casts a mod's argument to this type, so the numbers must stay as they
// are.
enum class ButtonStyle : uint32_t { Primary = 0, Secondary = 1 };
// vanticui_create_label casts a mod's argument to this type, so new styles need new numbers and
// the old ones must not move.
enum class LabelStyle : uint32_t { Annotation = 0, Small = 1, Normal = 2, Large = 3 };
enum class ScrollDirection : uint32_t { Horizontal = 0, Vertical = 1 };

class Button : public Element {
public:
    Button(Element* parent, const std::string& text, ButtonStyle style);
    void add_pressed_callback(std::function<void()> callback);
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "Button"; }

private:
    ButtonStyle style;
    // The state styles are members held by value, so they live exactly as long as the button that
    // uses them.
    Style hover_style;
    Style focus_style;
    Style disabled_style;
    Style hover_disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
};

// An area that keeps separate listener lists for clicks, presses and drags. Drag listeners get a
// DragPhase besides the two floats. Slider uses this type for its bar, line and handle.
class Clickable : public Element {
public:
    Clickable(Element* parent, bool draggable = false);
    void add_clicked_callback(std::function<void(float, float)> callback);
    void add_pressed_callback(std::function<void(float, float)> callback);
    void add_dragged_callback(std::function<void(float, float, DragPhase)> callback);
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "Clickable"; }

private:
    std::vector<std::function<void(float, float)>> clicked_callbacks;
    std::vector<std::function<void(float, float)>> pressed_callbacks;
    std::vector<std::function<void(float, float, DragPhase)>> dragged_callbacks;
};

// Also the base class of Radio, so a change to its constructor or layout affects radio groups too.
class Container : public Element {
public:
    Container(Element* parent, FlexDirection direction, JustifyContent justify, uint32_t events = 0);
    std::string_view get_type_name() override { return "Container"; }
};

class ScrollContainer : public Element {
public:
    ScrollContainer(Element* parent, ScrollDirection direction);
    std::string_view get_type_name() override { return "ScrollContainer"; }
};

class Label : public Element {
public:
    Label(Element* parent, LabelStyle style);
    Label(Element* parent, const std::string& text, LabelStyle style);
    std::string_view get_type_name() override { return "Label"; }
};

class Image : public Element {
public:
    // Takes the name of an image, not its pixels. The image exports pass names of the form
    // "?/mod_api/<id>" here and can change the name later through set_src.
    Image(Element* parent, std::string_view src);
    std::string_view get_type_name() override { return "ImageView"; }
};

class Span : public Element {
public:
    explicit Span(Element* parent);
    Span(Element* parent, const std::string& text);
    std::string_view get_type_name() override { return "Span"; }
};

class TextInput : public Element {
public:
    // The flag separates the two kinds of field mods can create: vanticui_create_textinput passes
    // true and vanticui_create_passwordinput passes false.
    TextInput(Element* parent, bool text = true);
    // Stores the text and shows it, without calling the text-changed callbacks.
    void set_text(std::string_view text);
    // Refers to the stored string itself, so copy the result if it has to outlast a later change
    // of the text.
    const std::string& get_text() const { return text; }
    void add_text_changed_callback(std::function<void(const std::string&)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "TextInput"; }

private:
    std::string text;
    std::vector<std::function<void(const std::string&)>> text_changed_callbacks;
    // A single function, unlike the text-changed listeners, which collect in a vector.
    std::function<void(bool)> focus_callback;
};

}  // namespace vanticui
