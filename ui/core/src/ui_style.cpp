/*
 * Turns typed style values into engine properties and keeps them in a map with one entry per
 * property id. Setters convert their argument to a length, colour, number, string or keyword and
 * pass it to set_property, so the last call for a property wins. Enumerations go through keyword
 * tables indexed by their numeric value. Setters that cover several sides or axes write each one
 * separately, which lets a later call change just one of them. Elements apply the collected
 * properties to their nodes.
 */
#include "ui/core/ui_style.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/core/ui_element.h"

namespace vanticui {
namespace {

using qrml::PropertyId;

// The keyword written for each value of an enumeration; `fallback` null means other values write nothing.
struct KeywordTable {
    // Points into one of the constant arrays below without owning it; count is that array's length
    // and the bound checked by pick.
    const std::string_view* names;
    size_t count;
    const char* fallback;
    // With a fallback, a value past the end gives that keyword: 7 in the overflow table gives
    // "visible". Without one the result is empty, as for 2 in the position table, and set_keyword
    // then writes nothing.
    std::string_view pick(uint32_t value) const {
        if (value < count) return names[value];
        return fallback ? std::string_view(fallback) : std::string_view();
    }
};

// Keeps only the array's data pointer, so the array must outlive the table. The callers pass
// constants that live as long as the program.
template <size_t N>
constexpr KeywordTable table(const std::array<std::string_view, N>& names, const char* fallback) {
    return {names.data(), N, fallback};
}

// In this and the following arrays the position is the enumeration's numeric value, so reordering
// entries, or inserting one before the end, changes what existing values mean.
constexpr std::array<std::string_view, 2> kVisibility{"visible", "hidden"};
constexpr std::array<std::string_view, 2> kPosition{"absolute", "relative"};
// Entry 0 is "none", so a zero value hides the element instead of giving the "block" fallback.
constexpr std::array<std::string_view, 14> kDisplay{"none",
                                                    "block",
                                                    "inline",
                                                    "inline-block",
                                                    "flow-root",
                                                    "flex",
                                                    "inline-flex",
                                                    "table",
                                                    "inline-table",
                                                    "table-row",
                                                    "table-row-group",
                                                    "table-column",
                                                    "table-column-group",
                                                    "table-cell"};
constexpr std::array<std::string_view, 6> kJustify{"flex-start",    "flex-end",     "center",
                                                   "space-between", "space-around", "space-evenly"};
// Both plain directions come before the reversed ones, so 1 is "column" and 2 is "row-reverse".
constexpr std::array<std::string_view, 4> kFlexDirection{"row", "column", "row-reverse", "column-reverse"};
constexpr std::array<std::string_view, 5> kAlignItems{"flex-start", "flex-end", "center", "baseline", "stretch"};
constexpr std::array<std::string_view, 4> kOverflow{"visible", "hidden", "auto", "scroll"};
constexpr std::array<std::string_view, 2> kFontStyle{"normal", "italic"};
constexpr std::array<std::string_view, 4> kTextAlign{"left", "right", "center", "justify"};
constexpr std::array<std::string_view, 4> kTextTransform{"none", "capitalize", "uppercase", "lowercase"};
constexpr std::array<std::string_view, 5> kDrag{"none", "drag", "drag-drop", "block", "clone"};
constexpr std::array<std::string_view, 2> kTabIndex{"none", "auto"};

// The number is stored unscaled, so 50 with unit 2 means 50 percent, not 0.5. A unit outside 0 to
// 2 still yields a property, marked Unknown, and the caller stores it like any other.
qrml::Property length(float v, Unit u) {
    qrml::Property p;
    p.value = v;
    switch (static_cast<uint32_t>(u)) {
        case 0:
            p.unit = qrml::Unit::Px;
            break;
        case 1:
            p.unit = qrml::Unit::Dp;
            break;
        case 2:
            p.unit = qrml::Unit::Percent;
            break;
        default:
            p.unit = qrml::Unit::Unknown;
            break;
    }
    return p;
}

// Channels are passed on in red, green, blue, alpha order without conversion.
qrml::Property colour(const Color& c) { return qrml::Property::colour_value({c.r, c.g, c.b, c.a}); }

}  // namespace

// Replaces an earlier entry for the same id. Element has its own set_property that writes to the
// node as well and then calls this one to record the value.
void Style::set_property(PropertyId id, const qrml::Property& property) { property_map[id] = property; }

void Style::set_length(PropertyId id, float v, Unit u) { set_property(id, length(v, u)); }
// Shares the map entry with the length form, so "auto" and a fixed length replace each other.
void Style::set_auto(PropertyId id) { set_property(id, qrml::Property::keyword(id, "auto")); }
void Style::set_keyword(PropertyId id, std::string_view name) {
    // An empty name is how a keyword table reports a value it does not know; skipping it leaves
    // the earlier setting in force.
    if (!name.empty()) set_property(id, qrml::Property::keyword(id, name));
}

PropertyId Style::nav_property(NavDirection dir, bool& valid) {
    // Clockwise from up. The arrow key list used for navigation events follows the same order, so
    // the two must change together.
    constexpr PropertyId kNav[] = {PropertyId::NavUp, PropertyId::NavRight, PropertyId::NavDown, PropertyId::NavLeft};
    auto index = static_cast<uint32_t>(dir);
    valid = index < 4;
    // NavUp is only a filler for a bad index. Callers must test valid before using the result, or
    // a bad direction would overwrite the upward one.
    return valid ? kNav[index] : PropertyId::NavUp;
}

// A direction outside 0-3 names no navigation property; such calls are ignored.
void Style::set_nav_auto(NavDirection dir) {
    bool valid;
    PropertyId id = nav_property(dir, valid);
    if (valid) set_property(id, qrml::Property::keyword(id, "auto"));
}
void Style::set_nav_none(NavDirection dir) {
    bool valid;
    PropertyId id = nav_property(dir, valid);
    if (valid) set_property(id, qrml::Property::keyword(id, "none"));
}
void Style::set_nav(NavDirection dir, Element* element) {
    bool valid;
    PropertyId id = nav_property(dir, valid);
    // Stores the id as text, not the element: "ok" becomes "#ok". The element must be non-null and
    // have its id by now, and a later set_id does not update this entry.
    if (valid) set_property(id, qrml::Property::string("#" + element->get_id()));
}
void Style::set_nav_manual(NavDirection dir, const std::string& target) {
    bool valid;
    PropertyId id = nav_property(dir, valid);
    // The target is stored as given, with no "#" added, unlike in set_nav.
    if (valid) set_property(id, qrml::Property::string(target));
}

void Style::set_visibility(Visibility v) {
    // There is no fallback: 0 and 1 give "visible" and "hidden", and other values keep the earlier
    // setting.
    set_keyword(PropertyId::Visibility, table(kVisibility, nullptr).pick(static_cast<uint32_t>(v)));
}
void Style::set_position(Position p) {
    // Value 0 is "absolute" here, so a zeroed Position takes the element out of normal flow.
    set_keyword(PropertyId::Position, table(kPosition, nullptr).pick(static_cast<uint32_t>(p)));
}
void Style::set_left(float v, Unit u) { set_length(PropertyId::Left, v, u); }
void Style::set_top(float v, Unit u) { set_length(PropertyId::Top, v, u); }
void Style::set_right(float v, Unit u) { set_length(PropertyId::Right, v, u); }
void Style::set_bottom(float v, Unit u) { set_length(PropertyId::Bottom, v, u); }
void Style::set_width(float v, Unit u) { set_length(PropertyId::Width, v, u); }
void Style::set_height(float v, Unit u) { set_length(PropertyId::Height, v, u); }
void Style::set_width_auto() { set_auto(PropertyId::Width); }
void Style::set_height_auto() { set_auto(PropertyId::Height); }
void Style::set_min_width(float v, Unit u) { set_length(PropertyId::MinWidth, v, u); }
void Style::set_min_height(float v, Unit u) { set_length(PropertyId::MinHeight, v, u); }
void Style::set_max_width(float v, Unit u) { set_length(PropertyId::MaxWidth, v, u); }
void Style::set_max_height(float v, Unit u) { set_length(PropertyId::MaxHeight, v, u); }

// Overwrites all four sides, so a call for a single side has to come after this one to have
// effect.
void Style::set_padding(float v, Unit u) {
    set_padding_left(v, u);
    set_padding_top(v, u);
    set_padding_right(v, u);
    set_padding_bottom(v, u);
}
void Style::set_padding_left(float v, Unit u) { set_length(PropertyId::PaddingLeft, v, u); }
void Style::set_padding_top(float v, Unit u) { set_length(PropertyId::PaddingTop, v, u); }
void Style::set_padding_right(float v, Unit u) { set_length(PropertyId::PaddingRight, v, u); }
void Style::set_padding_bottom(float v, Unit u) { set_length(PropertyId::PaddingBottom, v, u); }

void Style::set_margin(float v, Unit u) {
    set_margin_left(v, u);
    set_margin_top(v, u);
    set_margin_right(v, u);
    set_margin_bottom(v, u);
}
void Style::set_margin_left(float v, Unit u) { set_length(PropertyId::MarginLeft, v, u); }
void Style::set_margin_top(float v, Unit u) { set_length(PropertyId::MarginTop, v, u); }
void Style::set_margin_right(float v, Unit u) { set_length(PropertyId::MarginRight, v, u); }
void Style::set_margin_bottom(float v, Unit u) { set_length(PropertyId::MarginBottom, v, u); }
// Writes "auto" to the four margin entries, replacing lengths set before.
void Style::set_margin_auto() {
    set_margin_left_auto();
    set_margin_top_auto();
    set_margin_right_auto();
    set_margin_bottom_auto();
}
void Style::set_margin_left_auto() { set_auto(PropertyId::MarginLeft); }
void Style::set_margin_top_auto() { set_auto(PropertyId::MarginTop); }
void Style::set_margin_right_auto() { set_auto(PropertyId::MarginRight); }
void Style::set_margin_bottom_auto() { set_auto(PropertyId::MarginBottom); }

// Sets widths only; colours are separate entries, so either can change without touching the other.
void Style::set_border_width(float v, Unit u) {
    set_border_top_width(v, u);
    set_border_bottom_width(v, u);
    set_border_left_width(v, u);
    set_border_right_width(v, u);
}
void Style::set_border_left_width(float v, Unit u) { set_length(PropertyId::BorderLeftWidth, v, u); }
void Style::set_border_top_width(float v, Unit u) { set_length(PropertyId::BorderTopWidth, v, u); }
void Style::set_border_right_width(float v, Unit u) { set_length(PropertyId::BorderRightWidth, v, u); }
void Style::set_border_bottom_width(float v, Unit u) { set_length(PropertyId::BorderBottomWidth, v, u); }

// Each corner is its own entry, so a single corner can be squared afterwards by setting its radius
// to 0.
void Style::set_border_radius(float v, Unit u) {
    set_border_top_left_radius(v, u);
    set_border_top_right_radius(v, u);
    set_border_bottom_left_radius(v, u);
    set_border_bottom_right_radius(v, u);
}
void Style::set_border_top_left_radius(float v, Unit u) { set_length(PropertyId::BorderTopLeftRadius, v, u); }
void Style::set_border_top_right_radius(float v, Unit u) { set_length(PropertyId::BorderTopRightRadius, v, u); }
void Style::set_border_bottom_left_radius(float v, Unit u) { set_length(PropertyId::BorderBottomLeftRadius, v, u); }
void Style::set_border_bottom_right_radius(float v, Unit u) { set_length(PropertyId::BorderBottomRightRadius, v, u); }

void Style::set_background_color(const Color& c) { set_property(PropertyId::BackgroundColor, colour(c)); }
// Copies one colour to the four sides, dropping side colours set earlier.
void Style::set_border_color(const Color& c) {
    set_border_top_color(c);
    set_border_bottom_color(c);
    set_border_left_color(c);
    set_border_right_color(c);
}
void Style::set_border_left_color(const Color& c) { set_property(PropertyId::BorderLeftColor, colour(c)); }
void Style::set_border_top_color(const Color& c) { set_property(PropertyId::BorderTopColor, colour(c)); }
void Style::set_border_right_color(const Color& c) { set_property(PropertyId::BorderRightColor, colour(c)); }
void Style::set_border_bottom_color(const Color& c) { set_property(PropertyId::BorderBottomColor, colour(c)); }
void Style::set_color(const Color& c) { set_property(PropertyId::Color, colour(c)); }

void Style::set_cursor(Cursor c) {
    // Values other than 0 and 1 write nothing, so the earlier cursor stays. Cursor names are
    // stored as strings, not keywords.
    switch (static_cast<uint32_t>(c)) {
        case 0:
            set_property(PropertyId::Cursor, qrml::Property::string(""));
            break;
        case 1:
            set_property(PropertyId::Cursor, qrml::Property::string("pointer"));
            break;
        default:
            break;
    }
}

// The number is not clamped here; a value outside 0 to 1 is passed on as it is.
void Style::set_opacity(float o) { set_property(PropertyId::Opacity, qrml::Property::number(o)); }
void Style::set_display(Display d) {
    // The Element constructor uses this to start its node as "block", the same keyword that
    // unknown values fall back to.
    set_keyword(PropertyId::Display, table(kDisplay, "block").pick(static_cast<uint32_t>(d)));
}
void Style::set_justify_content(JustifyContent j) {
    set_keyword(PropertyId::JustifyContent, table(kJustify, "flex-start").pick(static_cast<uint32_t>(j)));
}
void Style::set_flex_grow(float v) { set_property(PropertyId::FlexGrow, qrml::Property::number(v)); }
void Style::set_flex_shrink(float v) { set_property(PropertyId::FlexShrink, qrml::Property::number(v)); }
void Style::set_flex_basis(float v, Unit u) { set_length(PropertyId::FlexBasis, v, u); }
void Style::set_flex_basis_auto() { set_auto(PropertyId::FlexBasis); }
// Also resets the basis to "auto", so a basis set earlier is lost; call set_flex_basis afterwards
// or use the form with a basis.
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}
void Style::set_flex(float grow, float shrink, float basis, Unit u) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, u);
}
void Style::set_flex_direction(FlexDirection d) {
    // Unknown values leave the direction alone, whereas the alignment setters fall back to
    // "flex-start".
    set_keyword(PropertyId::FlexDirection, table(kFlexDirection, nullptr).pick(static_cast<uint32_t>(d)));
}
void Style::set_align_items(AlignItems a) {
    set_keyword(PropertyId::AlignItems, table(kAlignItems, "flex-start").pick(static_cast<uint32_t>(a)));
}
// Gives both axes the same value; call the setter for one axis afterwards to make them differ.
void Style::set_overflow(Overflow o) {
    set_overflow_x(o);
    set_overflow_y(o);
}
void Style::set_overflow_x(Overflow o) {
    set_keyword(PropertyId::OverflowX, table(kOverflow, "visible").pick(static_cast<uint32_t>(o)));
}
void Style::set_overflow_y(Overflow o) {
    set_keyword(PropertyId::OverflowY, table(kOverflow, "visible").pick(static_cast<uint32_t>(o)));
}
void Style::set_font_size(float v, Unit u) { set_length(PropertyId::FontSize, v, u); }
void Style::set_letter_spacing(float v, Unit u) { set_length(PropertyId::LetterSpacing, v, u); }
void Style::set_line_height(float v, Unit u) { set_length(PropertyId::LineHeight, v, u); }
void Style::set_font_style(FontStyle s) {
    set_keyword(PropertyId::FontStyle, table(kFontStyle, nullptr).pick(static_cast<uint32_t>(s)));
}
void Style::set_font_weight(uint32_t weight) {
    // Uses the numeric form of keyword and keeps the low 16 bits: 700 stays 700, while 65936
    // becomes 400.
    set_property(PropertyId::FontWeight, qrml::Property::keyword(static_cast<int>(weight & 0xFFFF)));
}
void Style::set_font_family(std::string_view family) {
    // Copies the name into an owned string, so the caller's view need not outlive the call.
    set_property(PropertyId::FontFamily, qrml::Property::string(std::string(family)));
}
void Style::set_text_align(TextAlign a) {
    set_keyword(PropertyId::TextAlign, table(kTextAlign, "left").pick(static_cast<uint32_t>(a)));
}
void Style::set_text_transform(TextTransform t) {
    set_keyword(PropertyId::TextTransform, table(kTextTransform, "none").pick(static_cast<uint32_t>(t)));
}
// Row and column gaps stay separate entries, so one can be changed later without the other.
void Style::set_gap(float v, Unit u) {
    set_row_gap(v, u);
    set_column_gap(v, u);
}
void Style::set_row_gap(float v, Unit u) { set_length(PropertyId::RowGap, v, u); }
void Style::set_column_gap(float v, Unit u) { set_length(PropertyId::ColumnGap, v, u); }
void Style::set_drag(Drag d) { set_keyword(PropertyId::Drag, table(kDrag, "none").pick(static_cast<uint32_t>(d))); }
// Shares its entry with the two setters below, so the last of the three calls decides. Unknown
// values give "none", which keeps the element out of tab order.
void Style::set_tab_index(TabIndex t) {
    set_keyword(PropertyId::TabIndex, table(kTabIndex, "none").pick(static_cast<uint32_t>(t)));
}
void Style::set_tab_index_auto() { set_keyword(PropertyId::TabIndex, "auto"); }
void Style::set_tab_index_none() { set_keyword(PropertyId::TabIndex, "none"); }
// Writes the Focus property, which is separate from the tab index; Element::enable_focus sets
// both.
void Style::set_focusable(bool focusable) { set_keyword(PropertyId::Focus, focusable ? "auto" : "none"); }

}  // namespace vanticui
