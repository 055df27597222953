/*
 * Pairs each UI element with one engine node and keeps the two in step. Normal construction
 * creates the node, hangs it in the parent's node and adds listeners; destruction takes the node
 * out and destroys the child elements by resource id. Properties set on an element are recorded as
 * its own style and written to the node, and added styles are laid over them while their named
 * states are all active. Events end in handle_event, which queues the registered callbacks and
 * then runs process_event. Creating, destroying and queueing go through the current context.
 */
#include "ui/core/ui_element.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "context_internal.h"
#include "ui/core/ui_callbacks.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"

namespace vanticui {

Element::Element(Element* parent, uint32_t events, std::string tag, bool text)
    : events_enabled(events), can_set_text(text) {
    Context& ctx = current_context();
    // A text element's next text replaces its node's content, which would leave the child's node dangling.
    if (parent != nullptr && parent->can_set_text) mod_fatal_error("attempted to create a child of a text element");
    // An instancer's element made outside a read belongs to the document it was made for, not always the context's.
    qrml::Document* document = parent != nullptr ? parent->base->owner_document() : ctx.document;
    if (document == nullptr) document = ctx.document;
    assert(document != nullptr);
    base_owning = document->create_element(tag);
    base = base_owning.get();
    if (parent != nullptr) {
        // Ownership moves into the parent's node and base stays as a plain pointer. The emptied
        // base_owning later tells the destructor that the node has to be taken out of the tree.
        base = parent->base->append_child(std::move(base_owning));
        parent->add_child(this);
    }
    set_display(Display::Block);
    // With border-box, padding and border count inside the width: 100 wide with 10 of padding on
    // each side leaves 80 for content.
    set_property(qrml::PropertyId::BoxSizing, qrml::Property::keyword(qrml::PropertyId::BoxSizing, "border-box"));
    register_event_listeners(events);
}

// A shim wraps a node that already exists: it creates nothing, adds no listeners, and its
// destructor leaves the node and the child elements alive.
Element::Element(qrml::Element* node) : base(node), shim(true) {}

Element::~Element() {
    // Back pointers are cut first, so a child destroyed below does not call forget_child on this
    // half-destroyed element.
    for (Element* child : children) child->parent_element = nullptr;
    if (!shim) {
        if (!children.empty()) {
            ContextId ctx = get_current_context();
            // The list is moved out before the loop, so nothing that runs during a child's
            // destruction can change the vector being walked.
            std::vector<Element*> list = std::move(children);
            children.clear();
            for (Element* child : list) ctx.destroy_resource(child->get_resource_id());
        }
        // An empty base_owning means the tree holds the node. A node with a parent is removed from
        // it; a parentless one is unloaded if it is a document still attached to an engine
        // context.
        if (!base_owning && base != nullptr) {
            if (qrml::Element* parent = base->parent()) {
                parent->remove_child(base);
            } else if (auto* doc = dynamic_cast<qrml::Document*>(base); doc && doc->context()) {
                doc->context()->unload_document(doc);
            }
        }
    }
    if (parent_element != nullptr) parent_element->forget_child(this);
    if (loose) {
        if (Context* ctx = opened_context()) std::erase(ctx->loose_elements, this);
    }
}

void Element::register_event_listeners(uint32_t events) {
    struct Binding {
        EventType type;
        const char* name;
    };
    // One event type may need several engine events, so Focus attaches both "focus" and "blur".
    // Enable has no row because propagate_disabled raises it directly.
    static constexpr Binding kBindings[] = {
        {EventType::Click, "click"},         {EventType::MouseButton, "mousedown"},
        {EventType::MouseButton, "mouseup"}, {EventType::Focus, "focus"},
        {EventType::Focus, "blur"},          {EventType::Hover, "mouseover"},
        {EventType::Hover, "mouseout"},      {EventType::Drag, "drag"},
        {EventType::Drag, "dragstart"},      {EventType::Drag, "dragend"},
        {EventType::Text, "change"},         {EventType::Navigate, "keydown"},
    };
    for (const Binding& b : kBindings) {
        if (events & event_bit(b.type)) base->add_event_listener(b.name, &listener, false);
    }
}

void Element::set_property(qrml::PropertyId pid, const qrml::Property& property) {
    base->set_property(pid, property);
    // The recorded copy is what apply_styles writes back when an added style no longer overrides
    // the property.
    Style::set_property(pid, property);
}

void Element::process_event(const Event&) {}

void Element::add_child(Element* child) {
    if (can_set_text) return;
    children.push_back(child);
    child->parent_element = this;
    // A shim does not destroy its children, so they are also listed with the context.
    if (shim) get_current_context().add_loose_element(child);
}

void Element::forget_child(Element* child) { std::erase(children, child); }

bool Element::remove_child(ResourceId child) {
    ContextId ctx = get_current_context();
    auto it = std::find_if(children.begin(), children.end(), [&](Element* c) { return c->get_resource_id() == child; });
    if (it == children.end()) return false;
    Element* found = *it;
    children.erase(it);
    // The link is cut before destruction because the destructor would otherwise call back into
    // this element's child list.
    found->parent_element = nullptr;
    ctx.destroy_resource(found->get_resource_id());
    return true;
}

void Element::clear_children() {
    if (children.empty()) return;
    ContextId ctx = get_current_context();
    std::vector<Element*> list = std::move(children);
    children.clear();
    // Every child is unlinked before the first is destroyed, so no destructor in the second loop
    // reaches back to this element.
    for (Element* child : list) child->parent_element = nullptr;
    for (Element* child : list) ctx.destroy_resource(child->get_resource_id());
}

void Element::add_style(Style* style, std::string_view state) { add_style(style, {state}); }

void Element::add_style(Style* style, std::initializer_list<std::string_view> states) {
    size_t index = styles.size();
    // Counts the states still missing; the style applies at zero. With "hover" active, a style for
    // "hover" and "focus" starts at 1 and reaches 0 when "focus" is enabled. The pointer is stored
    // as given, so the style must outlive its use here, and nothing is written to the node until
    // apply_styles next runs.
    uint32_t counter = 0;
    for (std::string_view name : states) {
        style_name_index_map.emplace(std::string(name), index);
        if (!style_active_set.contains(name)) ++counter;
    }
    styles.push_back(style);
    styles_counter.push_back(counter);
}

void Element::set_style_enabled(std::string_view state, bool on) {
    auto it = style_active_set.find(state);
    // Setting a state to what it already is must stop here, or the counters below would be moved
    // twice for one change.
    if ((it != style_active_set.end()) == on) return;
    if (on) {
        style_active_set.emplace(state);
    } else {
        style_active_set.erase(it);
    }
    auto [first, last] = style_name_index_map.equal_range(state);
    for (auto entry = first; entry != last; ++entry) {
        if (on) {
            --styles_counter[entry->second];
        } else {
            ++styles_counter[entry->second];
        }
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view state) const { return style_active_set.contains(state); }

void Element::apply_style(const Style& style) {
    for (const auto& [pid, property] : style.properties()) {
        const qrml::Property* local = base->local_property(pid);
        // Writes straight to the node, since Element::set_property would record a temporary style
        // value as the element's own. Equal values are skipped to spare the engine a needless
        // change.
        if (local == nullptr || !(*local == property)) base->set_property(pid, property);
    }
}

void Element::apply_styles() {
    // Own properties go first and active styles follow in the order they were added, so the latest
    // added style wins where two set the same property.
    apply_style(*this);
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles_counter[i] == 0) apply_style(*styles[i]);
    }
}

void Element::propagate_disabled(bool from_parent) {
    disabled_from_parent = from_parent;
    bool disabled = from_parent || !enabled;
    // Stops when the effective state is unchanged, which also spares the subtree. Enabling an
    // element whose parent is still disabled therefore changes no attribute and raises no event.
    if (disabled == disabled_attribute) return;
    disabled_attribute = disabled;
    base->set_boolean_attribute("disabled", disabled);
    if (events_enabled & event_bit(EventType::Enable)) handle_event(Event::enable(!disabled));
    for (Element* child : children) child->propagate_disabled(disabled);
}

void Element::set_enabled(bool e) {
    enabled = e;
    propagate_disabled(disabled_from_parent);
}

bool Element::is_enabled() const { return enabled && !disabled_from_parent; }

void Element::set_text(std::string_view text) {
    // Ignored on elements not made as text elements. The text is escaped now, but the node changes
    // only when the context handles the queue.
    if (can_set_text) get_current_context().queue_set_text(this, escape_rml(text));
}

void Element::set_id(const std::string& new_id) {
    id = new_id;
    base->set_id(new_id);
}

void Element::set_attribute(const std::string& name, const std::string& value) { base->set_attribute(name, value); }
void Element::set_src(std::string_view src) { base->set_attribute("src", std::string(src)); }

std::string Element::get_input_text() {
    const std::string* value = base->attribute("value");
    return value ? *value : std::string();
}

void Element::set_input_text(std::string_view text) { base->set_attribute("value", std::string(text)); }

uint32_t Element::get_input_value_u32() {
    ElementValue v = get_element_value();
    if (auto* u = std::get_if<uint32_t>(&v)) return *u;
    // Going through int64_t gives negative input a defined result: -1.0 becomes 4294967295, where
    // a direct cast to uint32_t would be undefined. Fractions are cut, so 3.9 gives 3.
    if (auto* f = std::get_if<float>(&v)) return static_cast<uint32_t>(static_cast<int64_t>(*f));
    if (auto* d = std::get_if<double>(&v)) return static_cast<uint32_t>(static_cast<int64_t>(*d));
    return 0;
}

float Element::get_input_value_float() {
    ElementValue v = get_element_value();
    // A float holds whole numbers exactly only up to 16777216, so 16777217 comes back as 16777216;
    // the double getter keeps it.
    if (auto* u = std::get_if<uint32_t>(&v)) return static_cast<float>(*u);
    if (auto* f = std::get_if<float>(&v)) return *f;
    if (auto* d = std::get_if<double>(&v)) return static_cast<float>(*d);
    return 0.0f;
}

double Element::get_input_value_double() {
    ElementValue v = get_element_value();
    if (auto* u = std::get_if<uint32_t>(&v)) return *u;
    if (auto* f = std::get_if<float>(&v)) return *f;
    if (auto* d = std::get_if<double>(&v)) return *d;
    return 0.0;
}

// Makes the element reachable by tab order, by focus and by arrow navigation; each is a separate
// property.
void Element::enable_focus() {
    set_tab_index(TabIndex::Auto);
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_nav_auto(NavDirection::Left);
    set_nav_auto(NavDirection::Right);
}

void Element::focus() { base->focus(false); }
void Element::blur() { base->blur(); }
float Element::get_absolute_left() { return base->absolute_offset(qrml::BoxArea::Border).x; }
float Element::get_absolute_top() { return base->absolute_offset(qrml::BoxArea::Border).y; }
float Element::get_client_left() { return base->client_box().x; }
float Element::get_client_top() { return base->client_box().y; }
float Element::get_client_width() { return base->client_box().w; }
float Element::get_client_height() { return base->client_box().h; }

void Element::queue_update() { get_current_context().queue_element_update(resource_id); }

void Element::register_callback(ContextId context, uint32_t callback, uint32_t userdata) {
    callbacks.push_back({context.slot_id, callback, userdata});
}

void Element::handle_event(const Event& event) {
    // Callbacks are only queued here, while process_event runs at once, so the element reacts
    // before any callback that waits for the queue to be drained.
    for (const UICallback& cb : callbacks) queue_ui_callback(resource_id, event, cb);
    process_event(event);
}

}  // namespace vanticui
