// Inline formatting: words of shaped text, inline boxes, inline-blocks and forced breaks in line boxes.
#include <cmath>

#include "layout_common.h"
#include "text_util.h"

namespace qrml::layout {
namespace {

// Turns a run of inline-level children into line boxes. Gatherer walks the elements in document
// order and flattens them into a list of items, break_lines cuts that list into ranges that fit
// the width, and layout_inline walks the ranges, finds a baseline for each line and writes spans,
// fragments and offsets into the elements. measure_inline gathers the same way in measuring mode,
// but adds up or compares widths without breaking lines. Lines refer to items by index, so the
// list must not change once it has been cut.
struct Item {
    enum Kind { Word, Open, Close, Atomic, Break } kind;
    Element* element;
    size_t g0 = 0, g1 = 0;  // glyphs of a word, trailing spaces included
    float width = 0;        // advance without trailing spaces
    float space = 0;        // trailing spaces
    bool breakable = true;  // a line may end before this item
};

struct FontInfo {
    int face = -1;
    float size = 12;
};

FontInfo font_of(Env& env, const Element& e) {
    FontInfo f;
    f.size = prop(e, P::FontSize).value;
    bool italic = prop(e, P::FontStyle).keyword_index() == 1;
    f.face = env.system.fonts().match(prop(e, P::FontFamily).text, italic, prop(e, P::FontWeight).keyword_index());
    return f;
}

// Ascent above and descent below the baseline of an inline box, half-leading included.
std::pair<float, float> line_extent(Env& env, const Element& e) {
    // The line height is spread evenly around the font's content height: ascent 12, descent 4 and
    // a line height of 24 leave 8 over, so the result is 16 above and 8 below. A line height
    // smaller than the content makes half negative and draws the lines together.
    FontInfo f = font_of(env, e);
    FontMetrics m = env.system.fonts().metrics(f.face, f.size);
    const Property& lh = prop(e, P::LineHeight);
    float content = m.ascent + m.descent;
    float height = lh.unit == Unit::Number    ? lh.value * f.size
                   : lh.unit == Unit::Px      ? lh.value
                   : lh.unit == Unit::Percent ? lh.value * f.size / 100.0f
                                              : content + m.line_gap;
    float half = (height - content) / 2;
    return {m.ascent + half, m.descent + half};
}

// The caller keeps last_space from one text node to the next, so spaces collapse across element
// borders: a node ending in a space followed by one starting with a space yields a single space.
// The flag must be passed through in document order.
std::string process_text(const Element& node, bool& last_space) {
    const std::string& raw = in(node).text;
    int ws = prop(node, P::WhiteSpace).keyword_index();
    bool collapse = ws == 0 || ws == 2 || ws == 4;
    int transform = prop(node, P::TextTransform).keyword_index();
    std::string out;
    bool word_start = true;
    for (size_t i = 0; i < raw.size();) {
        uint32_t cp = next_codepoint(raw, i);
        bool space = cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r';
        if (space && collapse) {
            if (!last_space) out += ' ';
            last_space = true;
            word_start = true;
            continue;
        }
        last_space = false;
        // Case changes stay within ASCII; code points from 0x80 up pass through as they are.
        if (cp < 0x80) {
            if (transform == 2 || (transform == 1 && word_start))
                cp = static_cast<uint32_t>(std::toupper(static_cast<int>(cp)));
            if (transform == 3) cp = static_cast<uint32_t>(std::tolower(static_cast<int>(cp)));
        }
        word_start = space;
        append_utf8(out, cp);
    }
    return out;
}

struct Gatherer {
    Env& env;
    Element& root;
    float width;
    bool measuring;
    std::vector<Item>& items;
    // Starts out true so that collapsible white space at the head of the run is dropped.
    bool last_space = true;

    void text(Element& node) {
        ElementInternals& N = in(node);
        FontInfo f = font_of(env, node);
        std::string processed = process_text(node, last_space);
        const Property& ls = prop(node, P::LetterSpacing);
        float spacing = ls.unit == Unit::Px ? ls.value : 0.0f;
        const ShapedText& shaped = env.system.fonts().shape(processed, f.face, f.size, spacing);
        if (!measuring) {
            // Measuring leaves the node's laid-out state alone.
            N.displayed = true;
            N.inline_root = &root;
            N.spans.clear();
            N.mesh_valid = false;
            N.shaped_source = processed;
            N.face = f.face;
            N.font_size = f.size;
            // A pointer, not a copy: layout_inline reads glyph positions through it, so the shaped
            // text must stay alive as long as the node uses it.
            N.shaped = &shaped;
        }
        const std::string& s = processed;
        const auto& g = shaped.glyphs;
        bool nowrap = prop(node, P::WhiteSpace).keyword_index() == 2;
        size_t i = 0;
        while (i < g.size()) {
            // A word is a stretch of non-space glyphs plus the spaces after it. A node that begins
            // with a space yields a first word of width 0, which break_lines and layout_inline
            // both test for.
            Item it{Item::Word, &node};
            it.g0 = i;
            // Advances are summed as integers in 64ths of a pixel and divided once, so no rounding
            // builds up within a word: 640 makes 10 px.
            int32_t w = 0, sp = 0;
            while (i < g.size() && s[g[i].cluster] != ' ') w += g[i++].advance;
            while (i < g.size() && s[g[i].cluster] == ' ') sp += g[i++].advance;
            it.g1 = i;
            it.width = w / 64.0f;
            it.space = sp / 64.0f;
            // In nowrap text a line may still end before the node's first word, but not between
            // its words.
            it.breakable = !nowrap || it.g0 == 0;
            items.push_back(it);
        }
    }

    void element(Element& e) {
        int d = display_of(e);
        if (d == kNone) {
            hide_subtree(e);
            return;
        }
        if (out_of_flow(e)) {
            if (!measuring) {
                in(e).static_position = {0, 0};
                in(e).displayed = true;
            }
            return;
        }
        if (e.tag() == "br") {
            in(e).displayed = true;
            items.push_back({Item::Break, &e});
            // White space right after a forced break would begin a line, so it collapses away.
            last_space = true;
            return;
        }
        if (d == kInline && e.tag() != "img") {
            ElementInternals& I = in(e);
            BoxEdges b = edges_of(e, width);
            if (!measuring) {
                I.displayed = true;
                I.fragments.clear();
                I.mesh_valid = false;
                resolve_edges(e, width);
            }
            // The left and right edges of an inline box are items of their own, so they take up
            // width where the box starts and ends, however its content is split over lines.
            items.push_back({Item::Open, &e, 0, 0, b.margin.left + b.border.left + b.padding.left});
            for (auto& c : I.children) add(*c);
            items.push_back({Item::Close, &e, 0, 0, b.padding.right + b.border.right + b.margin.right, 0, false});
            return;
        }
        Item it{Item::Atomic, &e};
        if (measuring) {
            BoxEdges b = edges_of(e, width);
            it.width = intrinsic_width(env, e, true) + b.margin.left + b.margin.right;
            // While measuring, space carries the min-content width for measure_inline to read. In
            // real layout it stays 0 for atomic items, so break_lines sees no trailing space.
            it.space = intrinsic_width(env, e, false) + b.margin.left + b.margin.right;  // min-content while measuring
        } else {
            // Lines cannot be broken before the box's width is known, so it is laid out here; its
            // offset follows in layout_inline.
            layout_box(env, e, {width, std::nullopt}, Sizing::ShrinkToFit);
            in(e).inline_root = &root;
            it.width = e.border_box_size().x + in(e).margin.left + in(e).margin.right;
        }
        last_space = false;
        items.push_back(it);
    }

    void add(Element& e) {
        if (e.is_text()) {
            text(e);
        } else {
            element(e);
        }
    }
};

struct Line {
    size_t first = 0, last = 0;  // items [first, last)
    float width = 0;
};

// Fills lines greedily. With 100 available, a word of 60 with a space of 5 brings x to 65; a next
// word of 50 would reach 115, so the line closes with width 60 and the word opens a new one. The
// space after the last word is held in trailing, so that it can be left out of the line's width.
std::vector<Line> break_lines(const std::vector<Item>& items, float avail) {
    std::vector<Line> lines;
    Line line;
    float x = 0, trailing = 0;
    bool has_content = false;
    size_t open_run = SIZE_MAX;  // first of the Open items right before the current position
    float open_w = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        switch (it.kind) {
            case Item::Open:
                if (open_run == SIZE_MAX) open_run = i, open_w = 0;
                open_w += it.width;
                x += it.width;
                trailing = 0;
                break;
            case Item::Close:
                x += it.width;
                trailing = 0;
                break;
            case Item::Break:
                // The break belongs to the line it ends, which is where layout_inline gives it an
                // offset.
                line.last = i + 1;
                line.width = x - trailing;
                lines.push_back(line);
                line = {i + 1, i + 1, 0};
                x = trailing = 0;
                has_content = false;
                open_run = SIZE_MAX;
                break;
            case Item::Word:
            case Item::Atomic: {
                // Wrapping needs content on the line, so a word wider than the available width
                // overflows instead of leaving an empty line before it. The 0.01 absorbs float
                // rounding in the summed widths.
                if (has_content && it.breakable && x + it.width > avail + 0.01f) {
                    // Boxes opened just before the word move down with it, so their left edge does
                    // not stay behind alone. The new line then starts at their summed edges, for
                    // example 4 + 6 = 10.
                    size_t cut = open_run != SIZE_MAX ? open_run : i;
                    line.last = cut;
                    line.width = x - trailing - (open_run != SIZE_MAX ? open_w : 0);
                    lines.push_back(line);
                    line = {cut, cut, 0};
                    x = open_run != SIZE_MAX ? open_w : 0;
                }
                if (!has_content && it.kind == Item::Word && it.width == 0) {
                    // Spaces at the start of a line are dropped.
                    open_run = SIZE_MAX;
                    break;
                }
                x += it.width + it.space;
                trailing = it.space;
                has_content = true;
                open_run = SIZE_MAX;
                break;
            }
        }
    }
    line.last = items.size();
    line.width = x - trailing;
    // An empty run still gets one line, and with it the height of the strut. A run that ends in a
    // break gets no extra line.
    if (line.last > line.first || lines.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

// With max, widths add up between forced breaks, less the last trailing space; otherwise the
// widest single item counts. Words of 30 and 20, each with a space of 4, measure 54 and 30.
float measure_inline(Env& env, Element& e, const std::vector<Element*>& run, bool max) {
    std::vector<Item> items;
    Gatherer g{env, e, 1e9f, true, items};
    for (Element* r : run) g.add(*r);
    float best = 0, x = 0, trailing = 0;
    for (const Item& it : items) {
        if (it.kind == Item::Break) {
            best = std::max(best, x - trailing);
            x = trailing = 0;
        } else if (max) {
            x += it.width + (it.kind == Item::Word ? it.space : 0);
            trailing = it.kind == Item::Word ? it.space : 0;
        } else {
            best = std::max(best, it.kind == Item::Atomic ? it.space : it.width);
        }
    }
    return std::max(best, x - trailing);
}

float layout_inline(Env& env, Element& e, const std::vector<Element*>& run, float width, Vec2 origin) {
    std::vector<Item> items;
    Gatherer g{env, e, width, false, items};
    for (Element* r : run) g.add(*r);
    std::vector<Line> lines = break_lines(items, width);
    // The container's own font sets the least extent of a line, even of one without words.
    auto strut = line_extent(env, e);
    int align = prop(e, P::TextAlign).keyword_index();
    float y = 0;
    std::vector<Element*> open;  // inline boxes open at the current position
    for (const Line& line : lines) {
        float above = strut.first, below = strut.second;
        for (size_t i = line.first; i < line.last; ++i) {
            const Item& it = items[i];
            if (it.kind == Item::Word || it.kind == Item::Open) {
                auto ext = line_extent(env, *it.element);
                above = std::max(above, ext.first);
                below = std::max(below, ext.second);
            } else if (it.kind == Item::Atomic) {
                Element& a = *it.element;
                // An atomic box stands on the baseline with its bottom margin edge, so its outer
                // height lies wholly above: 40 over a strut of 12 and 4 makes a line of 44.
                above = std::max(above, a.border_box_size().y + in(a).margin.top + in(a).margin.bottom);
            }
        }
        float baseline = y + above;
        float x = align == 1 ? width - line.width : align == 2 ? (width - line.width) / 2 : 0;
        // With a width of 200, a line of 80 starts at 120 for align 1 and at 60 for align 2. A
        // line longer than the width is held at 0 and overflows on the right.
        x = std::max(x, 0.0f) + origin.x;
        // Runs parallel to open and holds the left edge of each box's fragment on this line. Boxes
        // carried over from the line before start again at the line's left.
        std::vector<float> starts(open.size(), x);
        bool placed = false;
        for (size_t i = line.first; i < line.last; ++i) {
            const Item& it = items[i];
            ElementInternals& I = in(*it.element);
            switch (it.kind) {
                case Item::Word: {
                    auto& spans = I.spans;
                    // Adjoining words on the same baseline share one span, so [0, 4) and [4, 9)
                    // become [0, 9). A new baseline starts a new span.
                    bool extend =
                        !spans.empty() && spans.back().end == it.g0 && spans.back().origin.y == origin.y + baseline;
                    if (extend) {
                        spans.back().end = it.g1;
                    } else if (it.g1 > it.g0 && (placed || it.width > 0)) {
                        spans.push_back({it.g0, it.g1, {x, origin.y + baseline}, I.shaped->glyphs[it.g0].pen_x});
                    }
                    // Spaces at the start of a line do not move x, in step with break_lines, which
                    // left them out of the width.
                    if (placed || it.width > 0) x += it.width + it.space;
                    placed = placed || it.width > 0;
                    break;
                }
                case Item::Open:
                    open.push_back(it.element);
                    // Margins lie outside the fragment: it starts after the left one here and ends
                    // before the right one at Close.
                    starts.push_back(x + I.margin.left);
                    x += it.width;
                    break;
                case Item::Close: {
                    x += it.width;
                    auto pos = std::find(open.begin(), open.end(), it.element);
                    if (pos != open.end()) {
                        size_t k = static_cast<size_t>(pos - open.begin());
                        float x1 = x - I.margin.right;
                        FontInfo f = font_of(env, *it.element);
                        FontMetrics m = env.system.fonts().metrics(f.face, f.size);
                        // The fragment's height comes from the font, padding and border, while the
                        // line's comes from line_extent. Vertical padding therefore reaches into
                        // neighbouring lines without pushing them apart.
                        float top = origin.y + baseline - m.ascent - I.padding.top - I.border.top;
                        float bottom = origin.y + baseline + m.descent + I.padding.bottom + I.border.bottom;
                        I.fragments.push_back({starts[k], top, x1 - starts[k], bottom - top});
                        // Both lists must lose the same index, or later boxes would pick up the
                        // wrong start.
                        open.erase(pos);
                        starts.erase(starts.begin() + static_cast<long>(k));
                    }
                    break;
                }
                case Item::Atomic: {
                    Element& a = *it.element;
                    I.offset = {x + I.margin.left, origin.y + baseline - a.border_box_size().y - I.margin.bottom};
                    x += it.width;
                    placed = true;
                    break;
                }
                case Item::Break:
                    I.offset = {x, origin.y + baseline};
                    break;
            }
        }
        // Boxes still open continue on the next line; close their fragment at the line's end.
        for (size_t k = 0; k < open.size(); ++k) {
            ElementInternals& I = in(*open[k]);
            FontInfo f = font_of(env, *open[k]);
            FontMetrics m = env.system.fonts().metrics(f.face, f.size);
            float top = origin.y + baseline - m.ascent - I.padding.top - I.border.top;
            float bottom = origin.y + baseline + m.descent + I.padding.bottom + I.border.bottom;
            // The right edge belongs to the Close item on a later line, so nothing is taken off x
            // here.
            I.fragments.push_back({starts[k], top, x - starts[k], bottom - top});
        }
        y = baseline + below;
    }
    // Boxes of inline elements and text nodes: their first fragment or line.
    for (const Item& it : items) {
        ElementInternals& I = in(*it.element);
        if (it.kind == Item::Open) {
            I.inline_root = &e;
            Rect r = I.fragments.empty() ? Rect{} : I.fragments.front();
            I.offset = {r.x, r.y};
            I.content = {std::max(0.0f, r.w - horizontal_edges(*it.element)),
                         std::max(0.0f, r.h - vertical_edges(*it.element))};
        } else if (it.kind == Item::Word && it.g0 == 0) {
            // Just the node's first word starts at glyph 0, so this runs once per text node, after
            // its spans are complete.
            FontMetrics m = env.system.fonts().metrics(I.face, I.font_size);
            I.margin = I.padding = I.border = {};
            float w = 0;
            for (const TextSpan& p : I.spans) {
                // A span ends where the next glyph begins, or at the full shaped width after the
                // last glyph: pen positions 640 to 1920 make 20 px. The widest span gives the node
                // its width.
                int32_t end = p.end < I.shaped->glyphs.size() ? I.shaped->glyphs[p.end].pen_x : I.shaped->width;
                w = std::max(w, (end - p.pen_start) / 64.0f);
            }
            Vec2 o = I.spans.empty() ? Vec2{origin.x, origin.y} : I.spans.front().origin;
            // Spans store the baseline, so the ascent is taken off to reach the top of the box.
            I.offset = {o.x, o.y - m.ascent};
            I.content = {w, m.ascent + m.descent};
        } else if (it.kind == Item::Break) {
            I.inline_root = &e;
        }
    }
    return y;
}

}  // namespace qrml::layout
