// The widgets that hold a value: slider with its value label, radio group of options and on/off toggle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/framework/ui_widgets.h"

namespace vanticui {

// The numbers are part of the interface mods use, since vanticui_create_slider casts its third
// argument straight to this type. Keep the existing values when adding a kind.
enum class SliderType : uint32_t { Double = 0, Percent = 1, Integer = 2 };

// The widget is put together from a label and three Clickable parts, and reports changes to any
// number of value listeners but to one focus listener.
class Slider : public Element {
public:
    Slider(Element* parent, SliderType type);
    void set_value(double v);
    double get_value() const { return value; }
    // Stores the bound and nothing more: the held value is not clamped or redrawn here. Set the
    // bounds and the step before calling set_value, as vanticui_create_slider does.
    void set_min_value(double v) { min_value = v; }
    void set_max_value(double v) { max_value = v; }
    void set_step_value(double v) { step_value = v; }
    double get_min_value() const { return min_value; }
    double get_max_value() const { return max_value; }
    double get_step_value() const { return step_value; }
    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    void process_event(const Event& e) override;
    ElementValue get_element_value() override { return value; }
    void set_input_value(const ElementValue& v) override;
    std::string_view get_type_name() override { return "Slider"; }

    Label* get_label() const { return value_label; }
    Clickable* get_bar() const { return bar; }
    Clickable* get_handle() const { return handle; }

private:
    void update_value(double v, bool forced, bool callbacks);
    void set_value_from_pointer(float x);

    SliderType type;
    // Plain pointers that are null until assigned. The class declares no destructor, so it does
    // not release them itself.
    Label* value_label = nullptr;
    Clickable* bar = nullptr;
    Clickable* line = nullptr;
    Clickable* handle = nullptr;
    // These defaults put the value in the middle of a 0 to 100 range. vanticui_create_slider
    // overwrites all four numbers, so they matter to sliders built directly in C++.
    double value = 50.0;
    double min_value = 0.0;
    double max_value = 100.0;
    double step_value = 0.0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

// One choice inside a Radio. It is given its own number at construction and is told from outside,
// through set_selected_state, whether to appear selected.
class RadioOption : public Element {
public:
    RadioOption(Element* parent, std::string_view text, uint32_t index);
    void set_pressed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void set_selected_state(bool selected);
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "LabelRadioOption"; }

private:
    Style hover_style;
    Style checked_style;
    Style focus_style;
    std::function<void(uint32_t)> pressed_callback;
    std::function<void(bool)> focus_callback;
    uint32_t index;
};

// A group that is a Container itself and keeps pointers to its options. Mods receive the id of the
// group alone from vanticui_create_labelradio, so value and navigation calls on the options go
// through this class.
class Radio : public Container {
public:
    explicit Radio(Element* parent);
    void add_option(std::string_view text);
    // An index without an option is ignored.
    void set_index(uint32_t index);
    // Leaves no option selected, so that a press on any option, the first included, changes the index.
    void clear_selection();
    uint32_t get_index() const { return index; }
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    // Refers to the radio's own vector, so do not hold iterators into it across add_option.
    const std::vector<RadioOption*>& get_options() const { return options; }

    // The four navigation setters are virtual so that a call made on the radio as a plain Element,
    // as the vanticui_set_nav exports do, still reaches the options that nav_targets picks.
    void set_nav_auto(NavDirection dir) override;
    void set_nav_none(NavDirection dir) override;
    void set_nav(NavDirection dir, Element* element) override;
    void set_nav_manual(NavDirection dir, const std::string& target) override;
    void process_event(const Event& e) override;
    ElementValue get_element_value() override { return index; }
    void set_input_value(const ElementValue& v) override;
    std::string_view get_type_name() override { return "LabelRadio"; }

private:
    void select(uint32_t option);
    // The options a navigation direction of the radio also applies to.
    std::vector<RadioOption*> nav_targets(NavDirection dir) const;

    std::vector<RadioOption*> options;
    // The initial 0 is also the number of the first option, so check get_options() to tell whether
    // the group has any option at all.
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
    bool pending_focus = false;
};

// Unlike Slider and Radio, this class does not override get_element_value or set_input_value, so
// its state is read and changed in C++ through is_checked and set_checked.
class Toggle : public Element {
public:
    explicit Toggle(Element* parent);
    void set_checked(bool checked);
    bool is_checked() const { return checked; }
    void add_checked_callback(std::function<void(bool)> callback);
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "Toggle"; }

    Element* get_knob() const { return knob; }
    float get_knob_position() const { return knob_position; }

private:
    void animation_step();

    Element* knob = nullptr;
    float knob_position = 4.0f;
    int64_t last_animation_ns = 0;
    std::vector<std::function<void(bool)>> checked_callbacks;
    Style checked_style, hover_style, focus_style, checked_hover_style, checked_focus_style, disabled_style,
        checked_disabled_style;
    // The knob is an element of its own, so its looks are kept apart from those of the toggle
    // around it.
    Style knob_checked_style, knob_disabled_style, knob_checked_disabled_style;
    bool checked = false;
};

}  // namespace vanticui
