// Single-line flex layout: basis, grow and shrink with min/max freezing, justify-content, align-items, gaps.
#include <cmath>
#include <tuple>

#include "layout_common.h"

namespace qrml::layout {
namespace {

// Sizes and places the children of a flex container along a single line. layout_flex builds a
// FlexLayout for the container and runs its four steps in a fixed order, because they hand results
// on through the shared item list: collect fills basis and hypo, resolve_lengths turns them into
// target, cross_sizes lays the items out at that target and finds the line's cross size, and
// position writes the offsets. Main sizes are content-box sizes, with margins, padding and border
// kept apart in extra. Text children join the same list, but the inline code measures and lays
// them out.
struct FlexItem {
    Element* e;
    float basis = 0, hypo = 0, target = 0;  // content-box main sizes
    float extra = 0;                        // main-axis margins, padding and border
    float grow = 0, shrink = 0;
    bool frozen = false;
    bool auto_start = false, auto_end = false;  // auto main-axis margins
    float cross = 0;                            // border-box cross size
    bool text = false;  // a text node standing as an anonymous item, laid out as a line run of the container
};

// Callers pass the container's width and height whichever way the main axis runs. A row item is
// clamped against the width, a column item against the height, which may be indefinite.
float clamp_main(const Element& e, bool row, float v, float cb_main, std::optional<float> cb_cross) {
    return row ? clamp_width(e, v, cb_main) : clamp_height(e, v, cb_cross);
}

// Leading space and space between items; without free space the spacing values fall back as CSS says.
std::pair<float, float> justify(int mode, float free, size_t n) {
    float count = static_cast<float>(n);
    switch (mode) {
        case 1:
            // Modes 1 and 2 keep a negative free, so an overflowing line begins before the main
            // start: -40 gives a start of -40 or -20.
            return {free, 0.0f};
        case 2:
            return {free / 2, 0.0f};
        case 3:
            // There are n - 1 spaces between items, so 90 free with 4 items gives 30 each. The n >
            // 1 test avoids a division by zero for a lone item.
            return {0.0f, free > 0 && n > 1 ? free / (count - 1) : 0.0f};
        case 4:
            // Half a share goes before the first item and a full one between items: 120 free with
            // 3 items gives 20 and 40.
            return free > 0 ? std::pair{free / (2 * count), free / count} : std::pair{free / 2, 0.0f};
        case 5:
            return free > 0 ? std::pair{free / (count + 1), free / (count + 1)} : std::pair{free / 2, 0.0f};
        default:
            return {0.0f, 0.0f};
    }
}

struct FlexLayout {
    Env& env;
    Element& e;
    float width;
    std::optional<float> height;
    bool row = true, reverse = false;
    Vec2 origin;
    // Empty for a column without a definite height; nothing is flexed then.
    std::optional<float> main_def;
    float gap = 0;
    std::vector<FlexItem> items;
    float main_size = 0, cross_size = 0;

    // Reads the container's own border and padding, so these must be resolved before construction.
    FlexLayout(Env& env_, Element& e_, float w, std::optional<float> h) : env(env_), e(e_), width(w), height(h) {
        ElementInternals& I = in(e);
        int dir = prop(e, P::FlexDirection).keyword_index();
        row = dir < 2;
        reverse = dir == 1 || dir == 3;
        origin = {I.border.left + I.padding.left, I.border.top + I.padding.top};
        main_def = row ? std::optional<float>(width) : height;
        gap = length_px(prop(e, row ? P::ColumnGap : P::RowGap), main_def.value_or(0));
    }
    // The size test keeps an empty list from wrapping the unsigned subtraction. Three items with a
    // gap of 10 take 20.
    float gaps() const { return items.size() > 1 ? gap * static_cast<float>(items.size() - 1) : 0.0f; }

    // Items with their flex basis and hypothetical main size.
    void collect() {
        ElementInternals& I = in(e);
        Containing cb{width, height};
        for (auto& c : I.children) {
            Element& child = *c;
            if (child.is_text()) {
                if (is_whitespace_text(child)) {
                    // White space makes no item, or it would add a gap and a share of
                    // justify-content.
                    hide_subtree(child);
                    continue;
                }
                FlexItem it{&child};
                it.text = true;
                it.shrink = 1;
                // In a row, text starts from its unwrapped width and may shrink from there; in a
                // column, its basis is the height of its lines at the container's width. The zero
                // origin is provisional, as position lays the text out again.
                it.basis =
                    row ? measure_inline(env, e, {&child}, true) : layout_inline(env, e, {&child}, width, {0, 0});
                it.hypo = it.basis;
                items.push_back(it);
                continue;
            }
            if (display_of(child) == kNone) {
                hide_subtree(child);
                continue;
            }
            if (out_of_flow(child)) {
                in(child).static_position = origin;
                in(child).displayed = true;
                continue;
            }
            FlexItem it{&child};
            resolve_edges(child, width);
            ElementInternals& C = in(child);
            // Remembered here because the resolved margins are plain numbers that no longer tell
            // which of them were auto.
            it.auto_start = is_keyword(prop(child, row ? P::MarginLeft : P::MarginTop));
            it.auto_end = is_keyword(prop(child, row ? P::MarginRight : P::MarginBottom));
            it.extra = row ? C.margin.left + C.margin.right + horizontal_edges(child)
                           : C.margin.top + C.margin.bottom + vertical_edges(child);
            it.grow = prop(child, P::FlexGrow).value;
            it.shrink = prop(child, P::FlexShrink).value;
            const Property& fb = prop(child, P::FlexBasis);
            float edges = row ? horizontal_edges(child) : vertical_edges(child);
            std::optional<float> basis;
            // A percentage basis counts only against a definite main size. Failing that, the
            // declared size is tried, and then the content is measured.
            if (!is_keyword(fb) && (fb.unit != Unit::Percent || main_def)) {
                // The basis is kept as a content-box size: 100 with border-box sizing and 12 of
                // padding and border becomes 88.
                basis = length_px(fb, main_def.value_or(0)) - (border_box_sizing(child) ? edges : 0.0f);
            } else if (auto decl = row ? declared_width(child, width) : declared_height(child, height)) {
                basis = decl;
            }
            if (!basis) {
                if (row) {
                    basis = intrinsic_width(env, child, true) - edges;
                } else if (C.has_fill_height && !C.layout_dirty && C.fill_width == width) {
                    basis = C.fill_height;  // measured at this width before, nothing inside changed since
                } else {
                    // A column item's content height takes a full layout to find, so the result is
                    // stored with the width it was measured at and reused while that width holds
                    // and the child is not dirty.
                    layout_box(env, child, cb, Sizing::Fill);
                    basis = C.content.y;
                    C.fill_width = width;
                    C.fill_height = *basis;
                    C.has_fill_height = true;
                    resolve_edges(child, width);
                }
            }
            it.basis = std::max(0.0f, *basis);
            it.hypo = clamp_main(child, row, it.basis, width, height);
            items.push_back(it);
        }
    }

    // Flexible lengths: distribute, clamp, freeze the violators and repeat (CSS Flexbox 9.7).
    void resolve_lengths() {
        // Without a definite main size there is no space to distribute: items keep their
        // hypothetical sizes and the container takes their sum.
        if (!main_def) {
            main_size = gaps();
            for (auto& it : items) {
                it.target = it.hypo;
                main_size += it.hypo + it.extra;
            }
            return;
        }
        main_size = *main_def;
        float space = main_size - gaps();
        float used = 0;
        for (auto& it : items) used += it.hypo + it.extra;
        // Decided once from the hypothetical sizes; the line keeps growing or shrinking through
        // all rounds, even when clamping changes the sum.
        bool growing = used < space;
        for (auto& it : items) {
            float factor = growing ? it.grow : it.shrink;
            // Items that cannot flex in this direction are frozen at once: factor 0, already cut
            // by a maximum while growing, or already raised by a minimum while shrinking.
            it.frozen = factor == 0 || (growing && it.basis > it.hypo) || (!growing && it.basis < it.hypo);
            it.target = it.hypo;
        }
        float initial = space;
        for (auto& it : items) initial -= it.extra + (it.frozen ? it.target : it.basis);
        // A round with a violation freezes at least one item, so n + 1 rounds are enough. Example:
        // in 300 px, two items have basis 0 and grow 1, the first with a minimum of 200. Both get
        // 150, the first is raised to 200 and frozen, and the next round gives the second the
        // remaining 100.
        for (size_t round = 0; round <= items.size(); ++round) {
            float free = space, factors = 0, scaled = 0;
            bool any = false;
            for (auto& it : items) {
                free -= it.extra + (it.frozen ? it.target : it.basis);
                if (it.frozen) continue;
                any = true;
                factors += growing ? it.grow : it.shrink;
                scaled += it.shrink * it.basis;
            }
            if (!any) break;
            // Factors summing to less than 1 hand out just that fraction of the initial space: a
            // lone item with grow 0.5 and 100 free gets 50.
            if (factors < 1 && std::fabs(initial * factors) < std::fabs(free)) free = initial * factors;
            float violation = 0;
            std::vector<float> raw(items.size());
            for (size_t k = 0; k < items.size(); ++k) {
                FlexItem& it = items[k];
                if (it.frozen) continue;
                float share = 0;
                if (growing && factors > 0) share = free * it.grow / factors;
                // Shrinking weighs the factor by the basis, so larger items give up more: bases of
                // 300 and 100 with shrink 1 in 300 px lose 75 and 25.
                if (!growing && scaled > 0) share = free * it.shrink * it.basis / scaled;
                raw[k] = it.basis + share;
                it.target = std::max(0.0f, clamp_main(*it.e, row, raw[k], width, height));
                // The sign of the sum tells which limits win the round. Above zero the raised
                // items freeze, below zero the cut ones, and at zero the remaining items are done.
                violation += it.target - raw[k];
            }
            for (size_t k = 0; k < items.size(); ++k) {
                FlexItem& it = items[k];
                if (it.frozen) continue;
                if (violation == 0 || (violation > 0 && it.target > raw[k]) || (violation < 0 && it.target < raw[k])) {
                    it.frozen = true;
                }
            }
            if (violation == 0) break;
        }
    }

    // The item's values are numbered one above the container's, since its 0 defers to align-items;
    // 3 on the item means the same as 2 on the container.
    int align_of(const Element& c) const {
        int s = prop(c, P::AlignSelf).keyword_index();
        return s == 0 ? prop(e, P::AlignItems).keyword_index() : s - 1;  // 0 flex-start .. 4 stretch
    }
    bool stretches(const Element& c) const {
        return align_of(c) == 4 && is_keyword(prop(c, row ? P::Height : P::Width)) &&
               !is_keyword(prop(c, row ? P::MarginTop : P::MarginLeft)) &&
               !is_keyword(prop(c, row ? P::MarginBottom : P::MarginRight));
    }

    // Lays every item out at its main size and finds the line's cross size.
    void cross_sizes() {
        Containing cb{width, height};
        std::optional<float> cross_def = row ? height : std::optional<float>(width);
        float line_cross = 0;
        for (auto& it : items) {
            Element& c = *it.e;
            if (it.text) {
                float w = row ? it.target : text_cross_width(it);
                // Shrinking may have narrowed the text since collect, so its lines are broken
                // again at the target width to get their height.
                it.cross = row ? layout_inline(env, e, {&c}, w, {0, 0}) : w;
                line_cross = std::max(line_cross, it.cross);
                continue;
            }
            if (row) {
                std::optional<float> fh;
                // With a definite height a stretched item gets its final height in this pass: 100
                // less 10 of margins and 6 of edges is 84. The edges are resolved first because
                // the subtraction reads them.
                if (stretches(c) && cross_def) {
                    resolve_edges(c, width);
                    fh = std::max(0.0f, *cross_def - in(c).margin.top - in(c).margin.bottom - vertical_edges(c));
                }
                layout_box(env, c, cb, Sizing::ShrinkToFit, it.target, fh);
                it.cross = c.border_box_size().y + in(c).margin.top + in(c).margin.bottom;
            } else {
                std::optional<float> fw;
                if (stretches(c)) {
                    resolve_edges(c, width);
                    fw = std::max(0.0f, width - in(c).margin.left - in(c).margin.right - horizontal_edges(c));
                }
                layout_box(env, c, cb, Sizing::ShrinkToFit, fw, it.target);
                it.cross = c.border_box_size().x + in(c).margin.left + in(c).margin.right;
            }
            line_cross = std::max(line_cross, it.cross);
        }
        cross_size = cross_def ? *cross_def : line_cross;
        // A row of automatic height learns its cross size only after measuring its items, so the
        // stretched ones are laid out once more at that height.
        if (!row || cross_def) return;
        for (auto& it : items) {
            Element& c = *it.e;
            if (it.text || !stretches(c)) continue;
            float fh = std::max(0.0f, cross_size - in(c).margin.top - in(c).margin.bottom - vertical_edges(c));
            layout_box(env, c, cb, Sizing::ShrinkToFit, it.target, fh);
            it.cross = cross_size;
        }
    }

    // Text that does not stretch takes no more than its unwrapped width, which leaves position
    // room to shift it sideways.
    float text_cross_width(const FlexItem& it) const {
        if (align_of(*it.e) == 4) return width;
        return std::min(width, measure_inline(env, e, {it.e}, true));
    }

    // Main-axis positions, computed from main-start and mirrored for the reverse directions.
    void position() {
        float used = gaps();
        int autos = 0;
        for (auto& it : items) {
            used += it.target + it.extra;
            autos += it.auto_start + it.auto_end;
        }
        float free = main_size - used;
        float start = 0, between = 0, per_auto = 0;
        size_t n = items.size();
        // Auto margins take positive free space ahead of justify-content: 90 over 3 margins is 30
        // each. Without free space they become 0 and justify-content applies.
        if (autos > 0 && free > 0) {
            per_auto = free / static_cast<float>(autos);
        } else {
            std::tie(start, between) = justify(prop(e, P::JustifyContent).keyword_index(), free, n);
        }
        float cursor = start;
        for (auto& it : items) {
            Element& c = *it.e;
            if (it.text) {
                float pos = reverse ? main_size - cursor - it.target : cursor;
                int a = align_of(c);
                float cpos = a == 1 ? cross_size - it.cross : a == 2 ? (cross_size - it.cross) / 2 : 0;
                Vec2 at = row ? Vec2{origin.x + pos, origin.y + cpos} : Vec2{origin.x + cpos, origin.y + pos};
                // Replaces the spans that earlier passes left at a provisional origin.
                layout_inline(env, e, {&c}, row ? it.target : it.cross, at);
                cursor += it.target + gap + between;
                continue;
            }
            ElementInternals& C = in(c);
            // The margins must be written before outer is computed, or the cursor would not step
            // over them.
            if (it.auto_start) (row ? C.margin.left : C.margin.top) = per_auto;
            if (it.auto_end) (row ? C.margin.right : C.margin.bottom) = per_auto;
            Vec2 size = c.border_box_size();
            float outer = row ? size.x + C.margin.left + C.margin.right : size.y + C.margin.top + C.margin.bottom;
            float pos = reverse ? main_size - cursor - outer : cursor;
            float cross_outer = row ? size.y + C.margin.top + C.margin.bottom : size.x + C.margin.left + C.margin.right;
            int a = align_of(c);
            float cpos = a == 1 ? cross_size - cross_outer : a == 2 ? (cross_size - cross_outer) / 2 : 0;
            if (row) {
                C.offset = {origin.x + pos + C.margin.left, origin.y + cpos + C.margin.top};
            } else {
                C.offset = {origin.x + cpos + C.margin.left, origin.y + pos + C.margin.top};
            }
            cursor += outer + gap + between;
        }
    }
};

}  // namespace

// Returns the content height, which is the cross size of a row and the main size of a column.
float layout_flex(Env& env, Element& e, float width, std::optional<float> height) {
    FlexLayout f(env, e, width, height);
    f.collect();
    f.resolve_lengths();
    f.cross_sizes();
    f.position();
    return f.row ? f.cross_size : f.main_size;
}

}  // namespace qrml::layout
