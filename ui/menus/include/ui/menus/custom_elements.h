// The settings documents' own tags: "vantic-mod-menu" holds the mods tab and "vantic-config-sub-menu" a mod's
// configuration screen. Their instancers make the elements while the document is read; each builds its screen inside
// itself in the UI context that is loading the document, as soon as the document has been read.
#pragma once

#include <memory>
#include <string>

#include "ui/engine/element.h"
#include "ui/engine/system.h"

namespace vanticui {

class ConfigSubMenu;

// Fills its parent and builds the mod menu in it; the menu becomes the one `mod_menu()` returns.
class ElementModMenu : public qrml::Element {
public:
    ElementModMenu(qrml::Document& document, const std::string& tag);
    ~ElementModMenu() override = default;
};

// Fills its parent and builds a configuration sub-menu in it, which the loading context owns.
class ElementConfigSubMenu : public qrml::Element {
public:
    ElementConfigSubMenu(qrml::Document& document, const std::string& tag);
    ~ElementConfigSubMenu() override = default;

    ConfigSubMenu* get_config_sub_menu_element() const { return sub_menu; }
    void set_display(bool shown);

private:
    ConfigSubMenu* sub_menu = nullptr;
};

// Registers every tag's instancer on the engine, before any document that uses them is loaded.
void register_custom_elements(qrml::System& system);
// The instancer of a tag (exact, case-sensitive match); empty for any other tag.
qrml::ElementInstancer get_custom_element_instancer(const std::string& tag);
// Makes a registered tag's element, with its screen, for `parent`'s document outside document loading (a UI context
// must be open); empty for any other tag. The caller appends it where it belongs.
std::unique_ptr<qrml::Element> create_custom_element(qrml::Element* parent, const std::string& tag);

}  // namespace vanticui
