// An element: a style bound to one engine node, with children, state styles, disabled propagation and the
// translation of the engine's events into UI events.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/core/ui_style.h"
#include "ui/engine/element.h"
#include "ui/engine/event.h"

namespace vanticui {

using ElementValue = std::variant<uint32_t, float, double, std::monostate>;

class Element : public Style {
public:
    Element(Element* parent, uint32_t events_enabled = 0, std::string tag = "div", bool can_set_text = false);
    // Drives an existing node without owning it or its children.
    explicit Element(qrml::Element* node);
    ~Element() override;

    void set_property(qrml::PropertyId id, const qrml::Property& property) override;
    bool is_element() override { return true; }
    // The engine's listener entry: translates the node's events into UI events.
    void ProcessEvent(qrml::Event& event);
    virtual void process_event(const Event& event);
    virtual ElementValue get_element_value() { return std::monostate{}; }
    virtual void set_input_value(const ElementValue&) {}
    virtual std::string_view get_type_name() { return "Element"; }

    void add_child(Element* child);
    bool remove_child(ResourceId child);
    void clear_children();
    void add_style(Style* style, std::string_view state);
    void add_style(Style* style, std::initializer_list<std::string_view> states);
    void set_style_enabled(std::string_view state, bool enabled);
    bool is_style_enabled(std::string_view state) const;
    void apply_styles();
    void set_enabled(bool enabled);
    bool is_enabled() const;
    void set_text(std::string_view text);
    void set_id(const std::string& id);
    const std::string& get_id() const { return id; }
    void set_attribute(const std::string& name, const std::string& value);
    void set_src(std::string_view src);
    std::string get_input_text();
    void set_input_text(std::string_view text);
    uint32_t get_input_value_u32();
    float get_input_value_float();
    double get_input_value_double();
    void enable_focus();
    void focus();
    void blur();
    float get_absolute_left();
    float get_absolute_top();
    float get_client_left();
    float get_client_top();
    float get_client_width();
    float get_client_height();
    void queue_update();
    void register_callback(ContextId context, uint32_t callback, uint32_t userdata);
    void handle_event(const Event& event);

    qrml::Element* get_node() const { return base; }
    const std::vector<Element*>& get_children() const { return children; }
    bool can_hold_text() const { return can_set_text; }

private:
    friend class ContextId;
    friend struct Context;
    friend ContextId create_context();
    friend ContextId create_context(const std::filesystem::path& path);
    // The engine's listener interface names its entry like the element's own handler, so a member listens.
    struct NodeListener final : qrml::EventListener {
        Element* owner;
        explicit NodeListener(Element* e) : owner(e) {}
        void process_event(qrml::Event& event) override { owner->ProcessEvent(event); }
    };

    void register_event_listeners(uint32_t events);
    void apply_style(const Style& style);
    void propagate_disabled(bool disabled);
    void translate_event(qrml::Event& event);
    void forget_child(Element* child);

    qrml::Element* base = nullptr;
    std::unique_ptr<qrml::Element> base_owning;
    uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<uint32_t> styles_counter;
    std::set<std::string, std::less<>> style_active_set;
    std::multimap<std::string, size_t, std::less<>> style_name_index_map;
    std::vector<UICallback> callbacks;
    std::vector<Element*> children;
    std::string id;
    bool shim = false;
    bool enabled = true;
    bool disabled_attribute = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    // Lets a child that goes first (for instance with its context) leave the parent's list, and a loose
    // element leave its context's list, so that each element is destroyed exactly once.
    Element* parent_element = nullptr;
    bool loose = false;
    NodeListener listener{this};
};

std::string escape_rml(std::string_view text);
uint32_t convert_rml_mouse_button(int64_t index);

}  // namespace vanticui
