/*
 * Gives the menus post-processing presets through the renderer's C-style entry points. The
 * renderer context publishes a handle when it comes up and withdraws it before it goes; functions
 * that work on that handle hold the lock for their whole call. Without a handle they fall back:
 * the list holds only "None", the active preset comes from the saved settings, and selecting one
 * fails with a message.
 */
#include "app/renderer/shader_presets.h"

#include <atomic>
#include <mutex>

#include "renderer/host/prismo_flat.h"

namespace qvc::renderer {
namespace {

// Held during each use of the handle, so once set_postfx_handle(nullptr) returns, no preset call
// is still using the old renderer.
std::mutex postfx_mutex;
// Atomic because shaders_ready reads it without the lock; its answer may be outdated by the time
// the caller acts on it.
std::atomic<void*> postfx_app{nullptr};
std::function<std::string()> saved_preset_source;

// Copies the text at once, so callers don't depend on how long the renderer keeps its buffer. Null
// and empty text both give the fallback.
std::string text_or(const char* text, const std::string& fallback) {
    return text != nullptr && text[0] != '\0' ? std::string(text) : fallback;
}

std::string without_off(const std::string& id) { return id == "off" || id == "none" ? std::string() : id; }

}  // namespace

void set_postfx_handle(void* handle) {
    std::lock_guard lock(postfx_mutex);
    postfx_app = handle;
}

void set_saved_preset_source(std::function<std::string()> source) {
    std::lock_guard lock(postfx_mutex);
    saved_preset_source = std::move(source);
}

bool shaders_supported() { return prismo_postprocess_supported() != 0; }

bool shaders_ready() { return shaders_supported() && postfx_app.load() != nullptr; }

std::vector<ShaderPreset> list_shader_presets() {
    std::lock_guard lock(postfx_mutex);
    // The empty id is what set_shader_preset passes on for "no preset", so this entry can be
    // selected like the others.
    std::vector<ShaderPreset> presets = {{"", "None", "", true}};
    void* app = postfx_app.load();
    if (app == nullptr) {
        return presets;
    }
    // Rescans first; the indices below refer to the list this call leaves behind.
    const int count = prismo_postprocess_refresh_presets(app);
    for (int i = 0; i < count; i++) {
        ShaderPreset preset;
        preset.id = text_or(prismo_postprocess_preset_id(app, i), "");
        // A nameless preset shows its id, and "?" when that is empty too.
        preset.name = text_or(prismo_postprocess_preset_name(app, i), text_or(preset.id.c_str(), "?"));
        preset.license = text_or(prismo_postprocess_preset_license(app, i), "");
        preset.builtin = prismo_postprocess_preset_is_builtin(app, i) != 0;
        presets.push_back(preset);
    }
    return presets;
}

bool set_shader_preset(const std::string& id, std::string* error) {
    std::lock_guard lock(postfx_mutex);
    void* app = postfx_app.load();
    std::string message;
    bool ok = false;
    if (app == nullptr) {
        message = "The renderer is not running yet.";
    } else if (prismo_postprocess_set_preset(app, without_off(id).c_str()) != 0) {
        ok = true;
    } else {
        message = text_or(prismo_postprocess_last_error(app), "Unknown error while loading the shader preset.");
    }
    // On success the caller's string is left as it was.
    if (error != nullptr && !ok) {
        *error = message;
    }
    return ok;
}

std::string active_shader_preset() {
    std::lock_guard lock(postfx_mutex);
    void* app = postfx_app.load();
    if (app != nullptr) {
        return text_or(prismo_postprocess_active_preset(app), "");
    }
    // The source runs under the lock, which isn't recursive, so it must not call back into a
    // function here that takes it.
    return saved_preset_source ? without_off(saved_preset_source()) : std::string();
}

std::string shader_folder() {
    std::lock_guard lock(postfx_mutex);
    void* app = postfx_app.load();
    return app != nullptr ? text_or(prismo_postprocess_get_search_directory(app), "shaders") : "shaders";
}

std::string shader_notices() { return text_or(prismo_postprocess_builtin_notices(), ""); }

}  // namespace qvc::renderer
