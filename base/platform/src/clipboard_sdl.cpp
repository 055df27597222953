#include <SDL2/SDL.h>

#include <mutex>
#include <optional>

#include "base/platform/clipboard.h"
#include "base/platform/log.h"

namespace platform {
namespace {

std::mutex& requestMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& requested() {
    static std::optional<std::string> text;
    return text;
}

}  // namespace

void request_clipboard_text(std::string text) {
    std::lock_guard lock(requestMutex());
    requested() = std::move(text);
}

bool deliver_clipboard_text() {
    std::optional<std::string> text;
    {
        std::lock_guard lock(requestMutex());
        text.swap(requested());
    }
    if (!text) return false;
    if (SDL_SetClipboardText(text->c_str()) != 0) {
        log::print(log::Area::Sdl, "Unable to set the clipboard: %s", SDL_GetError());
    }
    return true;
}

}  // namespace platform
