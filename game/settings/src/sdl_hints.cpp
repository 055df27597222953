/*
 * Sets SDL hints under one rule: once SDL is running, a hint can change only if it was also set
 * before SDL started. The set of early names records this, so the startup hints must be set before
 * the first SDL subsystem is initialised.
 */
#include "game/settings/sdl_hints.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "base/platform/log.h"
#include "game/settings/user_settings.h"

namespace qvc {
namespace {

struct HintsSetEarly {
    std::mutex mutex;
    std::set<std::string> names;
};

// Built on the first call, so it exists even if a static initialiser sets a hint.
HintsSetEarly& early() {
    static HintsSetEarly instance;
    return instance;
}

}  // namespace

bool set_sdl_hint(const char* name, const char* value) {
    HintsSetEarly& e = early();
    std::lock_guard lock(e.mutex);
    // Zero means that no SDL subsystem is running yet.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
        e.names.insert(name);
    } else if (e.names.count(name) == 0) {
        platform::log::print(platform::log::Area::Sdl, "hint %s set after SDL started; not changed", name);
        return false;
    }
    return SDL_SetHint(name, value) == SDL_TRUE;
}

void set_startup_sdl_hints() {
    set_sdl_hint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    set_sdl_hint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    set_sdl_hint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    set_sdl_hint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
    set_sdl_hint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The player's choice, not a fixed "1": the settings are loaded by now.
    vantic::set_background_input_mode(vantic::get_background_input_mode());
}

}  // namespace qvc
