// SDL2 events and services for the interface engine.
#include "ui/engine/sdl_adapter.h"

#include <utility>

#include "ui/engine/context.h"
#include "ui/engine/input.h"

namespace qrml::sdl {
namespace {

// SDL key codes that are not letters or digits, with their identifiers.
constexpr std::pair<SDL_Keycode, int> kKeys[] = {
    {SDLK_SPACE, KI_SPACE},
    {SDLK_SEMICOLON, KI_OEM_1},
    {SDLK_EQUALS, KI_OEM_PLUS},
    {SDLK_COMMA, KI_OEM_COMMA},
    {SDLK_MINUS, KI_OEM_MINUS},
    {SDLK_PERIOD, KI_OEM_PERIOD},
    {SDLK_SLASH, KI_OEM_2},
    {SDLK_BACKQUOTE, KI_OEM_3},
    {SDLK_LEFTBRACKET, KI_OEM_4},
    {SDLK_BACKSLASH, KI_OEM_5},
    {SDLK_RIGHTBRACKET, KI_OEM_6},
    {SDLK_QUOTE, KI_OEM_7},
    {SDLK_KP_0, KI_NUMPAD0},
    {SDLK_KP_1, KI_NUMPAD1},
    {SDLK_KP_2, KI_NUMPAD2},
    {SDLK_KP_3, KI_NUMPAD3},
    {SDLK_KP_4, KI_NUMPAD4},
    {SDLK_KP_5, KI_NUMPAD5},
    {SDLK_KP_6, KI_NUMPAD6},
    {SDLK_KP_7, KI_NUMPAD7},
    {SDLK_KP_8, KI_NUMPAD8},
    {SDLK_KP_9, KI_NUMPAD9},
    {SDLK_KP_ENTER, KI_NUMPADENTER},
    {SDLK_KP_MULTIPLY, KI_MULTIPLY},
    {SDLK_KP_PLUS, KI_ADD},
    {SDLK_KP_MINUS, KI_SUBTRACT},
    {SDLK_KP_PERIOD, KI_DECIMAL},
    {SDLK_KP_DIVIDE, KI_DIVIDE},
    {SDLK_BACKSPACE, KI_BACK},
    {SDLK_TAB, KI_TAB},
    {SDLK_CLEAR, KI_CLEAR},
    {SDLK_RETURN, KI_RETURN},
    {SDLK_PAUSE, KI_PAUSE},
    {SDLK_CAPSLOCK, KI_CAPITAL},
    {SDLK_ESCAPE, KI_ESCAPE},
    {SDLK_PAGEUP, KI_PRIOR},
    {SDLK_PAGEDOWN, KI_NEXT},
    {SDLK_END, KI_END},
    {SDLK_HOME, KI_HOME},
    {SDLK_LEFT, KI_LEFT},
    {SDLK_UP, KI_UP},
    {SDLK_RIGHT, KI_RIGHT},
    {SDLK_DOWN, KI_DOWN},
    {SDLK_INSERT, KI_INSERT},
    {SDLK_DELETE, KI_DELETE},
    {SDLK_LSHIFT, KI_LSHIFT},
    {SDLK_RSHIFT, KI_RSHIFT},
    {SDLK_LCTRL, KI_LCONTROL},
    {SDLK_RCTRL, KI_RCONTROL},
    {SDLK_LALT, KI_LMENU},
    {SDLK_RALT, KI_RMENU},
    {SDLK_LGUI, KI_LMETA},
    {SDLK_RGUI, KI_RMETA},
    {SDLK_NUMLOCKCLEAR, KI_NUMLOCK},
    {SDLK_SCROLLLOCK, KI_SCROLL},
    {SDLK_PRINTSCREEN, KI_SNAPSHOT},
};

// The position is the offset from KI_F1, so the order must hold. A table is needed because SDL's
// codes for F13 to F24 do not follow on from F12.
constexpr SDL_Keycode kFunctionKeys[] = {SDLK_F1,  SDLK_F2,  SDLK_F3,  SDLK_F4,  SDLK_F5,  SDLK_F6,
                                         SDLK_F7,  SDLK_F8,  SDLK_F9,  SDLK_F10, SDLK_F11, SDLK_F12,
                                         SDLK_F13, SDLK_F14, SDLK_F15, SDLK_F16, SDLK_F17, SDLK_F18,
                                         SDLK_F19, SDLK_F20, SDLK_F21, SDLK_F22, SDLK_F23, SDLK_F24};

struct CursorName {
    const char* name;
    SDL_SystemCursor cursor;
};
// The index is shared with cursors_, which keeps the created cursors, so a new row needs a slot
// there. The arrow has to stay first, as index 0 is the fallback.
constexpr CursorName kCursors[] = {{"arrow", SDL_SYSTEM_CURSOR_ARROW},
                                   {"pointer", SDL_SYSTEM_CURSOR_HAND},
                                   {"text", SDL_SYSTEM_CURSOR_IBEAM},
                                   {"move", SDL_SYSTEM_CURSOR_SIZEALL},
                                   {"unavailable", SDL_SYSTEM_CURSOR_NO}};

}  // namespace

// Letters and digits map by offset, which relies on the KI_ letters and digits being consecutive:
// SDLK_c becomes KI_A + 2. Other keys are found by search, and an unlisted one gives KI_UNKNOWN.
int convert_key(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return KI_A + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return KI_0 + (key - SDLK_0);
    for (size_t i = 0; i < std::size(kFunctionKeys); ++i) {
        if (kFunctionKeys[i] == key) return KI_F1 + static_cast<int>(i);
    }
    for (const auto& [sdl_key, id] : kKeys) {
        if (sdl_key == key) return id;
    }
    return KI_UNKNOWN;
}

// The SDL masks for Ctrl, Shift, Alt and GUI each cover the left and the right key, so the side is
// lost here. Caps and num lock stand for the toggled state, not for the key being held.
int convert_modifiers(Uint16 m) {
    int out = 0;
    if (m & KMOD_CTRL) out |= KM_CTRL;
    if (m & KMOD_SHIFT) out |= KM_SHIFT;
    if (m & KMOD_ALT) out |= KM_ALT;
    if (m & KMOD_GUI) out |= KM_META;
    if (m & KMOD_CAPS) out |= KM_CAPSLOCK;
    if (m & KMOD_NUM) out |= KM_NUMLOCK;
    return out;
}

// SDL counts left, middle, right as 1, 2, 3, while the context wants right before middle: 0, 1, 2
// for left, right, middle. Other buttons give -1, which input_event_handler drops.
int convert_mouse_button(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

namespace {

// Button events carry a position; it only counts as motion when the pointer was not there already.
void move_to(Context& context, int x, int y, int mods) {
    if (context.mouse_position() != Vec2i{x, y}) context.process_mouse_move(x, y, mods);
}

}  // namespace

// Passes one event to the context and hands back the context's answer. Size changes and events
// that are not forwarded return true.
bool input_event_handler(Context& context, const SDL_Event& ev) {
    // SDL's mouse events carry no modifier state, so it is asked for here. Key events use their
    // own keysym.mod instead, which belongs to the moment of that key.
    int mods = convert_modifiers(static_cast<Uint16>(SDL_GetModState()));
    switch (ev.type) {
        case SDL_MOUSEMOTION:
            return context.process_mouse_move(ev.motion.x, ev.motion.y, mods);
        case SDL_MOUSEBUTTONDOWN: {
            int b = convert_mouse_button(ev.button.button);
            if (b < 0) return true;
            // process_mouse_button_down takes no position, so the context has to learn it first;
            // otherwise the press would count at the last known place.
            move_to(context, ev.button.x, ev.button.y, mods);
            return context.process_mouse_button_down(b, mods);
        }
        case SDL_MOUSEBUTTONUP: {
            int b = convert_mouse_button(ev.button.button);
            if (b < 0) return true;
            move_to(context, ev.button.x, ev.button.y, mods);
            return context.process_mouse_button_up(b, mods);
        }
        case SDL_MOUSEWHEEL: {
            // SDL counts away from the user as positive; the context scrolls down for positive deltas.
            float dy = ev.wheel.preciseY != 0 ? ev.wheel.preciseY : static_cast<float>(ev.wheel.y);
            // Flipped scrolling arrives with the sign reversed, and this undoes it. One notch away
            // from the user is 1, or -1 when flipped, and both reach the context as -1.
            if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
            return context.process_mouse_wheel(-dy, mods);
        }
        case SDL_KEYDOWN:
            // The event's repeat field is not looked at, so a held key sends further key downs.
            return context.process_key_down(convert_key(ev.key.keysym.sym), convert_modifiers(ev.key.keysym.mod));
        case SDL_KEYUP:
            return context.process_key_up(convert_key(ev.key.keysym.sym), convert_modifiers(ev.key.keysym.mod));
        case SDL_TEXTINPUT:
            // Carries UTF-8 text as the keyboard layout and input method produce it, apart from
            // the key events. SDL sends it only while text input is on, which activate_keyboard
            // switches.
            return context.process_text_input(ev.text.text);
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE) return context.process_mouse_leave();
            // SDL sends this event for resizes made by the program as well as by the user. data1
            // and data2 are the new width and height.
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                context.set_dimensions({ev.window.data1, ev.window.data2});
            return true;
        default:
            return true;
    }
}

// The window is borrowed; the destructor does not destroy it. Reading the counter here makes
// elapsed_time count from construction.
SystemInterfaceSdl::SystemInterfaceSdl(SDL_Window* window) : window_(window), start_(SDL_GetPerformanceCounter()) {}

// A slot is null if its cursor was not requested or could not be created. This should run while
// SDL's video subsystem is still up, since the cursors belong to it.
SystemInterfaceSdl::~SystemInterfaceSdl() {
    for (SDL_Cursor* c : cursors_) {
        if (c) SDL_FreeCursor(c);
    }
}

double SystemInterfaceSdl::elapsed_time() {
    // The counts are subtracted as integers before the conversion, because a large raw count would
    // lose its low digits as a double. Dividing by the frequency gives seconds.
    return static_cast<double>(SDL_GetPerformanceCounter() - start_) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// Each system cursor is created on its first request and reused until destruction, so frequent
// changes cost no new cursor.
void SystemInterfaceSdl::set_mouse_cursor(const std::string& cursor_name) {
    // Stays 0, the arrow, for a name that is not in the table.
    size_t which = 0;
    for (size_t i = 0; i < std::size(kCursors); ++i) {
        if (cursor_name == kCursors[i].name) which = i;
    }
    // Records the name from the table and not the argument, so an unknown name is stored as arrow.
    cursor_name_ = kCursors[which].name;
    if (!cursors_[which]) cursors_[which] = SDL_CreateSystemCursor(kCursors[which].cursor);
    // Without a mouse driver (headless) there is no cursor to set; the name is still recorded.
    if (cursors_[which]) SDL_SetCursor(cursors_[which]);
}

void SystemInterfaceSdl::set_clipboard_text(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

std::string SystemInterfaceSdl::clipboard_text() {
    char* t = SDL_GetClipboardText();
    // A std::string must not be built from a null pointer, so a failed read becomes empty text.
    std::string out = t ? t : "";
    // SDL hands over an allocated buffer that has to go back through SDL_free. The text is already
    // copied into out, and a null pointer is accepted.
    SDL_free(t);
    return out;
}

// SDL2 switches text input for the whole program, so the calls take no window. While it is off,
// key events still arrive but SDL_TEXTINPUT does not.
void SystemInterfaceSdl::activate_keyboard(bool active) {
    (void)window_;
    if (active) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

}  // namespace qrml::sdl
