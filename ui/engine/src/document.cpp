// Documents: creation of elements, style sheet, show state and the update passes.
#include "ui/engine/document.h"

#include "internals.h"
#include "ui/engine/context.h"
#include "ui/engine/system.h"

namespace qrml {

// Holds a document's style sheet, source location and shown state, and refreshes its output on
// demand. Changes only raise dirty flags; update() then runs styles, layout and geometry in that
// order, and an earlier stage can raise the flag of a later one. Nodes created here know their
// document before they join a tree. Showing and hiding also inform the context when there is one.
Document::Document(System& system, std::string tag)
    : Element(std::move(tag)), system_(system), draw_list_(std::make_unique<DrawList>()) {
    internals().document = this;
}

Document::~Document() {
    // Children go first, while the document they point at still exists.
    internals().children.clear();
}

void Document::set_source_url(const std::string& url) {
    source_url_ = url;
    size_t slash = url.find_last_of('/');
    // The folder keeps its slash: "ui/menu/a.rml" gives "ui/menu/", and a name without a slash
    // gives an empty folder.
    folder_ = slash == std::string::npos ? "" : url.substr(0, slash + 1);
}

std::unique_ptr<Element> Document::create_element(const std::string& tag) {
    std::unique_ptr<Element> e = system_.instance_element(*this, tag);
    internals_of_new(e.get());
    return e;
}

std::unique_ptr<Element> Document::create_text_node(std::string text) {
    auto e = make_text_node(std::move(text));
    internals_of_new(e.get());
    return e;
}

void Document::internals_of_new(Element* e) {
    // A fresh node knows its creator; it joins a tree (maybe another document's) when appended.
    if (e) e->internals().document = this;
}

void Document::set_style_sheet(std::shared_ptr<StyleSheet> sheet) {
    sheet_ = std::move(sheet);
    mark_dirty(true, true);
}

void Document::show(FocusFlag focus) {
    focus_flag_ = focus;
    if (!shown_) {
        shown_ = true;
        geometry_dirty = true;
    }
    // This runs even if the document was already shown, so a repeated show() raises it again and
    // passes on the new focus flag.
    if (context_) {
        context_->pull_to_front(this);
        context_->document_shown(this, focus);
    }
}

void Document::hide() {
    if (!shown_) return;
    shown_ = false;
    if (context_) context_->document_hidden(this);
}

// Walks up from the context's focused element and returns that element only if the walk reaches
// this document.
Element* Document::focus_leaf() const {
    if (!context_) return nullptr;
    Element* f = context_->focus_element();
    for (Element* e = f; e; e = e->parent()) {
        if (e == this) return f;
    }
    return nullptr;
}

void Document::pull_to_front() {
    if (context_) context_->pull_to_front(this);
}

// Sources starting with '?' or '/' are taken as they are; others are relative to the document's
// folder.
std::string Document::resolve_source(const std::string& src) const {
    if (src.empty() || src[0] == '?' || src[0] == '/') return src;
    return folder_ + src;
}

void Document::invalidate() {
    mark_dirty(true, true);
    layout_dirty = geometry_dirty = style_dirty = true;
}

void Document::update() {
    // Without a context the passes run with a ratio of 1 and an area of zero size.
    float ratio = context_ ? context_->dp_ratio() : 1.0f;
    Vec2i dims = context_ ? context_->dimensions() : Vec2i{0, 0};
    if (style_dirty) {
        StyleChange change = compute_styles(*this, sheet_.get(), ratio, false);
        // A style change that leaves layout alone skips the layout pass and only rebuilds
        // geometry.
        if (change.layout) layout_dirty = true;
        if (change.any) geometry_dirty = true;
        style_dirty = false;
    }
    if (layout_dirty) {
        layout_document(*this, system_, {static_cast<float>(dims.x), static_cast<float>(dims.y)});
        layout_dirty = false;
        geometry_dirty = true;
    }
    if (geometry_dirty) {
        // Positions are current: layout and scrolling place the boxes themselves.
        build_geometry(*this, system_, *draw_list_);
        geometry_dirty = false;
    }
}

}  // namespace qrml
