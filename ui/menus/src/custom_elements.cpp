#include "ui/menus/custom_elements.h"

#include <array>
#include <cassert>

#include "ui/core/ui_context.h"
#include "ui/engine/document.h"
#include "ui/menus/config_sub_menu.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {
namespace {

void fill_parent(qrml::Element& e) {
    e.set_property("width", "100%");
    e.set_property("height", "100%");
}

template <typename T>
std::unique_ptr<qrml::Element> instance(qrml::Document& document, const std::string& tag) {
    return std::make_unique<T>(document, tag);
}

struct CustomElement {
    const char* tag;
    std::unique_ptr<qrml::Element> (*make)(qrml::Document&, const std::string&);
};

constexpr std::array<CustomElement, 2> custom_elements{{
    {"vantic-mod-menu", instance<ElementModMenu>},
    {"vantic-config-sub-menu", instance<ElementConfigSubMenu>},
}};

}  // namespace

// The screens are built once the document has been read: the mod menu opens the sub-menu's context, which must not
// happen under the UI lock the read holds.
ElementModMenu::ElementModMenu(qrml::Document& document, const std::string& tag) : qrml::Element(document, tag) {
    // The menu lays its rows out in a column that must fill the tab.
    set_property("display", "flex");
    fill_parent(*this);
    run_when_document_read([this] { build_mod_menu(*this); });
}

ElementConfigSubMenu::ElementConfigSubMenu(qrml::Document& document, const std::string& tag)
    : qrml::Element(document, tag) {
    set_property("display", "flex");
    fill_parent(*this);
    run_when_document_read([this] {
        vanticui::Element wrapper(this);
        sub_menu = get_current_context().create_element<ConfigSubMenu>(&wrapper);
    });
}

void ElementConfigSubMenu::set_display(bool shown) { set_property("display", shown ? "block" : "none"); }

void register_custom_elements(qrml::System& system) {
    for (const CustomElement& c : custom_elements) system.register_instancer(c.tag, c.make);
}

qrml::ElementInstancer get_custom_element_instancer(const std::string& tag) {
    for (const CustomElement& c : custom_elements) {
        if (tag == c.tag) return c.make;
    }
    return {};
}

std::unique_ptr<qrml::Element> create_custom_element(qrml::Element* parent, const std::string& tag) {
    assert(parent != nullptr && parent->owner_document() != nullptr);
    qrml::ElementInstancer instancer = get_custom_element_instancer(tag);
    if (!instancer) return nullptr;
    return instancer(*parent->owner_document(), tag);
}

}  // namespace vanticui
