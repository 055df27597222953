/*
 * Builds the panel that shows one mod and passes the player's input on to its owner. The
 * constructor lays out a header, a scrolling body and a footer once; set_mod_details then refills
 * the same elements for another mod. The toggle and the configure button do not touch the mod
 * system but call the callbacks the owner has set. Directional navigation is linked in two steps:
 * set_mod_details decides whether the toggle leads to the button, and setup_mod_navigation then
 * leads both back to the list entry.
 */
#include "menu_type.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {

// The first name follows a space and later ones a comma: A and B give "Authors: A, B", while an
// empty list gives just "Authors:".
std::string authors_text(const std::vector<std::string>& authors) {
    std::string text = "Authors:";
    for (size_t i = 0; i < authors.size(); ++i) text += (i == 0 ? " " : ", ") + authors[i];
    return text;
}

namespace {

// Shared look of header and footer. With flex at 0, 0 neither grows nor shrinks, so both keep
// their height beside the scrolling body.
void bar(Element* e) {
    e->set_flex(0, 0);
    e->set_padding(16);
    e->set_background_color({0, 0, 0, 89});
}

}  // namespace

ModDetailsPanel::ModDetailsPanel(Element* parent) : Element(parent) {
    ContextId ctx = get_current_context();
    set_flex(1, 1, 200, Unit::Percent);
    set_height(100, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color({190, 184, 219, 25});

    auto* header = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    bar(header);
    header->set_gap(16);
    header->set_border_bottom_width(1.1f);
    header->set_border_bottom_color({255, 255, 255, 25});
    auto* thumbnail_container =
        ctx.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly);
    thumbnail_container->set_flex(0, 0);
    thumbnail_image = ctx.create_element<Image>(thumbnail_container, "");
    thumbnail_image->set_width(100);
    thumbnail_image->set_height(100);
    thumbnail_image->set_background_color({190, 184, 219, 25});
    auto* text_container = ctx.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly);
    text_container->set_flex(1, 1, 100, Unit::Percent);
    text_container->set_text_align(TextAlign::Left);
    name_label = ctx.create_element<Label>(text_container, LabelStyle::Large);
    version_label = ctx.create_element<Label>(text_container, LabelStyle::Normal);
    use_menu_type(name_label, MenuText::Title);
    use_menu_type(version_label, MenuText::Body);

    auto* body = ctx.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body->set_text_align(TextAlign::Left);
    body->set_padding(16);
    authors_label = ctx.create_element<Label>(body, LabelStyle::Normal);
    authors_label->set_margin_bottom(16);
    description_label = ctx.create_element<Label>(body, LabelStyle::Normal);
    use_menu_type(authors_label, MenuText::Body);
    use_menu_type(description_label, MenuText::Body);

    auto* footer = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceBetween);
    bar(footer);
    footer->set_align_items(AlignItems::Center);
    footer->set_border_top_width(1.1f);
    footer->set_border_top_color({255, 255, 255, 25});
    auto* enable_container = ctx.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexStart);
    enable_container->set_align_items(AlignItems::Center);
    enable_container->set_gap(16);
    enable_toggle = ctx.create_element<Toggle>(enable_container);
    // The framework's knob travels 78 dp in a 162 dp border box, which leaves it flush with the right border;
    // 4 dp more keeps the same gap on both ends.
    enable_toggle->set_width(166);
    enable_toggle->add_checked_callback([this](bool checked) {
        // The callback is tested when the toggle changes, so the owner can set it after
        // construction or leave it out.
        if (mod_toggled_callback) mod_toggled_callback(checked);
    });
    // Up leads to the tab whichever mod is shown. Left depends on the selected entry, so it stays
    // closed until setup_mod_navigation links it.
    enable_toggle->set_nav_manual(NavDirection::Up, mod_tab_id);
    enable_toggle->set_nav_none(NavDirection::Left);
    requirement_label = ctx.create_element<Label>(enable_container, "A currently enabled mod requires this mod",
                                                  LabelStyle::Annotation);
    use_menu_type(requirement_label, MenuText::Note);
    configure_button = ctx.create_element<Button>(footer, "Configure", ButtonStyle::Secondary);
    use_menu_type(configure_button);
    configure_button->add_pressed_callback([this] {
        if (configure_pressed_callback) configure_pressed_callback();
    });
    configure_button->set_nav_manual(NavDirection::Up, mod_tab_id);
    configure_button->set_nav_none(NavDirection::Left);
}

void ModDetailsPanel::set_mod_details(const vantic::mods::ModDetails& mod, const std::string& thumbnail, bool enabled,
                                      bool toggle_enabled, bool auto_enabled, bool configure_enabled) {
    // The panel keeps its own copy, so what it shows does not depend on the caller's list, which
    // is replaced on a refresh or a drop.
    details = mod;
    thumbnail_image->set_src(thumbnail);
    name_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(authors_text(details.authors));
    description_label->set_text(details.description);
    enable_toggle->set_checked(enabled);
    enable_toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(configure_enabled);
    // With Display::None the label takes no room in the row, so the toggle stands alone for mods
    // that no other one needs.
    requirement_label->set_display(auto_enabled ? Display::Block : Display::None);
    // A disabled configure button must not be a target, or moving right from the toggle would end
    // on a control that cannot be used.
    if (configure_enabled) {
        enable_toggle->set_nav(NavDirection::Right, configure_button);
    } else {
        enable_toggle->set_nav_none(NavDirection::Right);
    }
}

// Must follow set_mod_details, because the target of the configure button depends on whether that
// call left the toggle enabled. With an enabled toggle, Left goes from button to toggle to entry;
// otherwise it goes from the button straight to the entry.
void ModDetailsPanel::setup_mod_navigation(Element* entry) {
    enable_toggle->set_nav(NavDirection::Left, entry);
    configure_button->set_nav(NavDirection::Left,
                              enable_toggle->is_enabled() ? static_cast<Element*>(enable_toggle) : entry);
}

}  // namespace vanticui
