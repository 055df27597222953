// The mod configuration screen: one row per option of a mod's schema (slider, text field or radio choices), a
// description area following the row under the pointer or the keyboard focus, and "Back" to the settings menu.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/ui_context.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui/framework/ui_widgets.h"

namespace vanticui {

class ConfigOptionElement : public Element {
public:
    explicit ConfigOptionElement(Element* parent);
    ~ConfigOptionElement() override;

    void set_option_id(std::string_view id) { option_id = id; }
    void set_name(std::string_view name);
    void set_description(std::string_view description) { option_description = description; }
    const std::string& get_option_id() const { return option_id; }
    const std::string& get_description() const { return option_description; }
    void set_hover_callback(std::function<void(ConfigOptionElement*, bool)> callback) {
        hover_callback = std::move(callback);
    }
    void set_focus_callback(std::function<void(const std::string&, bool)> callback) {
        focus_callback = std::move(callback);
    }

    // Navigation settings of a row belong to its control.
    void set_nav_auto(NavDirection dir) override { get_focus_element()->set_nav_auto(dir); }
    void set_nav_none(NavDirection dir) override { get_focus_element()->set_nav_none(dir); }
    void set_nav(NavDirection dir, Element* element) override { get_focus_element()->set_nav(dir, element); }
    void set_nav_manual(NavDirection dir, const std::string& target) override {
        get_focus_element()->set_nav_manual(dir, target);
    }
    void process_event(const Event& e) override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }
    virtual Element* get_focus_element() { return this; }

protected:
    void report_focus(bool focused);

    // The pointer over the row's name or control counts as over the row: the engine's hover events bubble up
    // from them to this listener.
    class HoverListener : public qrml::EventListener {
    public:
        explicit HoverListener(ConfigOptionElement* row) : row(row) {}
        void process_event(qrml::Event& event) override;

    private:
        ConfigOptionElement* row;
    };
    HoverListener hover_listener{this};

    Label* name_label = nullptr;
    std::string option_id;
    std::string option_name;
    std::string option_description;
    std::function<void(ConfigOptionElement*, bool)> hover_callback;
    std::function<void(const std::string&, bool)> focus_callback;
};

class ConfigOptionSlider : public ConfigOptionElement {
public:
    ConfigOptionSlider(Element* parent, double value, double min, double max, double step, bool percent,
                       std::function<void(const std::string&, double)> callback);
    void slider_value_changed(double value);
    Slider* slider() const { return focus_element; }
    Element* get_focus_element() override { return focus_element; }
    std::string_view get_type_name() override { return "ConfigOptionSlider"; }

private:
    Slider* focus_element = nullptr;
    std::function<void(const std::string&, double)> change_callback;
};

class ConfigOptionTextInput : public ConfigOptionElement {
public:
    ConfigOptionTextInput(Element* parent, std::string_view text,
                          std::function<void(const std::string&, const std::string&)> callback);
    void text_changed(const std::string& text);
    TextInput* text_input() const { return focus_element; }
    Element* get_focus_element() override { return focus_element; }
    std::string_view get_type_name() override { return "ConfigOptionTextInput"; }

private:
    TextInput* focus_element = nullptr;
    std::function<void(const std::string&, const std::string&)> change_callback;
};

class ConfigOptionRadio : public ConfigOptionElement {
public:
    ConfigOptionRadio(Element* parent, uint32_t index, const std::vector<std::string>& choices,
                      std::function<void(const std::string&, uint32_t)> callback);
    void index_changed(uint32_t index);
    Radio* radio() const { return focus_element; }
    Element* get_focus_element() override { return focus_element; }
    std::string_view get_type_name() override { return "ConfigOptionRadio"; }

private:
    Radio* focus_element = nullptr;
    std::function<void(const std::string&, uint32_t)> change_callback;
};

class ConfigSubMenu : public Element {
public:
    explicit ConfigSubMenu(Element* parent);
    void enter(std::string_view title);
    void clear_options();
    void add_slider_option(std::string_view id, std::string_view name, std::string_view description, double value,
                           double min, double max, double step, bool percent,
                           std::function<void(const std::string&, double)> callback);
    void add_text_option(std::string_view id, std::string_view name, std::string_view description,
                         std::string_view text, std::function<void(const std::string&, const std::string&)> callback);
    void add_radio_option(std::string_view id, std::string_view name, std::string_view description, uint32_t index,
                          const std::vector<std::string>& choices,
                          std::function<void(const std::string&, uint32_t)> callback);
    void add_option(ConfigOptionElement* row, std::string_view id, std::string_view name, std::string_view description);
    void set_description_option_element(ConfigOptionElement* row, bool active);
    static void back_button_pressed();
    std::string_view get_type_name() override { return "ConfigSubMenu"; }

    Button* back_button = nullptr;
    Label* title_label = nullptr;
    Label* description_label = nullptr;
    std::vector<ConfigOptionElement*> option_elements;
    ConfigOptionElement* description_option_element = nullptr;

private:
    Element* header_container = nullptr;
    Element* body_container = nullptr;
    Element* option_container = nullptr;
    ScrollContainer* option_scroll_container = nullptr;
};

// The sub-menu's own context, or null before the mod menu made it.
ContextId get_config_sub_menu_context_id();
// Back while the sub-menu is shown: its Back button's action; false when it is not shown.
bool press_config_sub_menu_back();
// Loads the sub-menu's document into a new context and builds the screen in its "config_sub_menu" element; null,
// with one message, when the document has no such element. Called with no context open on the thread.
ConfigSubMenu* build_config_sub_menu(const std::filesystem::path& document);

}  // namespace vanticui
