// Contexts: documents in show order, hover, update and render.
#include "ui/engine/context.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "data_views.h"
#include "internals.h"
#include "ui/engine/system.h"

namespace qrml {
namespace {

// Keeps a list of documents and carries loading, stacking order, hit testing, updating and drawing
// over it. The list runs from back to front: rendering goes forward through it and hit testing
// backward, so the last shown document is drawn on top and is asked first. Loaded and created
// documents both enter through adopt_document, which marks them dirty so that their first update
// does the full work. Hover, focus, active and drag point into the documents' trees, so forget has
// to clear them before elements go away.
constexpr size_t kMaxDocumentBytes = 16u << 20;

Element* hit(Element& e, Vec2 p) {
    ElementInternals& I = in(e);
    // Text is never the target itself; a point over it can fall to the element that holds it.
    if (!I.displayed || e.is_text()) return nullptr;
    // Overflow other than visible on either axis cuts off the whole subtree outside the border
    // box. Without it, children that stick out of their parent can still be hit.
    bool clips = !e.computed(PropertyId::OverflowX).is_keyword(PropertyId::OverflowX, "visible") ||
                 !e.computed(PropertyId::OverflowY).is_keyword(PropertyId::OverflowY, "visible");
    Vec2 o = e.absolute_offset();
    Vec2 s = e.border_box_size();
    // Right and bottom edges are excluded: a box at x 10 with width 5 takes 10 up to but not
    // including 15, so two adjoining boxes do not both claim the shared edge.
    bool inside = p.x >= o.x && p.y >= o.y && p.x < o.x + s.x && p.y < o.y + s.y;
    if (clips && !inside) return nullptr;
    for (auto it = I.children.rbegin(); it != I.children.rend(); ++it) {
        if (Element* h = hit(**it, p)) return h;
    }
    // Tested after the children, so a child may be hit inside a parent that takes no pointer
    // events itself.
    bool pointer = e.computed(PropertyId::PointerEvents).is_keyword(PropertyId::PointerEvents, "auto");
    return inside && pointer && e.is_visible() ? &e : nullptr;
}

bool contains(const Element* ancestor, const Element* e) {
    for (; e; e = e->parent()) {
        if (e == ancestor) return true;
    }
    return false;
}

}  // namespace

Context::Context(System& system, std::string name, Vec2i dimensions)
    : system_(system), name_(std::move(name)), dimensions_(dimensions) {}

Context::~Context() = default;

// Flags each element as well as the document, because the style pass skips elements that are
// neither dirty nor forced.
void Context::mark_all_dirty() {
    for (auto& d : documents_) {
        d->style_dirty = d->layout_dirty = d->geometry_dirty = true;
        std::vector<Element*> stack{d.get()};
        while (!stack.empty()) {
            Element* e = stack.back();
            stack.pop_back();
            in(*e).style_dirty = true;
            for (auto& c : in(*e).children) stack.push_back(c.get());
        }
    }
}

void Context::set_dimensions(Vec2i dimensions) {
    if (dimensions == dimensions_) return;
    dimensions_ = dimensions;
    for (auto& d : documents_) d->layout_dirty = true;
}

void Context::set_dp_ratio(float ratio) {
    // Written as a negation so that NaN is refused together with zero and negative ratios.
    if (ratio == dp_ratio_ || !(ratio > 0)) return;
    dp_ratio_ = ratio;
    mark_all_dirty();
}

Document* Context::load_document(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        report(path + ":0: cannot open document");
        return nullptr;
    }
    f.seekg(0, std::ios::end);
    auto size = static_cast<size_t>(f.tellg());
    // The size is checked before any content is read. A failed tellg gives -1, which becomes a
    // huge unsigned number and is refused here too.
    if (size > kMaxDocumentBytes) {
        report(path + ":0: document too large");
        return nullptr;
    }
    f.seekg(0);
    std::stringstream ss;
    ss << f.rdbuf();
    return load_document_from_memory(ss.str(), path);
}

Document* Context::load_document_from_memory(std::string_view rml, const std::string& source_url) {
    if (rml.size() > kMaxDocumentBytes) {
        report(source_url + ":0: document too large");
        return nullptr;
    }
    auto doc = std::make_unique<Document>(system_, "body");
    doc->set_source_url(source_url);
    doc->context_ = this;
    if (!read_rml(rml, source_url, *doc, *doc, true)) {
        // A document that failed to parse is kept alive here but stays out of the document list,
        // so it is not updated, drawn or hit.
        failed_documents_.push_back(std::move(doc));
        return nullptr;
    }
    Document* d = adopt_document(std::move(doc));
    bind_data_views(*d);
    return d;
}

Document* Context::create_document(const std::string& root_tag) {
    return adopt_document(std::make_unique<Document>(system_, root_tag));
}

Document* Context::adopt_document(std::unique_ptr<Document> document) {
    document->context_ = this;
    document->style_dirty = document->layout_dirty = document->geometry_dirty = true;
    documents_.push_back(std::move(document));
    return documents_.back().get();
}

void Context::unload_document(Document* document) {
    auto it = std::find_if(documents_.begin(), documents_.end(), [&](auto& d) { return d.get() == document; });
    if (it == documents_.end()) return;
    // Must come before the erase, since forget climbs parent links from the hovered and focused
    // elements, which have to exist still.
    forget(document);
    documents_.erase(it);
}

std::vector<Document*> Context::shown_documents() const {
    std::vector<Document*> out;
    for (auto& d : documents_) {
        if (d->is_shown()) out.push_back(d.get());
    }
    return out;
}

void Context::pull_to_front(Document* document) {
    auto it = std::find_if(documents_.begin(), documents_.end(), [&](auto& d) { return d.get() == document; });
    if (it == documents_.end()) return;
    // Moves the document to the end and keeps the order of the rest: A, B, C with A pulled becomes
    // B, C, A.
    std::rotate(it, it + 1, documents_.end());
}

Element* Context::element_at_point(Vec2 point) const {
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        if (!(*it)->is_shown()) continue;
        if (Element* h = hit(**it, point)) return h;
    }
    return nullptr;
}

void Context::set_mouse_position(Vec2 point) {
    // Rounds down rather than toward zero, so -0.5 becomes -1 and stays outside the left or top
    // edge.
    process_mouse_move(static_cast<int>(std::floor(point.x)), static_cast<int>(std::floor(point.y)), modifiers_);
}

// Covers the element and its whole subtree. Call it while the parent links are intact; a null
// hover or focus simply does not match.
void Context::forget(Element* element) {
    if (contains(element, hover_)) hover_ = nullptr;
    if (contains(element, focus_.get())) focus_ = ElementRef();
    if (contains(element, active_.get())) active_ = ElementRef();
    if (contains(element, drag_.get())) {
        drag_ = ElementRef();
        dragging_ = false;
    }
}

void Context::update() {
    // Models go first, so that what they change is seen by the documents in the same update.
    for (auto& m : models_) m->update();
    for (auto& d : documents_) {
        if (d->is_shown()) d->update();
    }
}

void Context::render() {
    RenderInterface* r = system_.render_interface();
    if (!r) return;
    r->set_transform(nullptr);
    for (auto& d : documents_) {
        if (!d->is_shown()) continue;
        // Geometry refers to the elements' meshes; bring it up to date if the tree changed since the update.
        if (d->style_dirty || d->layout_dirty || d->geometry_dirty) d->update();
        replay(d->draw_list(), system_);
    }
    // Leaves clipping off, so a scissor set during replay does not cut what is drawn next.
    r->enable_scissor(false);
}

}  // namespace qrml
