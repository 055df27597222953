#include "ui/menus/custom_elements.h"

#include <array>

#include "ui/engine/element.h"

namespace vanticui {
namespace {

std::unique_ptr<qrml::Element> filling_element(qrml::Document&, const std::string& tag, const char* display) {
    auto e = std::make_unique<qrml::Element>(tag);
    e->set_property("display", display);
    e->set_property("width", "100%");
    e->set_property("height", "100%");
    return e;
}

struct CustomElement {
    const char* tag;
    const char* display;
};

constexpr std::array<CustomElement, 2> custom_elements{
    {{"vantic-mod-menu", "flex"}, {"vantic-config-sub-menu", "flex"}}};

}  // namespace

void register_custom_elements(qrml::System& system) {
    for (const CustomElement& c : custom_elements)
        system.register_instancer(c.tag, get_custom_element_instancer(c.tag));
}

qrml::ElementInstancer get_custom_element_instancer(const std::string& tag) {
    for (const CustomElement& c : custom_elements) {
        if (tag == c.tag) {
            const char* display = c.display;
            return [display](qrml::Document& doc, const std::string& t) { return filling_element(doc, t, display); };
        }
    }
    return {};
}

}  // namespace vanticui
