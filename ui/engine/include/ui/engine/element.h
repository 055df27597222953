// Nodes of a document: elements and text nodes, with attributes, classes, properties and laid-out boxes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/engine/event.h"
#include "ui/engine/style.h"
#include "ui/engine/types.h"

namespace qrml {

class Document;
struct ElementInternals;

enum class BoxArea { Margin, Border, Padding, Content };

struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    bool operator==(const Edges&) const = default;
};

class Element {
public:
    explicit Element(std::string tag);
    // For instancers whose element builds content of its own: it knows its document before it joins the tree.
    Element(Document& document, std::string tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::string& tag() const { return tag_; }
    bool is_text() const { return text_node_; }

    const std::string& id() const;
    void set_id(std::string id);

    bool has_class(std::string_view name) const;
    void set_class(std::string_view name, bool on);
    void set_class_names(std::string_view names);
    std::string class_names() const;

    bool has_attribute(std::string_view name) const;
    const std::string* attribute(std::string_view name) const;
    void set_attribute(const std::string& name, std::string value);
    void remove_attribute(std::string_view name);
    // A boolean attribute is present (with an empty value) or absent.
    void set_boolean_attribute(const std::string& name, bool on);
    const std::map<std::string, std::string, std::less<>>& attributes() const;

    Element* parent() const;
    Document* owner_document() const;
    size_t child_count() const;
    Element* child(size_t index) const;
    // Takes the node (and its subtree) from wherever it came from; it now belongs to this element's document.
    Element* append_child(std::unique_ptr<Element> child);
    Element* insert_before(std::unique_ptr<Element> child, Element* before);
    std::unique_ptr<Element> remove_child(Element* child);
    Element* get_element_by_id(std::string_view id);
    // Replaces the children with the parsed markup; false (children kept) when it is malformed.
    bool set_inner_rml(std::string_view rml);
    std::string inner_text() const;

    // Text nodes only.
    const std::string& text() const;
    void set_text(std::string text);

    // Local values (the style attribute and code) win over every rule.
    void set_property(PropertyId id, const Property& value);
    bool set_property(std::string_view name, std::string_view value);
    void remove_property(PropertyId id);
    const Property* local_property(PropertyId id) const;
    // Computed value after cascade and inheritance; lengths in dp and em are already in pixels.
    const Property& computed(PropertyId id) const;

    void set_pseudo_class(PseudoClass pseudo, bool on);
    bool has_pseudo_class(PseudoClass pseudo) const;

    // Laid-out geometry, valid after the document's update (or layout_now).
    Vec2 absolute_offset(BoxArea area = BoxArea::Border) const;
    Vec2 border_box_size() const;
    Edges margin() const;
    Edges border() const;
    Edges padding() const;
    Vec2 content_size() const;
    // Padding box without a vertical scrollbar, relative to the border box.
    Rect client_box() const;
    bool is_visible() const;

    float scroll_top() const;
    void set_scroll_top(float top);
    float scroll_height() const;
    // Scrolls every scrolling ancestor, nearest first, by the least amount that shows the border box (instant); a
    // box taller than an ancestor's view gets its top edge at the view's top.
    void scroll_into_view_nearest();
    // Brings styles and layout of the owning document up to date.
    void layout_now();

    // Event attributes ("on..."), kept for listener instancers.
    std::vector<std::pair<std::string, std::string>> event_attributes() const;

    // Listeners per type and phase (capture, or target and bubble). The element does not own them.
    void add_event_listener(const std::string& type, EventListener* listener, bool in_capture_phase = false);
    void remove_event_listener(const std::string& type, EventListener* listener, bool in_capture_phase = false);
    // Sends an event through capture, target and bubble phases, then runs the default action unless a listener
    // stopped it. Returns false when propagation was stopped.
    bool dispatch_event(const std::string& type, Dictionary parameters = {}, bool interruptible = true);

    // Focus within the owning context. `visible` sets :focus-visible (keys and controllers, not the mouse) and
    // scrolls the element into view.
    bool focus(bool visible = false);
    void blur();
    // Sends "click" as if pressed and released by the primary button.
    void click();

    // The engine's response to an event that reached the end of its dispatch; controls extend it.
    virtual void process_default_action(Event& event);
    // Told after a child joined this element (markup being read, code, or a move).
    virtual void on_child_add(Element* child);
    // Told after an attribute changed through set_attribute or remove_attribute.
    virtual void on_attribute_change(const std::string& name);
    // Line of the markup the element was read from (0 when built by code).
    int source_line() const;

    ElementInternals& internals() { return *in_; }
    const ElementInternals& internals() const { return *in_; }

protected:
    void mark_dirty(bool style, bool layout);

private:
    std::string tag_;
    bool text_node_;
    std::unique_ptr<ElementInternals> in_;
};

// A reference that reads null once its element is freed.
class ElementRef {
public:
    ElementRef() = default;
    ElementRef(Element* e);
    Element* get() const { return life_.expired() ? nullptr : e_; }

private:
    Element* e_ = nullptr;
    std::weak_ptr<char> life_;
};

// A free-standing text node.
std::unique_ptr<Element> make_text_node(std::string text);

}  // namespace qrml
