// Helpers shared by the block, inline and flex layout code.
#pragma once

#include <algorithm>
#include <optional>

#include "internals.h"
#include "ui/engine/document.h"
#include "ui/engine/system.h"

namespace qrml::layout {

using P = PropertyId;

enum Display { kNone, kBlock, kInline, kInlineBlock, kFlowRoot, kFlex, kInlineFlex, kTable, kInlineTable };
enum Position { kStatic, kRelative, kAbsolute, kFixed };

inline const Property& prop(const Element& e, P id) { return in(e).computed[static_cast<size_t>(id)]; }
inline bool is_keyword(const Property& p) { return p.unit == Unit::Keyword; }
inline int display_of(const Element& e) {
    if (e.is_text()) return kInline;
    int d = prop(e, P::Display).keyword_index();
    return d > kInlineTable ? kBlock : d;  // table parts lay out as blocks
}
inline int position_of(const Element& e) { return e.is_text() ? kStatic : prop(e, P::Position).keyword_index(); }
inline bool out_of_flow(const Element& e) {
    int p = position_of(e);
    return p == kAbsolute || p == kFixed;
}
inline bool block_level(int d) { return d == kBlock || d == kFlowRoot || d == kFlex || d == kTable; }
inline bool atomic_inline(int d) { return d == kInlineBlock || d == kInlineFlex || d == kInlineTable; }
inline bool flex_container(int d) { return d == kFlex || d == kInlineFlex; }

inline float horizontal_edges(const Element& e) {
    const ElementInternals& I = in(e);
    return I.padding.left + I.padding.right + I.border.left + I.border.right;
}
inline float vertical_edges(const Element& e) {
    const ElementInternals& I = in(e);
    return I.padding.top + I.padding.bottom + I.border.top + I.border.bottom;
}
// How far the content of `e` can scroll: its scroll height less the padding box it shows it in.
inline float max_scroll_top(const Element& e) {
    const ElementInternals& I = in(e);
    return std::max(0.0f, I.scroll_height - (I.content.y + I.padding.top + I.padding.bottom));
}
inline bool border_box_sizing(const Element& e) { return prop(e, P::BoxSizing).keyword_index() == 1; }

struct Env {
    System& system;
    Document& document;
};

// Box with content width and optional definite content height.
struct Containing {
    float width = 0;
    std::optional<float> height;
};

enum class Sizing { Fill, ShrinkToFit };

struct BoxEdges {
    Edges margin, border, padding;
    float horizontal() const { return border.left + border.right + padding.left + padding.right; }
};
BoxEdges edges_of(const Element& e, float cb_width);
void resolve_edges(Element& e, float cb_width);
std::optional<float> declared_width(const Element& e, float cb_width);
std::optional<float> declared_height(const Element& e, std::optional<float> cb_height);
float clamp_width(const Element& e, float w, float cb_width);
float clamp_height(const Element& e, float h, std::optional<float> cb_height);
// Border-box width the content would like without (max) or with every (min) line break.
float intrinsic_width(Env& env, Element& e, bool max);
void layout_box(Env& env, Element& e, const Containing& cb, Sizing sizing, std::optional<float> forced_w = {},
                std::optional<float> forced_h = {});
float layout_flow(Env& env, Element& e, float width, std::optional<float> height);
float layout_flex(Env& env, Element& e, float width, std::optional<float> height);
// Lays inline-level children out in line boxes starting at `origin` (relative to e's border box); returns height.
float layout_inline(Env& env, Element& e, const std::vector<Element*>& run, float width, Vec2 origin);
float measure_inline(Env& env, Element& e, const std::vector<Element*>& run, bool max);
void hide_subtree(Element& e);
void place_scrollbar(Element& e);
bool is_whitespace_text(const Element& e);

}  // namespace qrml::layout
