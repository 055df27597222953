// Process-level services of the engine: render contract, fonts, element factory and textures.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "qrml/render_interface.h"
#include "qrml/types.h"

namespace qrml {

class Element;
class Document;
class FontEngine;

// Makes the element for a tag while markup is read or code creates elements.
using ElementInstancer = std::function<std::unique_ptr<Element>(Document& document, const std::string& tag)>;

struct TextureEntry {
    TextureHandle handle = 0;
    Vec2i dimensions;
    bool loaded = false;
};

class System {
public:
    explicit System(RenderInterface* render);
    ~System();

    RenderInterface* render_interface() const { return render_; }
    FontEngine& fonts() { return *fonts_; }

    void register_instancer(const std::string& tag, ElementInstancer instancer);
    std::unique_ptr<Element> instance_element(Document& document, const std::string& tag);

    // Texture of a source name, loaded through the render contract at first use.
    const TextureEntry& texture(const std::string& source);
    void release_texture(const std::string& source);

private:
    RenderInterface* render_;
    std::unique_ptr<FontEngine> fonts_;
    std::map<std::string, ElementInstancer, std::less<>> instancers_;
    std::map<std::string, TextureEntry, std::less<>> textures_;
};

}  // namespace qrml
