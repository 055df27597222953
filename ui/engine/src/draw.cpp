// Geometry: backgrounds, borders with radii, images and text, in paint order, with scissor from clips.
#include <algorithm>
#include <cmath>
#include <optional>

#include "internals.h"
#include "layout_common.h"
#include "ui/engine/controls.h"
#include "ui/engine/font_engine.h"

namespace qrml {
namespace {

using layout::P;
using layout::prop;

// Turns the laid-out element tree into a list of draw commands and later sends that list to the
// renderer. build_geometry() walks the tree in paint order; each element keeps its own mesh,
// rebuilt only when it is invalid or its opacity has changed. Builder fills one mesh, while Frame
// records the commands and the current clip. The commands point into the element meshes, so those
// must stay alive and unchanged until replay() has run.
constexpr float kPi = 3.14159265358979f;

// Scales alpha only, so 200 at opacity 0.5 becomes 100. The clamp keeps the result within a byte.
Colour fade(Colour c, float opacity) {
    c.a = static_cast<uint8_t>(std::lround(c.a * std::clamp(opacity, 0.0f, 1.0f)));
    return c;
}

// Writes one element's geometry into its mesh, in coordinates relative to the mesh origin.
struct Builder {
    System& system;
    Mesh& out;

    // Starts or continues a part for the texture; returns the base vertex index within the part.
    int begin(TextureHandle texture, int page, int vertex_count) {
        // Only the last part can be continued, because a part's vertices and indices lie in one
        // run. Text that uses page 0, page 1 and page 0 again makes three parts.
        bool reuse = !out.parts.empty() && out.parts.back().texture == texture && out.parts.back().atlas_page == page;
        if (!reuse) {
            MeshPart p;
            p.first_vertex = static_cast<int>(out.vertices.size());
            p.first_index = static_cast<int>(out.indices.size());
            p.texture = texture;
            p.atlas_page = page;
            out.parts.push_back(p);
        }
        MeshPart& p = out.parts.back();
        int base = p.vertex_count;
        // The count goes up before the vertices exist, so the caller must push exactly
        // vertex_count vertices before the next begin().
        p.vertex_count += vertex_count;
        return base;
    }
    // Indices count from the part's first vertex, not the mesh's, and go to the last part, so
    // begin() has to come first.
    void index(int i) {
        out.indices.push_back(i);
        ++out.parts.back().index_count;
    }
    // Corners run clockwise from the top left and form the triangles 0-1-2 and 0-2-3. Plain colour
    // uses texture 0 and page -1.
    void quad(Rect r, Colour c, TextureHandle tex, int page, float u0, float v0, float u1, float v1) {
        int b = begin(tex, page, 4);
        out.vertices.push_back({{r.x, r.y}, c, {u0, v0}});
        out.vertices.push_back({{r.x + r.w, r.y}, c, {u1, v0}});
        out.vertices.push_back({{r.x + r.w, r.y + r.h}, c, {u1, v1}});
        out.vertices.push_back({{r.x, r.y + r.h}, c, {u0, v1}});
        for (int k : {0, 1, 2, 0, 2, 3}) index(b + k);
    }
};

// Frame assembly: commands over the element meshes, with scissor from overflow clips.
struct Frame {
    System& system;
    DrawList& out;
    std::optional<Rect> clip;

    // Rounds outwards so that partly covered pixels stay visible: x 10.4 with width 20.2 becomes
    // 10 to 31, a width of 21. No rectangle means scissoring is switched off.
    void scissor(const std::optional<Rect>& r) {
        DrawCommand c;
        if (!r) {
            c.kind = DrawCommand::ScissorOff;
        } else {
            c.kind = DrawCommand::ScissorOn;
            int x0 = static_cast<int>(std::floor(r->x)), y0 = static_cast<int>(std::floor(r->y));
            int x1 = static_cast<int>(std::ceil(r->x + r->w)), y1 = static_cast<int>(std::ceil(r->y + r->h));
            c.scissor[0] = x0;
            c.scissor[1] = y0;
            c.scissor[2] = std::max(0, x1 - x0);
            c.scissor[3] = std::max(0, y1 - y0);
        }
        out.commands.push_back(c);
    }
    // Adds one command per part; an empty mesh, such as that of a hidden element, adds none.
    void mesh(const Mesh& m, Vec2 origin) {
        for (size_t i = 0; i < m.parts.size(); ++i) {
            DrawCommand c;
            c.mesh = &m;
            c.part = static_cast<int>(i);
            c.translation = origin;
            out.commands.push_back(c);
        }
    }
};

// Outline of a rounded rectangle: `per` points per corner, clockwise from the top-left corner's left end.
std::vector<Vec2> outline(Rect r, const float radii[4], int per) {
    // With y growing downwards, pi points left and 1.5 pi points up, so each corner sweeps a
    // quarter turn clockwise from its start.
    static const float start[4] = {kPi, 1.5f * kPi, 0, 0.5f * kPi};
    const Vec2 centres[4] = {{r.x + radii[0], r.y + radii[0]},
                             {r.x + r.w - radii[1], r.y + radii[1]},
                             {r.x + r.w - radii[2], r.y + r.h - radii[2]},
                             {r.x + radii[3], r.y + r.h - radii[3]}};
    std::vector<Vec2> pts;
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < per; ++k) {
            // A single point per corner would divide by zero here. It occurs with zero radii,
            // where every angle lands on the corner itself.
            float a = per == 1 ? start[c] : start[c] + 0.5f * kPi * static_cast<float>(k) / static_cast<float>(per - 1);
            pts.push_back({centres[c].x + radii[c] * std::cos(a), centres[c].y + radii[c] * std::sin(a)});
        }
    }
    return pts;
}

// Shrinks all radii by one common factor so that neighbours fit on their shared side and the shape
// keeps its proportions. Two radii of 80 on a width of 100 give 100 / 160 = 0.625, so each becomes
// 50. Negative radii end up as 0.
void scale_radii(float radii[4], float w, float h) {
    float f = 1.0f;
    auto fit = [&](float a, float b, float side) {
        if (a + b > side && a + b > 0) f = std::min(f, side / (a + b));
    };
    fit(radii[0], radii[1], w);
    fit(radii[3], radii[2], w);
    fit(radii[0], radii[3], h);
    fit(radii[1], radii[2], h);
    for (int i = 0; i < 4; ++i) radii[i] = std::max(0.0f, radii[i] * f);
}

// Uses about one point per 1.5 pixels of the largest radius, from 3 to 24: radius 12 gives 8 + 1 =
// 9. Without radii one point per corner makes a plain rectangle.
int corner_points(const float radii[4]) {
    float m = std::max({radii[0], radii[1], radii[2], radii[3]});
    return m <= 0 ? 1 : std::clamp(static_cast<int>(std::ceil(m / 1.5f)) + 1, 3, 24);
}

// Fills the shape as a triangle fan around a centre vertex, which works because a rounded
// rectangle is convex. The caller's radii are scaled in place.
void fill_rounded(Builder& b, Rect r, float radii[4], Colour c) {
    if (r.w <= 0 || r.h <= 0 || c.a == 0) return;
    scale_radii(radii, r.w, r.h);
    std::vector<Vec2> pts = outline(r, radii, corner_points(radii));
    int base = b.begin(0, -1, static_cast<int>(pts.size()) + 1);
    b.out.vertices.push_back({{r.x + r.w / 2, r.y + r.h / 2}, c, {0, 0}});
    for (Vec2 p : pts) b.out.vertices.push_back({p, c, {0, 0}});
    int n = static_cast<int>(pts.size());
    for (int i = 0; i < n; ++i) {
        b.index(base);
        b.index(base + 1 + i);
        // The remainder closes the fan: with four points the last triangle uses vertices 4 and 1.
        b.index(base + 1 + (i + 1) % n);
    }
}

// Draws the border as one quad per outline segment, between an outer and an inner outline. Both
// use the same number of points per corner, so points with the same index belong together.
void stroke_border(Builder& b, Rect r, float radii[4], const Edges& w, const Colour colours[4]) {
    if (w.top + w.right + w.bottom + w.left <= 0) return;
    scale_radii(radii, r.w, r.h);
    int per = corner_points(radii);
    // Borders wider than the box leave an inner rectangle of zero size instead of a negative one.
    Rect inner{r.x + w.left, r.y + w.top, std::max(0.0f, r.w - w.left - w.right),
               std::max(0.0f, r.h - w.top - w.bottom)};
    // The inner radius loses the wider of the two adjoining borders: radius 10 with widths 2 and 4
    // leaves 6. A border thicker than the radius gives a sharp inner corner.
    float inner_r[4] = {
        std::max(0.0f, radii[0] - std::max(w.left, w.top)), std::max(0.0f, radii[1] - std::max(w.right, w.top)),
        std::max(0.0f, radii[2] - std::max(w.right, w.bottom)), std::max(0.0f, radii[3] - std::max(w.left, w.bottom))};
    std::vector<Vec2> outer = outline(r, radii, per);
    std::vector<Vec2> in_pts = outline(inner, inner_r, per);
    int n = static_cast<int>(outer.size());
    // Segment i runs from point i to i+1; corner c's first half belongs to the side before it.
    // Sides in outline order: corner 0 (left|top), top edge, corner 1 (top|right), right edge, ...
    static const int before[4] = {3, 0, 1, 2};  // left, top, right, bottom
    static const int after[4] = {0, 1, 2, 3};   // top, right, bottom, left
    const float side_w[4] = {w.top, w.right, w.bottom, w.left};
    for (int i = 0; i < n; ++i) {
        int corner = i / per, k = i % per;
        // With per = 5, segments 0 and 1 of a corner take the side before it, 2 and 3 the side
        // after it. Segment 4 is the straight edge to the next corner and also belongs to the side
        // after. With per = 1 there are only straight edges.
        int side = k == per - 1 ? after[corner] : (2 * k < per - 1 ? before[corner] : after[corner]);
        if (side_w[side] <= 0 || colours[side].a == 0) continue;
        int j = (i + 1) % n;
        Colour c = colours[side];
        int base = b.begin(0, -1, 4);
        b.out.vertices.push_back({outer[i], c, {0, 0}});
        b.out.vertices.push_back({outer[j], c, {0, 0}});
        b.out.vertices.push_back({in_pts[j], c, {0, 0}});
        b.out.vertices.push_back({in_pts[i], c, {0, 0}});
        for (int q : {0, 1, 2, 0, 2, 3}) b.index(base + q);
    }
}

// The background fills the whole border box and the border goes on top, so a translucent border
// shows the background through it. All four radii are resolved against the box width.
void draw_box(Builder& b, Element& e, Rect r, float opacity, const Edges& bw) {
    float radii[4] = {length_px(prop(e, P::BorderTopLeftRadius), r.w), length_px(prop(e, P::BorderTopRightRadius), r.w),
                      length_px(prop(e, P::BorderBottomRightRadius), r.w),
                      length_px(prop(e, P::BorderBottomLeftRadius), r.w)};
    // fill_rounded() changes the array it is given, so it gets a copy and stroke_border() starts
    // from the computed radii.
    float copy[4] = {radii[0], radii[1], radii[2], radii[3]};
    fill_rounded(b, r, copy, fade(prop(e, P::BackgroundColor).colour, opacity));
    Colour colours[4] = {
        fade(prop(e, P::BorderTopColor).colour, opacity), fade(prop(e, P::BorderRightColor).colour, opacity),
        fade(prop(e, P::BorderBottomColor).colour, opacity), fade(prop(e, P::BorderLeftColor).colour, opacity)};
    stroke_border(b, r, radii, bw, colours);
}

void draw_text(Builder& b, Element& node, float opacity) {
    const ElementInternals& N = in(node);
    // Text that has not been shaped, or has no face, draws nothing.
    if (!N.shaped || N.face < 0) return;
    Colour c = fade(prop(node, P::Color).colour, opacity);
    if (c.a == 0) return;
    FontEngine& fonts = b.system.fonts();
    for (const TextSpan& p : N.spans) {
        for (size_t i = p.begin; i < p.end; ++i) {
            // Pen positions are in 64ths of a pixel along the shaped text. Subtracting the span's
            // start puts its first glyph at the span's origin: pen 640 in a span starting at 512
            // lies 2 pixels to the right.
            const ShapedGlyph& g = N.shaped->glyphs[i];
            const AtlasGlyph& a = fonts.glyph(g.face, g.glyph, N.font_size);
            if (a.page < 0) continue;
            // Glyphs sit on whole pixels of the inline root, which itself is laid out on whole pixels in practice.
            float x = std::round(p.origin.x + (g.pen_x - p.pen_start + g.x_offset) / 64.0f) + a.left;
            // The offset and the glyph's top are subtracted because they count upwards while y
            // grows downwards.
            float y = std::round(p.origin.y - g.y_offset / 64.0f) - a.top;
            b.quad({x, y, static_cast<float>(a.width), static_cast<float>(a.height)}, c, 0, a.page, a.u0, a.v0, a.u1,
                   a.v1);
        }
    }
}

// A focused text field's selection and caret, under its text (which its child draws afterwards).
void draw_text_edit(Builder& b, const ElementInput& input, float opacity) {
    const std::string type = input.type();
    if ((type != "text" && type != "password") || !input.has_pseudo_class(kFocus)) return;
    Colour text = fade(prop(input, P::Color).colour, opacity);
    Colour selection = text;
    // The selection is the text colour at two fifths of its alpha, so 255 becomes 102.
    selection.a = static_cast<uint8_t>(text.a * 2 / 5);
    for (Rect r : input.selection_boxes()) b.quad(r, selection, 0, -1, 0, 0, 0, 0);
    b.quad(input.caret_box(), text, 0, -1, 0, 0, 0, 0);
}

// Rectangles that do not meet give one of zero size, not an empty optional, which would mean no
// clipping at all.
std::optional<Rect> intersect(const std::optional<Rect>& a, Rect r) {
    if (!a) return r;
    float x0 = std::max(a->x, r.x), y0 = std::max(a->y, r.y);
    float x1 = std::min(a->x + a->w, r.x + r.w), y1 = std::min(a->y + a->h, r.y + r.h);
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

void draw_element(Frame& f, Element& e, float opacity);

// Static children and text are drawn first in tree order, then positioned children by z-index. A
// negative z-index therefore still draws after static siblings.
void draw_children(Frame& f, Element& e, float opacity) {
    ElementInternals& I = in(e);
    std::vector<Element*> positioned;
    for (auto& c : I.children) {
        if (!c->is_text() && layout::position_of(*c) != layout::kStatic) {
            positioned.push_back(c.get());
        } else {
            draw_element(f, *c, opacity);
        }
    }
    // The stable sort keeps tree order between equal values, and a z-index that is not a number
    // counts as 0: 1, auto, 0 is drawn as auto, 0, 1.
    std::stable_sort(positioned.begin(), positioned.end(), [](Element* x, Element* y) {
        const Property &zx = prop(*x, P::ZIndex), &zy = prop(*y, P::ZIndex);
        return (zx.unit == Unit::Number ? zx.value : 0) < (zy.unit == Unit::Number ? zy.value : 0);
    });
    for (Element* p : positioned) draw_element(f, *p, opacity);
}

// The element's own geometry (background, border, image or text) relative to `origin`.
void build_mesh(System& system, Element& e, float opacity) {
    ElementInternals& I = in(e);
    I.mesh.clear();
    // Set before the early returns, so a hidden element caches its empty mesh and is not rebuilt
    // on each pass.
    I.mesh_valid = true;
    I.mesh_opacity = opacity;
    Builder b{system, I.mesh};
    // Only this element's mesh stays empty. draw_element() still visits the children, which may be
    // visible themselves.
    if (prop(e, P::Visibility).keyword_index() != 0) return;
    if (e.is_text()) {
        draw_text(b, e, opacity);
        return;
    }
    // An element with fragments gets a complete box for each of them.
    if (!I.fragments.empty()) {
        for (Rect fr : I.fragments) draw_box(b, e, fr, opacity, I.border);
        return;
    }
    Vec2 s = e.border_box_size();
    draw_box(b, e, {0, 0, s.x, s.y}, opacity, I.border);
    if (const auto* input = dynamic_cast<const ElementInput*>(&e)) draw_text_edit(b, *input, opacity);
    if (e.tag() == "img") {
        if (const std::string* src = e.attribute("src"); src && !src->empty()) {
            const TextureEntry& t = system.texture(I.document->resolve_source(*src));
            float x = I.border.left + I.padding.left, y = I.border.top + I.padding.top;
            // With handle 0 the quad would come out as a plain white rectangle.
            if (t.handle)
                b.quad({x, y, I.content.x, I.content.y}, fade({255, 255, 255, 255}, opacity), t.handle, -1, 0, 0, 1, 1);
        }
    }
}

void draw_element(Frame& f, Element& e, float opacity) {
    ElementInternals& I = in(e);
    if (!I.displayed) return;
    // Opacity multiplies down the tree, so 0.5 inside 0.5 draws at 0.25. Text nodes use their
    // parent's value unchanged.
    if (!e.is_text()) opacity *= prop(e, P::Opacity).value;
    if (opacity <= 0) return;
    // Opacity is baked into the vertex colours, so a different value needs a new mesh even if
    // nothing else changed.
    if (!I.mesh_valid || I.mesh_opacity != opacity) build_mesh(f.system, e, opacity);
    bool relative_to_root = e.is_text() || !I.fragments.empty();
    // Text and fragments are placed relative to their inline root, other elements relative to
    // their own border box. The mesh holds no absolute position; that is in the translation.
    f.mesh(I.mesh, relative_to_root && I.inline_root ? in(*I.inline_root).absolute : I.absolute);
    if (e.is_text()) return;
    bool clips = prop(e, P::OverflowX).keyword_index() != 0 || prop(e, P::OverflowY).keyword_index() != 0;
    std::optional<Rect> saved = f.clip;
    if (clips) {
        // Children are clipped to the padding box. The element's own mesh was recorded before the
        // scissor, so its border is not cut.
        Vec2 p = e.absolute_offset(BoxArea::Padding);
        Vec2 s = e.border_box_size();
        f.clip =
            intersect(f.clip, {p.x, p.y, s.x - I.border.left - I.border.right, s.y - I.border.top - I.border.bottom});
        f.scissor(f.clip);
    }
    draw_children(f, e, opacity);
    if (clips) {
        // Restores the outer clip for the siblings that follow; if there was none, this records a
        // command to switch scissoring off.
        f.clip = saved;
        f.scissor(f.clip);
    }
    // Drawn after the clip is restored, so the scrollbar lies over the children and is not cut by
    // its owner's clip.
    if (I.scrollbar && in(*I.scrollbar).displayed) draw_element(f, *I.scrollbar, opacity);
}

}  // namespace

void build_geometry(Document& document, System& system, DrawList& out) {
    out.clear();
    Frame f{system, out, std::nullopt};
    draw_element(f, document, 1.0f);
}

void replay(const DrawList& list, System& system) {
    // The system must have a render interface by now, since the pointer is dereferenced unchecked.
    RenderInterface& r = *system.render_interface();
    for (const DrawCommand& c : list.commands) {
        switch (c.kind) {
            case DrawCommand::ScissorOn:
                r.enable_scissor(true);
                r.set_scissor(c.scissor[0], c.scissor[1], c.scissor[2], c.scissor[3]);
                break;
            case DrawCommand::ScissorOff:
                r.enable_scissor(false);
                break;
            case DrawCommand::Geometry: {
                const MeshPart& p = c.mesh->parts[c.part];
                // Atlas pages are turned into textures only here, with the renderer at hand; other
                // parts carry their handle from build time.
                TextureHandle tex = p.atlas_page >= 0 ? system.fonts().page_texture(p.atlas_page, r) : p.texture;
                r.render_geometry(c.mesh->vertices.data() + p.first_vertex, p.vertex_count,
                                  c.mesh->indices.data() + p.first_index, p.index_count, tex, c.translation);
                break;
            }
        }
    }
}

}  // namespace qrml
