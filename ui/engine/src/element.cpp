// Element tree operations: attributes, classes, children, local properties and geometry queries.
#include <algorithm>

#include "internals.h"
#include "text_util.h"
#include "ui/engine/context.h"
#include "ui/engine/document.h"

namespace qrml {
namespace {

// Keeps the element tree and records changes to attributes, classes, local properties and
// scrolling. Setters mostly store a value and raise dirty flags on elements and on the owning
// document, whose update() does the work later, so geometry getters return the last computed
// layout. A parent owns its children, which point back to it and to the document; insert_before()
// and remove_child() keep both links in step.
void set_document(Element& e, Document* doc) {
    in(e).document = doc;
    in(e).style_dirty = true;
    for (auto& c : in(e).children) set_document(*c, doc);
}

// Descendants are marked too, because their styles can depend on an ancestor through selectors and
// inheritance.
void mark_subtree_style(Element& e) {
    in(e).style_dirty = true;
    for (auto& c : in(e).children) mark_subtree_style(*c);
}

constexpr size_t kMaxTreeDepth = 128;

// Counts the element itself, so a root has depth 1.
size_t depth_of(const Element* e) {
    size_t d = 0;
    for (; e; e = in(*e).parent) ++d;
    return d;
}

// A leaf has height 1, so depth plus height gives the deepest level of a joined tree.
size_t height_of(const Element& e) {
    size_t h = 0;
    for (const auto& c : in(e).children) h = std::max(h, height_of(*c));
    return h + 1;
}

void forget_subtree(Element& e) {
    Document* doc = in(e).document;
    if (doc && doc->context()) doc->context()->forget(&e);
}

}  // namespace

// Members are initialised in declaration order, so tag_ has to be declared before text_node_,
// which reads it.
Element::Element(std::string tag)
    : tag_(std::move(tag)), text_node_(tag_ == "#text"), in_(std::make_unique<ElementInternals>()) {}

Element::Element(Document& document, std::string tag) : Element(std::move(tag)) { in_->document = &document; }

// The destructor body runs before the members go, so the internals still exist while the listeners
// are detached.
Element::~Element() { detach_all_listeners(*this); }

// Without a document only the element flags are set. set_document() marks the styles again when
// the element joins a tree.
void Element::mark_dirty(bool style, bool layout) {
    if (style) mark_subtree_style(*this);
    if (layout) mark_layout_dirty(*this);
    Document* doc = in_->document;
    if (!doc) return;
    if (style) doc->style_dirty = true;
    if (layout) doc->layout_dirty = true;
    doc->geometry_dirty = true;
}

const std::string& Element::id() const { return in_->id; }

void Element::set_id(std::string id) {
    in_->id = std::move(id);
    // The id is held twice and both copies must change together, so that id() and attribute("id")
    // agree.
    in_->attributes["id"] = in_->id;
    mark_dirty(true, false);
}

bool Element::has_class(std::string_view name) const {
    return std::find(in_->classes.begin(), in_->classes.end(), name) != in_->classes.end();
}

void Element::set_class(std::string_view name, bool on) {
    auto it = std::find(in_->classes.begin(), in_->classes.end(), name);
    // Stops when the class is already in the wanted state. Past this point the iterator is valid
    // exactly when a class is to be removed.
    if (on == (it != in_->classes.end())) return;
    if (on) {
        in_->classes.emplace_back(name);
    } else {
        in_->classes.erase(it);
    }
    in_->attributes["class"] = class_names();
    mark_dirty(true, false);
}

void Element::set_class_names(std::string_view names) {
    in_->classes.clear();
    for (std::string_view w : split_words(names)) in_->classes.emplace_back(w);
    in_->attributes["class"] = class_names();
    mark_dirty(true, false);
}

std::string Element::class_names() const {
    std::string out;
    for (const std::string& c : in_->classes) out += (out.empty() ? "" : " ") + c;
    return out;
}

bool Element::has_attribute(std::string_view name) const { return in_->attributes.count(name) != 0; }

const std::string* Element::attribute(std::string_view name) const {
    auto it = in_->attributes.find(name);
    return it == in_->attributes.end() ? nullptr : &it->second;
}

// Id and class go to their own setters, which keep the separate fields in step. Other names are
// stored here and then reported to on_attribute_change().
void Element::set_attribute(const std::string& name, std::string value) {
    if (name == "id") {
        set_id(std::move(value));
        return;
    }
    if (name == "class") {
        set_class_names(value);
        return;
    }
    // Each declaration becomes a local property, and the text is stored as an attribute further
    // down as well.
    if (name == "style") {
        for (std::string_view decl : split(value, ';')) {
            size_t colon = decl.find(':');
            // Pieces without a colon, such as the empty one after a final semicolon, are skipped.
            if (colon != std::string_view::npos)
                set_property(trim(decl.substr(0, colon)), trim(decl.substr(colon + 1)));
        }
    }
    auto it = in_->attributes.find(name);
    // An unchanged value ends here, so listeners are not attached again and no change is reported.
    if (it != in_->attributes.end() && it->second == value) return;
    std::string& stored = in_->attributes[name];
    stored = std::move(value);
    // The listener gets a pointer to the stored text. Map entries do not move, so it stays valid
    // when other attributes are added or removed.
    if (name.size() > 2 && name.compare(0, 2, "on") == 0) attach_attribute_listener(*this, name, &stored);
    mark_dirty(true, name == "src");
    on_attribute_change(name);
}

void Element::remove_attribute(std::string_view name) {
    auto it = in_->attributes.find(name);
    if (it == in_->attributes.end()) return;
    in_->attributes.erase(it);
    std::string key(name);
    if (key.size() > 2 && key.compare(0, 2, "on") == 0) attach_attribute_listener(*this, key, nullptr);
    mark_dirty(true, name == "src");
    on_attribute_change(key);
}

// Presence is the value: on stores an empty string, off removes the attribute.
void Element::set_boolean_attribute(const std::string& name, bool on) {
    if (on) {
        set_attribute(name, "");
    } else {
        remove_attribute(name);
    }
}

const std::map<std::string, std::string, std::less<>>& Element::attributes() const { return in_->attributes; }

Element* Element::parent() const { return in_->parent; }
Document* Element::owner_document() const { return in_->document; }
size_t Element::child_count() const { return in_->children.size(); }
Element* Element::child(size_t index) const {
    return index < in_->children.size() ? in_->children[index].get() : nullptr;
}

Element* Element::append_child(std::unique_ptr<Element> child) { return insert_before(std::move(child), nullptr); }

// Takes ownership of the child and returns a plain pointer to it, or null if it was refused, in
// which case the child is normally destroyed with the argument.
Element* Element::insert_before(std::unique_ptr<Element> child, Element* before) {
    if (!child) return nullptr;
    // Layout and drawing recurse over the tree, so its depth is bounded whoever builds it.
    if (depth_of(this) + height_of(*child) > kMaxTreeDepth) {
        report("element tree deeper than " + std::to_string(kMaxTreeDepth) + ": <" + child->tag() + "> not appended");
        return nullptr;
    }
    Element* raw = child.get();
    if (in(*raw).parent) {
        // Moving a node that still has a parent: take it out first so it is owned once.
        child.release();
        child = in(*raw).parent->remove_child(raw);
    }
    in(*raw).parent = this;
    set_document(*raw, in_->document);
    auto& kids = in_->children;
    // The search comes after the child has left its old parent, because that may be this element
    // and the removal would invalidate the iterator. If before is null or not a child here, the
    // search ends at the end and the child is appended.
    auto pos = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == before; });
    kids.insert(pos, std::move(child));
    mark_dirty(false, true);
    // set_document() has marked the new subtree, so the existing siblings need no restyling; the
    // document only has to know that a style pass is due.
    if (in_->document) in_->document->style_dirty = true;
    // The hook may remove and destroy the new child. The reference then yields null instead of a
    // dangling pointer.
    ElementRef alive(raw);
    on_child_add(raw);
    return alive.get();
}

// Hands ownership to the caller, so ignoring the result destroys the subtree. An element that is
// not a child gives null and changes nothing.
std::unique_ptr<Element> Element::remove_child(Element* child) {
    auto& kids = in_->children;
    auto it = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == child; });
    if (it == kids.end()) return nullptr;
    // Must come before set_document() clears the pointer, since the context is reached through the
    // element's document.
    forget_subtree(*child);
    std::unique_ptr<Element> out = std::move(*it);
    kids.erase(it);
    in(*out).parent = nullptr;
    set_document(*out, nullptr);
    mark_dirty(false, true);
    return out;
}

// Searches depth first and includes this element, so with duplicate ids the first in document
// order wins.
Element* Element::get_element_by_id(std::string_view id) {
    if (in_->id == id) return this;
    for (auto& c : in_->children) {
        if (Element* f = c->get_element_by_id(id)) return f;
    }
    return nullptr;
}

bool Element::set_inner_rml(std::string_view rml) {
    // Parsing goes into a separate root, so the present children survive a failed parse. They are
    // replaced only after it succeeds, and the new ones are moved from the front to keep their
    // order.
    Element scratch("#fragment");
    Document* doc = in_->document;
    if (!doc) return false;
    in(scratch).document = doc;
    if (!read_rml(rml, doc->source_url().empty() ? "inner" : doc->source_url(), *doc, scratch, false)) return false;
    while (!in_->children.empty()) remove_child(in_->children.back().get());
    while (!in(scratch).children.empty()) append_child(scratch.remove_child(in(scratch).children.front().get()));
    return true;
}

std::string Element::inner_text() const {
    if (is_text()) return in_->text;
    std::string out;
    for (const auto& c : in_->children) out += c->inner_text();
    return out;
}

const std::string& Element::text() const { return in_->text; }

void Element::set_text(std::string text) {
    if (in_->text == text) return;
    in_->text = std::move(text);
    mark_dirty(false, true);
}

// Marks only this element and leaves the layout flag alone: the style pass works out whether the
// change affects layout and raises it then.
void Element::set_property(PropertyId id, const Property& value) {
    auto it = in_->local.find(id);
    if (it != in_->local.end() && it->second == value) return;
    in_->local[id] = value;
    in_->style_dirty = true;
    if (Document* doc = in_->document) {
        doc->style_dirty = true;
        doc->geometry_dirty = true;
    }
}

// One declaration can yield several properties. On a parse error none is applied.
bool Element::set_property(std::string_view name, std::string_view value) {
    Declarations decls;
    std::string err;
    if (!parse_declaration(name, value, decls, err)) {
        report(err);
        return false;
    }
    for (const auto& [id, p] : decls) set_property(id, p);
    return true;
}

void Element::remove_property(PropertyId id) {
    if (in_->local.erase(id)) mark_dirty(true, false);
}

const Property* Element::local_property(PropertyId id) const {
    auto it = in_->local.find(id);
    return it == in_->local.end() ? nullptr : &it->second;
}

const Property& Element::computed(PropertyId id) const {
    // Until the first style pass there are no computed values, so the property's initial value
    // stands in.
    if (in_->computed.empty()) return property_info(id).initial;
    return in_->computed[static_cast<size_t>(id)];
}

void Element::set_pseudo_class(PseudoClass pseudo, bool on) {
    // Sets or clears just the given bits; if the mask stays the same, no restyle is needed.
    uint32_t next = on ? (in_->pseudo | pseudo) : (in_->pseudo & ~static_cast<uint32_t>(pseudo));
    if (next == in_->pseudo) return;
    in_->pseudo = next;
    mark_dirty(true, false);
}

bool Element::has_pseudo_class(PseudoClass pseudo) const { return (in_->pseudo & pseudo) != 0; }

// The stored position is the border box corner, and the other areas are offsets from it. At x 100
// with margin 5, border 2 and padding 8, the margin box starts at 95, the padding box at 102 and
// the content at 110.
Vec2 Element::absolute_offset(BoxArea area) const {
    Vec2 p = in_->absolute;
    const Edges& m = in_->margin;
    const Edges& b = in_->border;
    const Edges& pad = in_->padding;
    switch (area) {
        case BoxArea::Margin:
            return {p.x - m.left, p.y - m.top};
        case BoxArea::Border:
            return p;
        case BoxArea::Padding:
            return {p.x + b.left, p.y + b.top};
        case BoxArea::Content:
            return {p.x + b.left + pad.left, p.y + b.top + pad.top};
    }
    return p;
}

Vec2 Element::border_box_size() const {
    const auto& I = *in_;
    return {I.content.x + I.padding.left + I.padding.right + I.border.left + I.border.right,
            I.content.y + I.padding.top + I.padding.bottom + I.border.top + I.border.bottom};
}

Edges Element::margin() const { return in_->margin; }
Edges Element::border() const { return in_->border; }
Edges Element::padding() const { return in_->padding; }
Vec2 Element::content_size() const { return in_->content; }

// Gives the padding box without the scrollbar, relative to the border box corner. A 200 wide box
// with 2px borders and a 12px scrollbar leaves 184.
Rect Element::client_box() const {
    Vec2 size = border_box_size();
    const Edges& b = in_->border;
    return {b.left, b.top, size.x - b.left - b.right - in_->scrollbar_width, size.y - b.top - b.bottom};
}

bool Element::is_visible() const {
    return in_->displayed && computed(PropertyId::Visibility).is_keyword(PropertyId::Visibility, "visible");
}

float Element::scroll_top() const { return in_->scroll_top; }

float Element::scroll_height() const { return in_->scroll_height; }

void Element::set_scroll_top(float top) {
    // Content 500 high in a view of 200 scrolls up to 300; content shorter than the view cannot
    // scroll.
    float max_top = std::max(0.0f, in_->scroll_height - client_box().h);
    top = std::clamp(top, 0.0f, max_top);
    if (top == in_->scroll_top) return;
    in_->scroll_top = top;
    if (in_->document) in_->document->geometry_dirty = true;
    // The new offset is stored first, then the scrollbar and the boxes are placed again, without a
    // full layout pass.
    if (in_->scrollbar) layout_scrollbar(*this);
    if (in_->document) place_document(*in_->document);
}

void Element::scroll_into_view_nearest() {
    // Pending changes are applied first, because the positions compared below would otherwise be
    // stale.
    layout_now();
    for (Element* a = in_->parent; a; a = in(*a).parent) {
        // Any overflow other than visible counts as scrolling here, hidden included.
        bool scrolls = !a->computed(PropertyId::OverflowY).is_keyword(PropertyId::OverflowY, "visible");
        if (!scrolls) continue;
        float view_top = a->absolute_offset(BoxArea::Padding).y;
        float view_h = a->client_box().h;
        // Read again for each ancestor, since scrolling an inner one has already moved this
        // element.
        float top = absolute_offset().y;
        float bottom = top + border_box_size().y;
        float delta = 0;
        if (top < view_top) {
            delta = top - view_top;
        } else if (bottom > view_top + view_h) {
            // The smaller distance wins, so an element taller than the view shows its top. In a
            // view from 0 to 100, an element from 50 to 250 scrolls by 50, not 150.
            delta = std::min(bottom - (view_top + view_h), top - view_top);
        }
        if (delta != 0) a->set_scroll_top(a->scroll_top() + delta);
    }
}

void Element::layout_now() {
    if (in_->document) in_->document->update();
}

// Returns copies, so the caller can change the attributes while going through the list.
std::vector<std::pair<std::string, std::string>> Element::event_attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [k, v] : in_->attributes) {
        if (k.size() > 2 && k.compare(0, 2, "on") == 0) out.emplace_back(k, v);
    }
    return out;
}

// The "#text" tag is what makes is_text() hold. The node has no document yet; create_text_node()
// or an insertion sets it.
std::unique_ptr<Element> make_text_node(std::string text) {
    auto e = std::make_unique<Element>("#text");
    e->internals().text = std::move(text);
    return e;
}

}  // namespace qrml
