// Engine-private state of an element and the passes that work on it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/engine/element.h"
#include "ui/engine/font_engine.h"

namespace qrml {

class System;

// Geometry of one element in its own coordinates, split into parts by texture.
struct MeshPart {
    int first_vertex = 0, vertex_count = 0, first_index = 0, index_count = 0;
    int atlas_page = -1;  // glyph page, resolved to a texture at render time
    TextureHandle texture = 0;
};
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<int> indices;
    std::vector<MeshPart> parts;
    void clear() {
        vertices.clear();
        indices.clear();
        parts.clear();
    }
};
struct DrawCommand {
    enum Kind { Geometry, ScissorOn, ScissorOff } kind = Geometry;
    const Mesh* mesh = nullptr;
    int part = 0;
    Vec2 translation;
    int scissor[4] = {0, 0, 0, 0};
};
struct DrawList {
    std::vector<DrawCommand> commands;
    void clear() { commands.clear(); }
};

// A stretch of one text node placed on one line: glyphs [begin, end) of its shaped run.
struct TextSpan {
    size_t begin = 0, end = 0;
    Vec2 origin;  // pen start on the baseline, relative to the inline root's border box
    int32_t pen_start = 0;
};

struct ListenerEntry {
    std::string type;
    EventListener* listener = nullptr;
    bool capture = false;
    bool from_attribute = false;
};

struct ElementInternals {
    // Expires with the element: holders of weak references (dispatch paths, focus memory, data views) can tell
    // a freed element from a live one.
    std::shared_ptr<char> life = std::make_shared<char>(0);
    std::vector<ListenerEntry> listeners;
    int source_line = 0;
    Element* parent = nullptr;
    Document* document = nullptr;
    std::vector<std::unique_ptr<Element>> children;
    std::string id;
    std::vector<std::string> classes;
    std::map<std::string, std::string, std::less<>> attributes;
    std::string text;
    std::map<PropertyId, Property> local;
    uint32_t pseudo = 0;
    std::vector<Property> computed;
    bool style_dirty = true;

    // Layout results. `offset` is the border-box origin relative to the parent's border box, or to the inline
    // root's border box for content of an inline formatting context.
    bool displayed = false;
    Element* inline_root = nullptr;
    Vec2 offset, relative, content;
    Edges margin, border, padding;
    Vec2 static_position;  // of absolutely positioned boxes, relative to the parent's border box
    float scroll_top = 0;
    float scroll_height = 0;
    float scrollbar_width = 0;
    std::unique_ptr<Element> scrollbar;  // track, with the thumb as its child
    std::vector<Rect> fragments;         // inline boxes, relative to the inline root's border box
    std::vector<TextSpan> spans;
    std::string shaped_source;  // processed text the shaped run was made from
    const ShapedText* shaped = nullptr;
    int face = -1;
    float font_size = 0;

    // Placement: absolute border-box origin in context pixels (scrolling applied).
    Vec2 absolute;

    // Layout cache: a clean box laid out again with the same inputs keeps its results.
    struct LayoutKey {
        float width = -1, height = -1, forced_w = -1, forced_h = -1;
        int sizing = -1;
        bool operator==(const LayoutKey&) const = default;
    };
    bool layout_dirty = true;
    bool has_layout = false;
    LayoutKey layout_key;
    float intrinsic[2] = {0, 0};
    bool intrinsic_valid[2] = {false, false};
    bool has_fill_height = false;
    float fill_width = 0, fill_height = 0;

    // Own geometry, rebuilt only after its style or box changed (or the opacity it was made with).
    Mesh mesh;
    bool mesh_valid = false;
    float mesh_opacity = -1;
};

// Marks an element and its ancestors for layout and forgets their measured sizes.
inline void mark_layout_dirty(Element& e) {
    for (Element* p = &e; p; p = p->internals().parent) {
        ElementInternals& I = p->internals();
        I.layout_dirty = true;
        I.intrinsic_valid[0] = I.intrinsic_valid[1] = false;
        I.has_fill_height = false;
    }
}

void attach_attribute_listener(Element& e, const std::string& name, const std::string* value);
void detach_all_listeners(Element& e);

inline ElementInternals& in(Element& e) { return e.internals(); }
inline const ElementInternals& in(const Element& e) { return e.internals(); }

// Style pass: cascade, inheritance and computed values for elements whose style is out of date.
struct StyleChange {
    bool any = false;
    bool layout = false;
};
StyleChange compute_styles(Element& root, const StyleSheet* sheet, float dp_ratio, bool force);
// Rules every document starts from (block display of the structural tags).
const StyleSheet& base_style_sheet();
bool selector_matches(const Selector& selector, const Element& element);
int keyword_of(const Element& e, PropertyId id);
float length_px(const Property& p, float percent_base);  // computed length; auto/none give 0

// Layout pass over a whole document.
void layout_document(Document& document, System& system, Vec2 viewport);
void layout_scrollbar(Element& container);
// Absolute positions (after scrolling) of every box.
void place_document(Document& document);

// Geometry pass: draw commands for a whole document, over each element's cached mesh.
void build_geometry(Document& document, System& system, DrawList& out);
void replay(const DrawList& list, System& system);

// Markup reader. Returns false and reports "source:line: what" on malformed input.
bool read_rml(std::string_view text, const std::string& source, Document& document, Element& parent,
              bool whole_document);

}  // namespace qrml
