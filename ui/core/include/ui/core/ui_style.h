// A set of interface properties filled through typed setters; the base of every element.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ui/core/ui_context.h"
#include "ui/core/ui_types.h"
#include "ui/engine/types.h"

namespace vanticui {

// The typed setters are not virtual, so they are the same for a plain style and an element; what
// differs goes through the virtual members, of which Element replaces set_property and is_element.
// A Style can be shared: Element::add_style takes a pointer to one together with the states it
// belongs to.
class Style {
public:
    Style() = default;
    // Not copyable, because resource_id names one entry in a context's table and a copy would
    // carry the same id.
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    // Element overrides this because it also has an engine node to drive.
    virtual void set_property(qrml::PropertyId id, const qrml::Property& property);
    // Virtual because contexts take ownership as std::unique_ptr<Style>, even of elements made by
    // create_element; deleting one through the base pointer must run the derived destructor.
    virtual ~Style() = default;
    virtual void set_nav_auto(NavDirection dir);
    virtual void set_nav_none(NavDirection dir);
    // Takes the target as an element, where set_nav_manual takes it as a string.
    virtual void set_nav(NavDirection dir, Element* element);
    virtual void set_nav_manual(NavDirection dir, const std::string& target);
    // Tells an element from a plain style when only a Style pointer is at hand, for instance
    // before casting it down to Element.
    virtual bool is_element() { return false; }

    void set_visibility(Visibility v);
    void set_position(Position p);
    // Lengths here and below default to Unit::Dp, so set_left(8) means 8 Dp; any other unit has to
    // be passed explicitly.
    void set_left(float v, Unit u = Unit::Dp);
    void set_top(float v, Unit u = Unit::Dp);
    void set_right(float v, Unit u = Unit::Dp);
    void set_bottom(float v, Unit u = Unit::Dp);
    void set_width(float v, Unit u = Unit::Dp);
    void set_height(float v, Unit u = Unit::Dp);
    // Auto is a keyword and not a number with a unit, so it has its own setter here and for the
    // margins and the flex basis.
    void set_width_auto();
    void set_height_auto();
    void set_min_width(float v, Unit u = Unit::Dp);
    void set_min_height(float v, Unit u = Unit::Dp);
    void set_max_width(float v, Unit u = Unit::Dp);
    void set_max_height(float v, Unit u = Unit::Dp);
    void set_padding(float v, Unit u = Unit::Dp);
    void set_padding_left(float v, Unit u = Unit::Dp);
    void set_padding_top(float v, Unit u = Unit::Dp);
    void set_padding_right(float v, Unit u = Unit::Dp);
    void set_padding_bottom(float v, Unit u = Unit::Dp);
    void set_margin(float v, Unit u = Unit::Dp);
    void set_margin_left(float v, Unit u = Unit::Dp);
    void set_margin_top(float v, Unit u = Unit::Dp);
    void set_margin_right(float v, Unit u = Unit::Dp);
    void set_margin_bottom(float v, Unit u = Unit::Dp);
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_border_width(float v, Unit u = Unit::Dp);
    void set_border_left_width(float v, Unit u = Unit::Dp);
    void set_border_top_width(float v, Unit u = Unit::Dp);
    void set_border_right_width(float v, Unit u = Unit::Dp);
    void set_border_bottom_width(float v, Unit u = Unit::Dp);
    void set_border_radius(float v, Unit u = Unit::Dp);
    void set_border_top_left_radius(float v, Unit u = Unit::Dp);
    void set_border_top_right_radius(float v, Unit u = Unit::Dp);
    void set_border_bottom_left_radius(float v, Unit u = Unit::Dp);
    void set_border_bottom_right_radius(float v, Unit u = Unit::Dp);
    void set_background_color(const Color& c);
    void set_border_color(const Color& c);
    void set_border_left_color(const Color& c);
    void set_border_top_color(const Color& c);
    void set_border_right_color(const Color& c);
    void set_border_bottom_color(const Color& c);
    void set_color(const Color& c);
    void set_cursor(Cursor c);
    void set_opacity(float o);
    void set_display(Display d);
    void set_justify_content(JustifyContent j);
    void set_flex_grow(float v);
    void set_flex_shrink(float v);
    void set_flex_basis(float v, Unit u = Unit::Dp);
    void set_flex_basis_auto();
    void set_flex(float grow, float shrink);
    // The basis has no default, which keeps the two overloads apart: set_flex(1, 0) picks the one
    // above, and set_flex(1, 0, 100) this one with a basis of 100 Dp.
    void set_flex(float grow, float shrink, float basis, Unit u = Unit::Dp);
    void set_flex_direction(FlexDirection d);
    void set_align_items(AlignItems a);
    void set_overflow(Overflow o);
    void set_overflow_x(Overflow o);
    void set_overflow_y(Overflow o);
    void set_font_size(float v, Unit u = Unit::Dp);
    void set_letter_spacing(float v, Unit u = Unit::Dp);
    void set_line_height(float v, Unit u = Unit::Dp);
    void set_font_style(FontStyle s);
    void set_font_weight(uint32_t weight);
    void set_font_family(std::string_view family);
    void set_text_align(TextAlign a);
    void set_text_transform(TextTransform t);
    void set_gap(float v, Unit u = Unit::Dp);
    void set_row_gap(float v, Unit u = Unit::Dp);
    void set_column_gap(float v, Unit u = Unit::Dp);
    void set_drag(Drag d);
    void set_tab_index(TabIndex t);
    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focusable(bool focusable);

    // A reference to the live map and not a copy: later changes show through it, and it must not
    // outlive the style. Iteration runs in order of property id.
    const std::map<qrml::PropertyId, qrml::Property>& properties() const { return property_map; }
    // Null until the style has been given an id.
    ResourceId get_resource_id() const { return resource_id; }

protected:
    // Lets ContextId write resource_id, which has no public setter. Friendship is not inherited,
    // so Element names its own friends for its private members.
    friend class ContextId;
    void set_length(qrml::PropertyId id, float v, Unit u);
    void set_auto(qrml::PropertyId id);
    // Writes the keyword of the property's list with this name.
    void set_keyword(qrml::PropertyId id, std::string_view name);
    // The result is reported in two parts, so a caller must check `valid` before using the
    // returned id.
    static qrml::PropertyId nav_property(NavDirection dir, bool& valid);

    // Keyed by property id, so it holds at most one value for each property.
    std::map<qrml::PropertyId, qrml::Property> property_map;
    ResourceId resource_id = ResourceId::null();
};

}  // namespace vanticui
