// Engine services: element factory and textures loaded through the render contract.
#include "ui/engine/system.h"

#include "internals.h"
#include "ui/engine/controls.h"
#include "ui/engine/document.h"
#include "ui/engine/font_engine.h"

namespace qrml {

// Creates elements by tag and keeps one texture entry per source string. Construction registers
// the control instancers, and a tag without one becomes a plain Element. Textures load on first
// request through render_, which may be null; the destructor uses it again to release them, so it
// must outlive the System.
System::System(RenderInterface* render) : render_(render), fonts_(std::make_unique<FontEngine>()) {
    register_control_instancers(*this);
}

System::~System() {
    if (!render_) return;
    fonts_->release_textures(*render_);
    for (auto& [name, t] : textures_) {
        if (t.loaded && t.handle) render_->release_texture(t.handle);
    }
}

void System::register_instancer(const std::string& tag, ElementInstancer instancer) {
    instancers_[tag] = std::move(instancer);
}

std::unique_ptr<Element> System::instance_element(Document& document, const std::string& tag) {
    auto it = instancers_.find(tag);
    if (it != instancers_.end()) {
        // An instancer may return null; the tag then falls back to a plain Element.
        if (std::unique_ptr<Element> e = it->second(document, tag)) return e;
    }
    return std::make_unique<Element>(tag);
}

const TextureEntry& System::texture(const std::string& source) {
    TextureEntry& t = textures_[source];
    if (!t.loaded && render_) {
        // Set before the attempt, so a failed source is reported once and not tried again until
        // release_texture drops its entry.
        t.loaded = true;
        if (!render_->load_texture(t.handle, t.dimensions, source)) {
            report("texture '" + source + "' could not be loaded");
            t.handle = 0;
            t.dimensions = {0, 0};
        }
    }
    return t;
}

void System::release_texture(const std::string& source) {
    auto it = textures_.find(source);
    if (it == textures_.end()) return;
    if (it->second.loaded && it->second.handle && render_) render_->release_texture(it->second.handle);
    // With the entry gone, the next texture() call loads the source anew.
    textures_.erase(it);
}

}  // namespace qrml
