// Box sizes, block flow, positioning, scrolling and placement.
#include <cmath>

#include "layout_common.h"
#include "text_util.h"
#include "ui/engine/context.h"

namespace qrml {
namespace layout {
namespace {

// Auto margins count as zero at this stage. layout_box later hands the horizontal ones their share
// of the leftover width.
float edge_length(const Property& p, float base) { return is_keyword(p) ? 0.0f : length_px(p, base); }

// Margins of the same sign overlap and the one further from zero wins, while margins of opposite
// sign add up: 20 and 10 give 20, -5 and -8 give -8, 20 and -5 give 15.
float collapse(float a, float b) {
    if (a >= 0 && b >= 0) return std::max(a, b);
    if (a < 0 && b < 0) return std::min(a, b);
    return a + b;
}

bool is_image(const Element& e) { return e.tag() == "img"; }

// A missing or empty src gives a zero size, so callers must test a dimension before dividing by it
// to keep the aspect ratio.
Vec2 image_size(Env& env, Element& e) {
    const std::string* src = e.attribute("src");
    if (!src || src->empty()) return {0, 0};
    const TextureEntry& t = env.system.texture(env.document.resolve_source(*src));
    return {static_cast<float>(t.dimensions.x), static_cast<float>(t.dimensions.y)};
}

// Both keyword indexes make the box scrollable, but layout_box treats 3 as a bar that is shown
// even when nothing overflows and 2 as a bar that appears on overflow.
bool scrolls_y(const Element& e) {
    int o = prop(e, P::OverflowY).keyword_index();
    return o == 2 || o == 3;
}

// Left wins over right and top wins over bottom. Right and bottom push the other way, so a right
// of 10px gives x = -10. The shift is reset first, so a box that stops being relative loses its
// old one.
void apply_relative(Element& e, const Containing& cb) {
    ElementInternals& I = in(e);
    I.relative = {0, 0};
    if (position_of(e) != kRelative) return;
    const Property &l = prop(e, P::Left), &r = prop(e, P::Right), &t = prop(e, P::Top), &b = prop(e, P::Bottom);
    if (!is_keyword(l)) {
        I.relative.x = length_px(l, cb.width);
    } else if (!is_keyword(r)) {
        I.relative.x = -length_px(r, cb.width);
    }
    float hb = cb.height.value_or(0);
    // A percentage needs a known containing height. Without one, top is passed over and bottom
    // gets its turn under the same condition.
    if (!is_keyword(t) && (t.unit != Unit::Percent || cb.height)) {
        I.relative.y = length_px(t, hb);
    } else if (!is_keyword(b) && (b.unit != Unit::Percent || cb.height)) {
        I.relative.y = -length_px(b, hb);
    }
}

}  // namespace

// Dropping has_layout matters when the element is shown again: the early return in layout_box
// marks just the box itself as displayed, so a cache hit would leave its descendants hidden.
void hide_subtree(Element& e) {
    in(e).displayed = false;
    in(e).has_layout = false;
    in(e).has_fill_height = false;
    for (auto& c : in(e).children) hide_subtree(*c);
}

bool is_whitespace_text(const Element& e) { return e.is_text() && trim(in(e).text).empty(); }

// One base serves all four sides, so vertical percentages follow the width that callers pass in: a
// 10% top padding in a 400px wide block is 40px. Passing 0 makes percentage edges vanish, which
// intrinsic_width uses when no containing width is known yet.
BoxEdges edges_of(const Element& e, float cb) {
    return {{edge_length(prop(e, P::MarginTop), cb), edge_length(prop(e, P::MarginRight), cb),
             edge_length(prop(e, P::MarginBottom), cb), edge_length(prop(e, P::MarginLeft), cb)},
            {length_px(prop(e, P::BorderTopWidth), cb), length_px(prop(e, P::BorderRightWidth), cb),
             length_px(prop(e, P::BorderBottomWidth), cb), length_px(prop(e, P::BorderLeftWidth), cb)},
            {length_px(prop(e, P::PaddingTop), cb), length_px(prop(e, P::PaddingRight), cb),
             length_px(prop(e, P::PaddingBottom), cb), length_px(prop(e, P::PaddingLeft), cb)}};
}

// This overwrites the stored margins too, so shares given to auto margins by an earlier layout go
// back to zero before they are worked out again.
void resolve_edges(Element& e, float cb) {
    BoxEdges b = edges_of(e, cb);
    ElementInternals& I = in(e);
    I.margin = b.margin;
    I.border = b.border;
    I.padding = b.padding;
}

// The result is a content width, or nothing when the width is left to the layout. With border-box
// sizing the edges come off: 200px with 30px of edges gives 170px, and 20px with the same edges
// stops at 0.
std::optional<float> declared_width(const Element& e, float cb) {
    const Property& w = prop(e, P::Width);
    if (is_keyword(w) || w.unit == Unit::Unknown) return std::nullopt;
    float v = length_px(w, cb);
    if (border_box_sizing(e)) v -= horizontal_edges(e);
    return std::max(0.0f, v);
}

// A percentage of an unknown containing height is treated like auto, so the contents then decide
// the height.
std::optional<float> declared_height(const Element& e, std::optional<float> cb) {
    const Property& h = prop(e, P::Height);
    if (is_keyword(h) || h.unit == Unit::Unknown || (h.unit == Unit::Percent && !cb)) return std::nullopt;
    float v = length_px(h, cb.value_or(0));
    if (border_box_sizing(e)) v -= vertical_edges(e);
    return std::max(0.0f, v);
}

// The maximum is applied before the minimum, so the minimum wins a conflict: 120 with a maximum of
// 100 and a minimum of 150 becomes 100, then 150. Limits are reduced by the edges under border-box
// sizing because w is a content width.
float clamp_width(const Element& e, float w, float cb) {
    float adjust = border_box_sizing(e) ? horizontal_edges(e) : 0.0f;
    const Property& mx = prop(e, P::MaxWidth);
    if (!is_keyword(mx)) w = std::min(w, length_px(mx, cb) - adjust);
    return std::max({w, length_px(prop(e, P::MinWidth), cb) - adjust, 0.0f});
}

// Same order as clamp_width, except that percentage limits are skipped while the containing height
// is unknown.
float clamp_height(const Element& e, float h, std::optional<float> cb) {
    float adjust = border_box_sizing(e) ? vertical_edges(e) : 0.0f;
    const Property& mx = prop(e, P::MaxHeight);
    if (!is_keyword(mx) && (mx.unit != Unit::Percent || cb)) h = std::min(h, length_px(mx, cb.value_or(0)) - adjust);
    const Property& mn = prop(e, P::MinHeight);
    if (mn.unit != Unit::Percent || cb) h = std::max(h, length_px(mn, cb.value_or(0)) - adjust);
    return std::max(h, 0.0f);
}

// Returns a border-box width without margins; `max` selects the widest or the narrowest useful
// size and also indexes the cache. A cached value is ignored while the box is dirty, so it is
// measured anew until layout_box clears the flag. Nothing but the cache is written on this
// element, so its stored edges stay as they were.
float intrinsic_width(Env& env, Element& e, bool max) {
    ElementInternals& I = in(e);
    if (I.intrinsic_valid[max] && !I.layout_dirty) return I.intrinsic[max];
    BoxEdges own = edges_of(e, 0);
    float edges = own.horizontal();
    float adjust = border_box_sizing(e) ? edges : 0.0f;
    // Just pixel limits take part, since a percentage has no containing width to refer to during
    // measuring.
    auto clamp = [&](float w) {
        const Property& mx = prop(e, P::MaxWidth);
        if (mx.unit == Unit::Px) w = std::min(w, mx.value - adjust);
        const Property& mn = prop(e, P::MinWidth);
        if (mn.unit == Unit::Px) w = std::max(w, mn.value - adjust);
        return std::max(w, 0.0f);
    };
    const Property& w = prop(e, P::Width);
    float result;
    if (w.unit == Unit::Px) {
        result = clamp(w.value - adjust) + edges;
    } else {
        float content = 0;
        if (is_image(e)) {
            content = image_size(env, e).x;
        } else {
            int d = display_of(e);
            // Items side by side add up their widths, while stacked items or blocks need just the
            // widest one.
            bool row = flex_container(d) && prop(e, P::FlexDirection).keyword_index() < 2;
            std::vector<Element*> run;
            // Neighbouring inline children have to be measured together because they share lines.
            // A block child ends the run, and the run then competes as a single candidate for the
            // widest content.
            auto flush = [&] {
                if (!run.empty()) content = std::max(content, measure_inline(env, e, run, max));
                run.clear();
            };
            int count = 0;
            for (auto& c : I.children) {
                // Blank text is dropped in a flex container but kept in a run elsewhere, where it
                // can separate words.
                if (c->is_text() ? is_whitespace_text(*c) && flex_container(d) : display_of(*c) == kNone) continue;
                if (!c->is_text() && out_of_flow(*c)) continue;
                int cd = display_of(*c);
                if (!c->is_text() && (flex_container(d) || block_level(cd))) {
                    flush();
                    BoxEdges ce = edges_of(*c, 0);
                    // The child's margins are added here because its own result stops at the
                    // border box.
                    float outer = intrinsic_width(env, *c, max) + ce.margin.left + ce.margin.right;
                    content = row ? content + outer : std::max(content, outer);
                    ++count;
                } else if (!flex_container(d)) {
                    run.push_back(c.get());
                }
            }
            flush();
            // Gaps lie between items, so three 50px items with a 10px gap need 150 + 2 * 10 =
            // 170px.
            if (row && count > 1) content += length_px(prop(e, P::ColumnGap), 0) * static_cast<float>(count - 1);
        }
        result = clamp(content) + edges;
    }
    I.intrinsic[max] = result;
    I.intrinsic_valid[max] = true;
    return result;
}

// Sizes one box and its contents: edges first, then width, then any definite height, then the
// contents, whose height settles an auto height. Forced sizes are content sizes and bypass the
// declared ones. The caller sets the offset afterwards, except that absolute boxes get theirs in
// layout_absolute.
void layout_box(Env& env, Element& e, const Containing& cb, Sizing sizing, std::optional<float> forced_w,
                std::optional<float> forced_h) {
    ElementInternals& I = in(e);
    // An absent height or forced size is stored as -1, which keeps it distinct from a real size of
    // 0.
    ElementInternals::LayoutKey key{cb.width, cb.height.value_or(-1), forced_w.value_or(-1), forced_h.value_or(-1),
                                    static_cast<int>(sizing)};
    if (I.has_layout && !I.layout_dirty && I.layout_key == key) {
        I.displayed = true;
        return;
    }
    I.displayed = true;
    // place() measures from the inline root whenever one is set, so a leftover root from an
    // earlier inline layout would put this box in the wrong spot.
    I.inline_root = nullptr;
    I.fragments.clear();
    I.mesh_valid = false;
    resolve_edges(e, cb.width);
    float edges_h = horizontal_edges(e);
    float avail = cb.width - I.margin.left - I.margin.right - edges_h;
    std::optional<float> decl_w = declared_width(e, cb.width);
    Vec2 image = is_image(e) ? image_size(env, e) : Vec2{};
    float w;
    if (forced_w) {
        w = *forced_w;
    } else if (decl_w) {
        w = clamp_width(e, *decl_w, cb.width);
    } else if (is_image(e)) {
        std::optional<float> decl_h = declared_height(e, cb.height);
        // An image with a declared height keeps its proportions: a 200x100 texture at height 50
        // becomes 200 * 50 / 100 = 100 wide.
        w = clamp_width(e, decl_h && image.y > 0 ? image.x * *decl_h / image.y : image.x, cb.width);
    } else if (sizing == Sizing::Fill) {
        w = clamp_width(e, avail, cb.width);
    } else {
        float mn = intrinsic_width(env, e, false) - edges_h;
        float mx = intrinsic_width(env, e, true) - edges_h;
        // Shrink-to-fit takes the available width but stays between the narrowest and widest
        // content. With 80 and 300 as bounds, 200 available gives 200, 50 gives 80 and 500 gives
        // 300.
        w = clamp_width(e, std::min(std::max(mn, avail), mx), cb.width);
    }
    // Auto horizontal margins of a block in flow share what the width leaves over.
    if (sizing == Sizing::Fill && !forced_w) {
        bool la = is_keyword(prop(e, P::MarginLeft)), ra = is_keyword(prop(e, P::MarginRight));
        // Auto margins are still zero here, so `rest` is all that is free: a 300px box without
        // edges in a 500px block leaves 200, or 100 per side if both are auto. A box that is too
        // wide leaves a negative rest, which becomes a zero margin.
        float rest = cb.width - w - edges_h - I.margin.left - I.margin.right;
        if (la && ra) {
            I.margin.left = I.margin.right = std::max(0.0f, rest / 2);
        } else if (la) {
            I.margin.left = std::max(0.0f, rest);
        } else if (ra) {
            I.margin.right = std::max(0.0f, rest);
        }
    }
    // Stays empty for an auto height, which tells the content layout that percentage heights
    // inside have no base.
    std::optional<float> h_def = forced_h;
    if (!h_def) {
        if (auto sh = declared_height(e, cb.height)) h_def = clamp_height(e, *sh, cb.height);
    }
    if (!h_def && is_image(e)) {
        h_def = clamp_height(e, image.x > 0 ? image.y * w / image.x : image.y, cb.height);
    }
    float bar = 0;
    if (I.scrollbar && scrolls_y(e)) {
        const Property& bw = prop(*I.scrollbar, P::Width);
        bar = bw.unit == Unit::Px ? bw.value : 0;
    }
    bool always = prop(e, P::OverflowY).keyword_index() == 3;
    // Start from the last decision about the scrollbar, so a box that keeps overflowing is laid out once.
    bool with_bar = bar > 0 && (always || I.scrollbar_width > 0);
    // The bar takes its width from the contents, not from the box, so switching it on or off means
    // laying the contents out again.
    auto contents = [&](bool reserve) {
        I.scrollbar_width = reserve ? bar : 0;
        float inner_w = std::max(0.0f, w - I.scrollbar_width);
        if (is_image(e)) return 0.0f;
        return flex_container(display_of(e)) ? layout_flex(env, e, inner_w, h_def)
                                             : layout_flow(env, e, inner_w, h_def);
    };
    float content_h = contents(with_bar);
    float h = h_def ? *h_def : clamp_height(e, content_h, cb.height);
    // The guess about the bar was wrong, so the contents are laid out again with the other choice.
    // This happens at most once, which prevents endless switching when the bar itself changes
    // whether the content fits. The 0.01 margin keeps rounding from counting as overflow.
    if (bar > 0 && !always && (content_h > h + 0.01f) != with_bar) {
        with_bar = !with_bar;
        content_h = contents(with_bar);
        h = h_def ? *h_def : clamp_height(e, content_h, cb.height);
    }
    I.content = {w, h};
    // Content shorter than the box still counts as the full box height, so the scroll height does
    // not drop below the padded box.
    I.scroll_height = I.padding.top + std::max(content_h, h) + I.padding.bottom;
    // The scroll offset is clamped once the box has its final size (when placed): a flex container lays its items
    // out more than once, and a pass that measures the content at full height must not reset the offset.
    if (I.scrollbar) place_scrollbar(e);
    apply_relative(e, cb);
    I.layout_key = key;
    I.has_layout = true;
    I.layout_dirty = false;
}

// Stacks children from top to bottom and returns the content height. `y` is the bottom of the last
// placed box and `pending` its bottom margin, held back until the next top margin is known. The
// first top margin and the last bottom margin stay inside this box: they do not collapse with its
// own.
float layout_flow(Env& env, Element& e, float width, std::optional<float> height) {
    ElementInternals& I = in(e);
    Vec2 origin{I.border.left + I.padding.left, I.border.top + I.padding.top};
    // Without a block child, all in-flow children form one inline run. With one, the inline
    // children between blocks are grouped into runs of their own.
    bool any_block = false;
    for (auto& c : I.children) {
        if (!c->is_text() && !out_of_flow(*c) && block_level(display_of(*c))) any_block = true;
    }
    float y = 0, pending = 0;
    std::vector<Element*> run;
    // A run with visible content takes the pending margin in full, as lines have no margin to
    // collapse with. A blank run is hidden and leaves `pending` alone, so the margins of the
    // blocks around it still collapse.
    auto flush = [&] {
        bool content = false;
        for (Element* r : run) content = content || !is_whitespace_text(*r);
        if (content) {
            y += pending;
            pending = 0;
            y += layout_inline(env, e, run, width, {origin.x, origin.y + y});
        } else {
            for (Element* r : run) hide_subtree(*r);
        }
        run.clear();
    };
    Containing cb{width, height};
    for (auto& c : I.children) {
        Element& child = *c;
        if (!child.is_text() && display_of(child) == kNone) {
            hide_subtree(child);
            continue;
        }
        if (!child.is_text() && out_of_flow(child)) {
            // Remembers where the box would have stood, for use when its offsets are auto. Its
            // layout waits for absolute_pass, which skips boxes not marked as displayed.
            in(child).static_position = {origin.x, origin.y + y + pending};
            in(child).displayed = true;
            continue;
        }
        if (!any_block || !block_level(display_of(child))) {
            run.push_back(&child);
            continue;
        }
        flush();
        // Must come before the margins are read, since layout_box resolves them.
        layout_box(env, child, cb, Sizing::Fill);
        ElementInternals& C = in(child);
        // With 20 pending and a top margin of 10 the gap is 20, not 30.
        float gap = collapse(pending, C.margin.top);
        C.offset = {origin.x + C.margin.left, origin.y + y + gap};
        y += gap + child.border_box_size().y;
        pending = C.margin.bottom;
    }
    flush();
    return y + pending;
}

// Places the track along the right edge inside the borders, over the padding, and the thumb within
// it. The element must own a scrollbar. It relies on the final box size and scroll height, and
// runs again from place() when the scroll offset had to be clamped.
void place_scrollbar(Element& e) {
    ElementInternals& I = in(e);
    Element& track = *I.scrollbar;
    ElementInternals& T = in(track);
    T.displayed = I.scrollbar_width > 0;
    Vec2 size = e.border_box_size();
    float track_h = size.y - I.border.top - I.border.bottom;
    T.offset = {size.x - I.border.right - I.scrollbar_width, I.border.top};
    T.content = {I.scrollbar_width, track_h};
    T.mesh_valid = false;
    if (track.child_count() == 0) return;
    Element& thumb = *track.child(0);
    ElementInternals& H = in(thumb);
    H.displayed = T.displayed;
    float client_h = track_h;
    // The thumb shows the visible share: a 200px track over 800px of content gives 0.25, or 50px.
    // A minimum height may enlarge it, but not beyond the track.
    float ratio = I.scroll_height > 0 ? std::min(1.0f, client_h / I.scroll_height) : 1.0f;
    float thumb_h = std::max(track_h * ratio, length_px(prop(thumb, P::MinHeight), track_h));
    thumb_h = std::min(thumb_h, track_h);
    float max_scroll = max_scroll_top(e);
    // The thumb travels the track length it does not cover. With 200 - 50 = 150px of travel and a
    // max_scroll of 600, a scroll offset of 300 puts it at 75.
    float y = max_scroll > 0 ? (track_h - thumb_h) * std::min(I.scroll_top, max_scroll) / max_scroll : 0;
    H.offset = {0, y};
    H.content = {I.scrollbar_width, thumb_h};
    H.mesh_valid = false;
}

namespace {

// Walks up to the nearest positioned ancestor and falls back to the root; a fixed box goes
// straight to the root. The element must have a parent.
Element& containing_block_of(Element& e, bool fixed) {
    Element* a = e.parent();
    while (a && a->parent()) {
        if (!fixed && position_of(*a) != kStatic) return *a;
        a = a->parent();
    }
    return *a;
}

// Turns relative offsets into absolute positions from the top down, because each child builds on
// the finished position of its base. The scroll offset is clamped first, as the children's
// positions subtract it.
void place(Element& e) {
    ElementInternals& I = in(e);
    if (float top = std::clamp(I.scroll_top, 0.0f, max_scroll_top(e)); top != I.scroll_top) {
        I.scroll_top = top;
        if (I.scrollbar) place_scrollbar(e);
    }
    Element* base = I.inline_root ? I.inline_root : I.parent;
    if (!base) {
        I.absolute = {I.offset.x + I.relative.x, I.offset.y + I.relative.y};
    } else {
        const ElementInternals& B = in(*base);
        // The track belongs to the scrolling box but must stay put while the content moves, so the
        // scroll offset is not applied to it.
        float scroll = base == I.parent && B.scrollbar.get() == &e ? 0 : B.scroll_top;
        I.absolute = {B.absolute.x + I.offset.x + I.relative.x, B.absolute.y + I.offset.y + I.relative.y - scroll};
    }
    for (auto& c : I.children) place(*c);
    // The scrollbar is held apart from the children, so the loop above does not reach it.
    if (I.scrollbar) place(*I.scrollbar);
}

// Lays out and places one out-of-flow box. Its ancestors need their absolute positions already,
// because both the containing block and the static position are read from them.
void layout_absolute(Env& env, Element& e) {
    ElementInternals& I = in(e);
    Element& cbe = containing_block_of(e, position_of(e) == kFixed);
    const ElementInternals& C = in(cbe);
    // Percentages and offsets refer to the area inside the containing block's borders, padding
    // included.
    Vec2 cb_size = cbe.parent() ? Vec2{cbe.border_box_size().x - C.border.left - C.border.right,
                                       cbe.border_box_size().y - C.border.top - C.border.bottom}
                                : Vec2{std::max(cbe.border_box_size().x, C.content.x), C.content.y};
    // For the root the context's dimensions replace the document's own size, and the origin is the
    // corner of the context, so document margins do not shift the box.
    if (!cbe.parent()) {
        Vec2i dims = env.document.context() ? env.document.context()->dimensions() : Vec2i{};
        cb_size = {static_cast<float>(dims.x), static_cast<float>(dims.y)};
    }
    Vec2 cb_origin = cbe.parent() ? Vec2{C.absolute.x + C.border.left, C.absolute.y + C.border.top} : Vec2{0, 0};
    // The stretched sizes below subtract margins and edges, so these must be resolved before
    // layout_box does it again.
    resolve_edges(e, cb_size.x);
    const Property &l = prop(e, P::Left), &r = prop(e, P::Right), &t = prop(e, P::Top), &b = prop(e, P::Bottom);
    std::optional<float> forced_w, forced_h;
    // Opposite offsets with an auto width stretch the box: left 10 and right 20 in a 400px block
    // leave 370 before margins and edges. The height works the same way below.
    if (!declared_width(e, cb_size.x) && !is_keyword(l) && !is_keyword(r)) {
        forced_w = clamp_width(e,
                               cb_size.x - length_px(l, cb_size.x) - length_px(r, cb_size.x) - I.margin.left -
                                   I.margin.right - horizontal_edges(e),
                               cb_size.x);
    }
    if (!declared_height(e, cb_size.y) && !is_keyword(t) && !is_keyword(b)) {
        forced_h = clamp_height(e,
                                cb_size.y - length_px(t, cb_size.y) - length_px(b, cb_size.y) - I.margin.top -
                                    I.margin.bottom - vertical_edges(e),
                                cb_size.y);
    }
    layout_box(env, e, {cb_size.x, cb_size.y}, Sizing::ShrinkToFit, forced_w, forced_h);
    I.relative = {0, 0};
    Vec2 size = e.border_box_size();
    const ElementInternals& Pn = in(*e.parent());
    Vec2 static_abs{Pn.absolute.x + I.static_position.x, Pn.absolute.y + I.static_position.y};
    float x, y;
    // Left wins when both sides are set. Right measures back from the far edge and therefore needs
    // the final size; with neither, the box stays at its static position.
    if (!is_keyword(l)) {
        x = cb_origin.x + length_px(l, cb_size.x) + I.margin.left;
    } else if (!is_keyword(r)) {
        x = cb_origin.x + cb_size.x - length_px(r, cb_size.x) - I.margin.right - size.x;
    } else {
        x = static_abs.x + I.margin.left;
    }
    if (!is_keyword(t)) {
        y = cb_origin.y + length_px(t, cb_size.y) + I.margin.top;
    } else if (!is_keyword(b)) {
        y = cb_origin.y + cb_size.y - length_px(b, cb_size.y) - I.margin.bottom - size.y;
    } else {
        y = static_abs.y + I.margin.top;
    }
    float parent_scroll = Pn.scroll_top;
    // place() works from the parent and subtracts its scroll offset, so that offset is added here
    // to cancel out. For y = 100, a parent at 40 and a scroll of 30, the offset is 90, and 40 + 90
    // - 30 is 100 again.
    I.offset = {x - Pn.absolute.x, y - Pn.absolute.y + parent_scroll};
    place(e);
}

// A box is laid out and placed before its descendants are visited, because it may be the
// containing block of an absolute box further down.
void absolute_pass(Env& env, Element& e) {
    for (auto& c : in(e).children) {
        if (!c->is_text() && in(*c).displayed && out_of_flow(*c)) layout_absolute(env, *c);
        absolute_pass(env, *c);
    }
}

}  // namespace
}  // namespace layout

// The order is fixed: normal flow gives sizes, placement gives absolute positions, and the
// out-of-flow boxes need both.
void layout_document(Document& document, System& system, Vec2 viewport) {
    using namespace layout;
    Env env{system, document};
    if (display_of(document) == kNone) {
        hide_subtree(document);
        return;
    }
    layout_box(env, document, {viewport.x, viewport.y}, Sizing::Fill);
    ElementInternals& I = in(document);
    // No parent flow sets the root's offset, so its margins are applied here.
    I.offset = {I.margin.left, I.margin.top};
    place_document(document);
    absolute_pass(env, document);
}

// Works from stored offsets and sizes without laying out any box, so the layout results must be
// current.
void place_document(Document& document) { layout::place(document); }

// The container must own a scrollbar, as place_scrollbar dereferences it without a test.
void layout_scrollbar(Element& container) { layout::place_scrollbar(container); }

}  // namespace qrml
