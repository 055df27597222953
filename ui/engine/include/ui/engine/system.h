// Process-level services of the engine: render contract, fonts, element factory and textures.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/engine/render_interface.h"
#include "ui/engine/types.h"

namespace qrml {

class Element;
class Document;
class FontEngine;
class EventListenerInstancer;

// Services of the program around the engine: time, cursor, clipboard and the on-screen keyboard.
class SystemInterface {
public:
    virtual ~SystemInterface() = default;
    virtual double elapsed_time() = 0;
    virtual void set_mouse_cursor(const std::string& cursor_name) { (void)cursor_name; }
    virtual void set_clipboard_text(const std::string& text) { clipboard_ = text; }
    virtual std::string clipboard_text() { return clipboard_; }
    virtual void activate_keyboard(bool active) { (void)active; }

private:
    std::string clipboard_;
};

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

    // Optional; without one, event attributes make no listeners and the clipboard is empty.
    void set_event_listener_instancer(EventListenerInstancer* instancer) { listener_instancer_ = instancer; }
    EventListenerInstancer* event_listener_instancer() const { return listener_instancer_; }
    void set_system_interface(SystemInterface* system_interface) { system_interface_ = system_interface; }
    SystemInterface* system_interface() const { return system_interface_; }

    void register_instancer(const std::string& tag, ElementInstancer instancer);
    std::unique_ptr<Element> instance_element(Document& document, const std::string& tag);

    // Texture of a source name, loaded through the render contract at first use.
    const TextureEntry& texture(const std::string& source);
    void release_texture(const std::string& source);

private:
    RenderInterface* render_;
    EventListenerInstancer* listener_instancer_ = nullptr;
    SystemInterface* system_interface_ = nullptr;
    std::unique_ptr<FontEngine> fonts_;
    std::map<std::string, ElementInstancer, std::less<>> instancers_;
    std::map<std::string, TextureEntry, std::less<>> textures_;
};

}  // namespace qrml
