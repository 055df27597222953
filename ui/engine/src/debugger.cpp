// The debugger overlay: its own document, drawn in front and invisible to the pointer.
#include "ui/engine/debugger.h"

#include <cstdio>

#include "internals.h"
#include "ui/engine/context.h"

namespace qrml {
namespace {

// Draws an overlay that outlines the hovered element and lists its box and a few computed values.
// The constructor loads a small document from memory with this sheet and looks up its outline and
// panel. Each update() takes the context's hover element, moves the outline over it and rebuilds
// the panel when the text from describe() has changed. Updates do nothing while the overlay is
// hidden, so showing it runs one at once.
constexpr const char* kSheet =
    "body { pointer-events: none; }"
    "#qrml-outline { position: absolute; border: 2px #ff00ff; }"
    "#qrml-panel { position: absolute; right: 0px; bottom: 0px; width: 280px; padding: 6px;"
    "  background-color: #000000d0; color: #ffffff; font-size: 13px; }";

// Looks a keyword up in reverse, from index to name. Strings come back as their own text, and a
// value of another unit, such as a numeric tab-index, gives "?".
std::string keyword_name(const Element& e, PropertyId id) {
    const Property& p = e.computed(id);
    if (p.unit == Unit::String) return p.text;
    for (const auto& [name, value] : property_info(id).keywords) {
        if (p.unit == Unit::Keyword && value == p.keyword_index()) return name;
    }
    return "?";
}

}  // namespace

Debugger::Debugger(Context& context) : context_(context) {
    document_ = context_.load_document_from_memory(
        std::string("<rml><head><style>") + kSheet +
            "</style></head><body><div id='qrml-outline'/><div id='qrml-panel'/></body></rml>",
        "debugger.rml");
    // After a failed load document_ stays null, which the other methods test before using it.
    if (!document_) return;
    outline_ = document_->get_element_by_id("qrml-outline");
    panel_ = document_->get_element_by_id("qrml-panel");
}

Debugger::~Debugger() {
    if (document_) context_.unload_document(document_);
}

bool Debugger::visible() const { return document_ && document_->is_shown(); }

void Debugger::set_visible(bool visible) {
    if (!document_) return;
    if (visible) {
        // Showing comes first because update() returns early while the document is hidden.
        document_->show(FocusFlag::None);
        update();
    } else {
        document_->hide();
    }
}

// Lines are separated by newlines, which update() later splits into blocks.
std::string Debugger::describe(const Element& e) {
    std::string out = "<" + e.tag() + ">";
    if (!e.id().empty()) out += " #" + e.id();
    if (!e.class_names().empty()) out += " ." + e.class_names();
    Vec2 o = e.absolute_offset();
    Vec2 s = e.border_box_size();
    char box[96];
    std::snprintf(box, sizeof box, "\nbox %.1f, %.1f  %.1f x %.1f", o.x, o.y, s.x, s.y);
    out += box;
    out += "\ndisplay " + keyword_name(e, PropertyId::Display);
    out += "\nvisibility " + keyword_name(e, PropertyId::Visibility);
    out += "\nfocus " + keyword_name(e, PropertyId::Focus);
    out += std::string(e.has_pseudo_class(kFocus) ? " (focused)" : "");
    out += "\ntab-index " + keyword_name(e, PropertyId::TabIndex);
    return out;
}

void Debugger::update() {
    if (!visible() || !outline_ || !panel_) return;
    context_.pull_to_front(document_);
    Element* e = context_.hover_element();
    // The overlay's own elements count as no hover, so it does not describe itself.
    if (e && e->owner_document() == document_) e = nullptr;
    inspected_ = ElementRef(e);
    if (!e) {
        outline_->set_property(PropertyId::Display, Property::keyword(PropertyId::Display, "none"));
        while (panel_->child_count()) panel_->remove_child(panel_->child(0));
        // Forgetting the text matters: hovering the same element again would otherwise match it
        // and leave the panel empty.
        shown_text_.clear();
        return;
    }
    Vec2 o = e->absolute_offset();
    Vec2 s = e->border_box_size();
    // Undoes the local "none" set when nothing was hovered.
    outline_->remove_property(PropertyId::Display);
    // Moving out by the 2px border puts the outline's inner edge on the element's box: x 100 gives
    // left 98.
    outline_->set_property(PropertyId::Left, Property::px(o.x - 2));
    outline_->set_property(PropertyId::Top, Property::px(o.y - 2));
    outline_->set_property(PropertyId::Width, Property::px(s.x));
    outline_->set_property(PropertyId::Height, Property::px(s.y));
    std::string text = describe(*e);
    if (text == shown_text_) return;
    shown_text_ = text;
    // One block per line: the panel's text does not break at newlines.
    while (panel_->child_count()) panel_->remove_child(panel_->child(0));
    size_t start = 0;
    // For "ab\ncd" the lines start at 0 and 3, then start becomes 6, past the size of 5, and the
    // loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::unique_ptr<Element> line = document_->create_element("div");
        line->append_child(document_->create_text_node(text.substr(start, end - start)));
        panel_->append_child(std::move(line));
        start = end + 1;
    }
}

}  // namespace qrml
