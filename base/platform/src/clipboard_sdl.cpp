/*
 * Lets callers exchange clipboard text without calling SDL themselves. request_clipboard_text
 * leaves a text under the mutex; deliver_clipboard_text takes it out, refreshes the stored copy of
 * the system clipboard if an event marked it stale, and then hands the text to SDL. clipboard_text
 * returns only the stored copy, so it is as fresh as the last delivery.
 */
#include <SDL2/SDL.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "base/platform/clipboard.h"
#include "base/platform/log.h"

namespace platform {
namespace {

struct Shared {
    std::mutex mutex;
    std::optional<std::string> requested;
    std::string seen;
};

Shared& shared() {
    static Shared state;
    return state;
}

// Reading the clipboard on X11 asks its owner and waits for the answer, so it is read again only when it may have
// changed, never on every turn.
std::atomic<bool> stale{true};

int markStale(void*, SDL_Event* event) {
    const bool focused = event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
    if (event->type == SDL_CLIPBOARDUPDATE || focused) stale = true;
    return 1;
}

void watchOnce() {
    static const bool watched = (SDL_AddEventWatch(markStale, nullptr), true);
    (void)watched;
}

void readClipboard() {
    std::string text;
    if (SDL_HasClipboardText()) {
        char* raw = SDL_GetClipboardText();
        if (raw != nullptr) text = raw;
        SDL_free(raw);
    }
    // The lock is taken only after SDL has answered, so a slow clipboard owner does not hold up
    // callers of clipboard_text.
    std::lock_guard lock(shared().mutex);
    shared().seen = std::move(text);
}

}  // namespace

void request_clipboard_text(std::string text) {
    std::lock_guard lock(shared().mutex);
    shared().requested = std::move(text);
}

bool deliver_clipboard_text() {
    watchOnce();
    std::optional<std::string> text;
    {
        std::lock_guard lock(shared().mutex);
        text.swap(shared().requested);
    }
    // The flag is cleared before the read, so a change reported during it sets the flag again and
    // is picked up next time.
    if (stale.exchange(false)) readClipboard();
    if (!text) return false;
    if (SDL_SetClipboardText(text->c_str()) != 0) {
        log::print(log::Area::Sdl, "Unable to set the clipboard: %s", SDL_GetError());
        return true;
    }
    std::lock_guard lock(shared().mutex);
    shared().seen = std::move(*text);
    return true;
}

std::string clipboard_text() {
    std::lock_guard lock(shared().mutex);
    return shared().seen;
}

}  // namespace platform
