// Cascade: matching rules by specificity and order, local values last, inheritance and computed values.
#include <algorithm>

#include "internals.h"
#include "ui/engine/document.h"

namespace qrml {
namespace {

// Turns style rules into computed property values for an element tree. For one element,
// compute_one starts from inherited or initial values, lays matched rule declarations over them,
// then local values, and resolves lengths to pixels. compute_tree does this from parent to child,
// because a child reads its parent's computed array, and it records in a StyleChange whether
// anything changed and whether layout is affected. Matching tests the element's tag, id, classes,
// attributes and state bits, then climbs its ancestors.
bool compound_matches(const CompoundSelector& c, const Element& e) {
    const ElementInternals& I = in(e);
    if (!c.tag.empty() && c.tag != "*" && c.tag != e.tag()) return false;
    if (!c.id.empty() && c.id != I.id) return false;
    for (const std::string& cls : c.classes) {
        if (std::find(I.classes.begin(), I.classes.end(), cls) == I.classes.end()) return false;
    }
    for (const AttributeCondition& a : c.attributes) {
        auto it = I.attributes.find(a.name);
        if (it == I.attributes.end()) return false;
        if (a.value && it->second != *a.value) return false;
    }
    if (c.pseudo) {
        uint32_t state = I.pseudo;
        if (I.attributes.count("checked")) state |= kChecked;
        if (I.attributes.count("disabled")) state |= kDisabled;
        if ((state & c.pseudo) != c.pseudo) return false;
    }
    return true;
}

// Matches parts[0..=index] ending at `e`, walking ancestors for combinators.
bool match_from(const Selector& s, int index, const Element* e) {
    // The selector is matched from right to left. For "div p > span" the span is tested first,
    // then its parent must be p, then some ancestor of that p must be div. If a nearer ancestor
    // fits this part but the rest of the selector fails above it, the loop goes on to a farther
    // one.
    if (!compound_matches(s.parts[index], *e)) return false;
    if (index == 0) return true;
    bool child = s.child_combinator[index - 1];
    for (const Element* a = in(*e).parent; a; a = in(*a).parent) {
        if (match_from(s, index - 1, a)) return true;
        // A '>' combinator allows the direct parent alone, so the climb stops after one failed
        // try.
        if (child) return false;
    }
    return false;
}

float font_size_of(const Element* parent) {
    return parent ? in(*parent).computed[static_cast<size_t>(PropertyId::FontSize)].value : 12.0f;
}

// Font size is settled first, against the parent's size, because em lengths of the other
// properties use the element's own size. With a 20px parent, a font size of 1.5em becomes 30px,
// and a padding of 2em then becomes 60px. Percentages other than the font size stay as they are,
// since their base is not known here.
void resolve_lengths(std::vector<Property>& c, const Element* parent, float dp) {
    Property& fs = c[static_cast<size_t>(PropertyId::FontSize)];
    float parent_size = font_size_of(parent);
    switch (fs.unit) {
        case Unit::Dp:
            fs = Property::px(fs.value * dp);
            break;
        case Unit::Em:
            fs = Property::px(fs.value * parent_size);
            break;
        case Unit::Percent:
            fs = Property::px(fs.value * parent_size / 100.0f);
            break;
        case Unit::Px:
            break;
        // A font size in any other unit, such as a keyword, falls back to the parent's size, or to
        // 12px at a root.
        default:
            fs = Property::px(parent_size);
            break;
    }
    float size = fs.value;
    for (size_t i = 0; i < kPropertyCount; ++i) {
        Property& p = c[i];
        if (p.unit == Unit::Dp) {
            p = Property::px(p.value * dp);
        } else if (p.unit == Unit::Em) {
            p = Property::px(p.value * size);
        }
    }
}

}  // namespace

// Starts at the last part, which must fit the element itself, so the selector needs at least one
// part.
bool selector_matches(const Selector& selector, const Element& element) {
    return match_from(selector, static_cast<int>(selector.parts.size()) - 1, &element);
}

int keyword_of(const Element& e, PropertyId id) { return in(e).computed[static_cast<size_t>(id)].keyword_index(); }

// Expects a computed value, where dp and em are already pixels. 50% of a base of 300 gives 150.
// Keywords such as auto give 0, so a caller that treats them differently must test for them first.
float length_px(const Property& p, float percent_base) {
    switch (p.unit) {
        case Unit::Px:
            return p.value;
        case Unit::Percent:
            return p.value * percent_base / 100.0f;
        default:
            return 0.0f;
    }
}

const StyleSheet& base_style_sheet() {
    // Parsed once, at the first call, and kept until the program ends, so compute_one can hold
    // pointers to its rules.
    static const std::shared_ptr<StyleSheet> sheet = StyleSheet::parse(
        "body, div, p, h1, h2, h3, h4, h5, h6, form, tabset, tabs, panels, panel { display: block; }\n"
        "img { display: inline-block; }\n"
        // A text field shows its value as typed, every space kept, so that the caret sits where the value says.
        "input { display: inline-block; tab-index: auto; white-space: pre; }\n"
        "tab { display: inline-block; }\n"
        "scrollbarvertical, sliderbar { display: block; }\n"
        "input[type=range] { position: relative; }\n"
        "input[type=range] sliderfill, input[type=range] slidertrack, input[type=range] sliderbar"
        " { display: block; position: absolute; top: 0px; pointer-events: none; }\n"
        "input[type=range] sliderfill { left: 0px; height: 100%; }\n"
        "input[type=range] slidertrack { left: 0px; right: 0px; bottom: 0px; }\n",
        "base.rcss");
    return *sheet;
}

namespace {

void compute_one(Element& e, const StyleSheet* sheet, float dp, std::vector<Property>& c) {
    const Element* parent = in(e).parent;
    c.resize(kPropertyCount);
    for (size_t i = 0; i < kPropertyCount; ++i) {
        const PropertyInfo& info = property_info(static_cast<PropertyId>(i));
        // Inheritance copies the parent's resolved value: an inherited 2em arrives as the parent's
        // pixels and is not scaled again by this element's font size.
        c[i] = (info.inherited && parent && !in(*parent).computed.empty()) ? in(*parent).computed[i] : info.initial;
    }
    if (!e.is_text()) {
        std::vector<const StyleRule*> matched;
        for (const StyleSheet* s : {&base_style_sheet(), sheet}) {
            if (!s) continue;
            size_t first = matched.size();
            for (const StyleRule& r : s->rules()) {
                if (selector_matches(r.selector, e)) matched.push_back(&r);
            }
            // Each sheet's matches are sorted apart, so a rule of the given sheet beats a base
            // rule whatever their specificity. Within a sheet, "p.a" (257) is applied after ".a"
            // (256), and the stable sort leaves equal rules in sheet order, so the later one wins.
            std::stable_sort(matched.begin() + static_cast<long>(first), matched.end(),
                             [](const StyleRule* a, const StyleRule* b) {
                                 return a->selector.specificity < b->selector.specificity;
                             });
        }
        for (const StyleRule* r : matched) {
            for (const auto& [id, value] : r->declarations) c[static_cast<size_t>(id)] = value;
        }
        for (const auto& [id, value] : in(e).local) c[static_cast<size_t>(id)] = value;
    } else {
        // Text takes no rules or local values. It has what it inherits, initial values for the
        // rest, and inline display.
        c[static_cast<size_t>(PropertyId::Display)] = Property::keyword(PropertyId::Display, "inline");
    }
    resolve_lengths(c, parent, dp);
}

// Scrolling boxes own a track element with a thumb, styled by the sheet like any other element.
void ensure_scrollbar(Element& e) {
    ElementInternals& I = in(e);
    if (e.is_text()) return;
    bool scrolls = I.computed[static_cast<size_t>(PropertyId::OverflowY)].keyword_index() >= 2;
    if (!scrolls) {
        I.scrollbar.reset();
        return;
    }
    if (I.scrollbar) return;
    I.scrollbar = std::make_unique<Element>("scrollbarvertical");
    // The scrollbar is held outside the children list, so its parent and document are set by hand.
    // Selectors and inheritance climb through that parent, and compute_tree has to visit it
    // separately.
    in(*I.scrollbar).parent = &e;
    in(*I.scrollbar).document = I.document;
    I.scrollbar->append_child(std::make_unique<Element>("sliderbar"));
}

void compute_tree(Element& e, const StyleSheet* sheet, float dp, bool force, StyleChange& change) {
    ElementInternals& I = in(e);
    if (force || I.style_dirty || I.computed.empty()) {
        std::vector<Property> fresh;
        compute_one(e, sheet, dp, fresh);
        bool layout = false, change_here = false;
        // The sizes differ when the element has no computed values yet. Everything then counts as
        // changed, and the whole subtree is computed.
        if (I.computed.size() != fresh.size()) {
            change.any = layout = change_here = true;
            force = true;
        } else {
            for (size_t i = 0; i < kPropertyCount; ++i) {
                if (fresh[i] == I.computed[i]) continue;
                change.any = change_here = true;
                if (property_info(static_cast<PropertyId>(i)).affects_layout) layout = true;
                // A changed inherited property forces all descendants to be recomputed, even those
                // not marked dirty. The flag is passed by value, so siblings of this element are
                // unaffected.
                if (property_info(static_cast<PropertyId>(i)).inherited) force = true;
            }
        }
        if (layout) {
            change.layout = true;
            mark_layout_dirty(e);
        }
        // The new values must be stored before ensure_scrollbar, which reads the computed
        // overflow, and before the children, which inherit from them.
        I.computed = std::move(fresh);
        I.style_dirty = false;
        if (change_here) I.mesh_valid = false;
        ensure_scrollbar(e);
    }
    for (auto& child : I.children) compute_tree(*child, sheet, dp, force, change);
    if (I.scrollbar) compute_tree(*I.scrollbar, sheet, dp, force, change);
}

}  // namespace

StyleChange compute_styles(Element& root, const StyleSheet* sheet, float dp_ratio, bool force) {
    StyleChange change;
    compute_tree(root, sheet, dp_ratio, force, change);
    return change;
}

}  // namespace qrml
