// SDL2 adapter: SDL events into a context's input, SDL key codes to key identifiers, and a system interface
// bound to the program window (time, cursor, clipboard, text input).
#pragma once

#include <SDL.h>

#include <string>

#include "ui/engine/system.h"

namespace qrml {

class Context;

namespace sdl {

// Key identifier of an SDL key code; KI_UNKNOWN for keys the table does not hold.
int convert_key(SDL_Keycode key);
// Key modifier flags of SDL's modifier state.
int convert_modifiers(Uint16 sdl_mod);
// 0 primary, 1 secondary, 2 middle; -1 for other buttons.
int convert_mouse_button(Uint8 sdl_button);

// Hands one SDL event to the context. Returns false when the context consumed it.
bool input_event_handler(Context& context, const SDL_Event& event);

class SystemInterfaceSdl : public SystemInterface {
public:
    // `window` may be null (no window: text input is still switched globally).
    explicit SystemInterfaceSdl(SDL_Window* window);
    ~SystemInterfaceSdl() override;
    double elapsed_time() override;
    // "pointer" shows the hand, "text" the I-beam, "move" the four arrows, "unavailable" the no sign; any other
    // name the arrow.
    void set_mouse_cursor(const std::string& cursor_name) override;
    void set_clipboard_text(const std::string& text) override;
    std::string clipboard_text() override;
    void activate_keyboard(bool active) override;
    const std::string& cursor_name() const { return cursor_name_; }

private:
    SDL_Window* window_;
    Uint64 start_;
    std::string cursor_name_;
    SDL_Cursor* cursors_[5] = {};
};

}  // namespace sdl
}  // namespace qrml
