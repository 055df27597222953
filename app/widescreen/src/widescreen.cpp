/*
 * Turns background loads, renderer changes and settings changes into calls on the renderer's flat
 * entry points. The public methods take the one mutex, and whatever may alter the picture goes
 * through push_locked, which settles the style, finds or composes the canvas for style and screen,
 * and sends it. Manifest and cartridge image are loaded lazily, by the first call that needs them.
 * The _locked methods expect the mutex to be held already; it is not recursive, so they must not
 * call the public ones.
 */
#include "app/widescreen/widescreen.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/platform/files.h"
#include "console/runtime/game_registry.h"
#include "game/settings/graphics_settings.h"
#include "renderer/host/prismo_flat.h"

namespace qvc::widescreen {

Environment Environment::from_process() {
    Environment env;
    env.data_folder = [] { return vantic::get_config_path(); };
    env.variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    env.report = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
    return env;
}

BorderGlue::BorderGlue(Environment environment) : env(std::move(environment)) {}

bool BorderGlue::load_manifest_locked() {
    // A manifest that parsed once is kept, even while load_locked is still retrying for a missing
    // image.
    if (manifest_loaded) return true;
    std::string text;
    const std::filesystem::path file = env.data_folder() / ManifestFile;
    // An unreadable or absent file selects the built-in manifest, whereas a file that reads but
    // does not parse fails the load.
    if (platform::read_regular_file(file, text).status != platform::FileReadStatus::ok) {
        text = qvcws::builtinManifest();
    }
    std::string error;
    if (!borders.loadManifest(text, error)) {
        env.report("[widescreen] manifest: " + error + "\n");
        return false;
    }
    manifest_loaded = true;
    return true;
}

bool BorderGlue::load_locked() {
    if (tried) return ready;
    // Set before the work starts, so that a failure or an exception is final and is reported once;
    // later calls just return ready.
    tried = true;
    try {
        if (!load_manifest_locked()) return false;
        std::vector<uint8_t> bytes;
        const platform::FileReadStatus status =
            platform::read_regular_file(env.data_folder() / StoredImage, bytes).status;
        if (status == platform::FileReadStatus::missing) {
            // The player has not installed the cartridge yet; the next call looks again.
            tried = false;
            return false;
        }
        if (status != platform::FileReadStatus::ok) {
            env.report("[widescreen] rom: could not read the stored ROM\n");
            return false;
        }
        std::string error;
        if (!rom.assign(bytes.data(), bytes.size(), error) || !borders.checkRom(rom, error)) {
            env.report("[widescreen] rom: " + error + "\n");
            return false;
        }
        ready = true;
        return true;
    } catch (const std::exception& e) {
        env.report(std::string("[widescreen] load failed: ") + e.what() + "\n");
        ready = false;
        return false;
    }
}

// Returns an empty name when borders are to be off: nothing could be loaded, or the chosen style
// is "off" or empty.
std::string BorderGlue::style_locked() {
    if (!load_locked()) return {};
    std::string style = qvc::get_extra_graphics_config().widescreen;
    // The variable replaces the setting before "default" and "off" are interpreted, so setting
    // "off" with QVC_WS_STYLE=default still gives the manifest's default style.
    if (std::optional<std::string> forced = env.variable("QVC_WS_STYLE")) style = *forced;
    if (style == "default") return borders.defaultStyle();
    if (style == "off") return {};
    return style;
}

void BorderGlue::push_locked(bool force) {
    if (app == nullptr) return;
    bool covered = qvc::get_extra_graphics_config().widescreen_shaders_on_borders;
    // Once the variable is set, only the exact text "all" covers the borders; "ALL" or an empty
    // value turns that off whatever the setting says.
    if (std::optional<std::string> forced = env.variable("QVC_WS_SHADERS")) covered = *forced == "all";
    // The scope is not part of the key below, so it is sent before the unchanged-canvas return;
    // otherwise changing only this setting would have no effect.
    prismo_widescreen_set_shader_scope(app, covered ? 1 : 0);

    const std::string style = style_locked();
    if (style.empty()) {
        prismo_widescreen_set_enabled(app, 0);
        pushed_key.clear();
        return;
    }
    // For example "bricks|title"; the cache, the failed set and pushed_key all use this form.
    const std::string key = style + "|" + screen;
    if (!force && key == pushed_key) return;
    auto found = cache.find(key);
    if (found == cache.end()) {
        qvcws::Image canvas;
        std::string error;
        const bool known_failure = failed.count(key) != 0;
        if (known_failure || !borders.compose(rom, style, screen, borders.defaultSideWidth(), canvas, error)) {
            if (!known_failure) {
                env.report("[widescreen] compose " + key + ": " + error + "\n");
                failed.insert(key);
            }
            // Nothing of this key is on screen; a later push of the previous key must send it again.
            prismo_widescreen_set_enabled(app, 0);
            pushed_key.clear();
            return;
        }
        // Entries are not evicted, so returning to an earlier screen costs a lookup instead of a
        // composition.
        found = cache.emplace(key, std::move(canvas)).first;
    }
    const qvcws::Image& canvas = found->second;
    prismo_widescreen_set_canvas(app, canvas.pixels.data(), canvas.pixels.size(), canvas.width, canvas.height,
                                 borders.gameWidth());
    prismo_widescreen_set_enabled(app, 1);
    pushed_key = key;
}

void BorderGlue::on_bg_load(uint32_t offset) {
    std::lock_guard lock(mtx);
    try {
        // Without a loaded manifest and image the screen name is left as it was.
        if (!load_locked()) return;
        std::string key = borders.screenForBgLoad(offset);
        if (key.empty()) key = "other";
        // Loading the same screen's background again ends here, before even the shader scope is
        // sent.
        if (key == screen) return;
        screen = key;
        push_locked(false);
    } catch (const std::exception& e) {
        env.report(std::string("[widescreen] bg load hook: ") + e.what() + "\n");
    }
}

void BorderGlue::attach(void* application) {
    std::lock_guard lock(mtx);
    // Leaves app null when unsupported, so later pushes return at once.
    if (prismo_widescreen_supported() == 0) return;
    app = application;
    push_locked(true);
}

void BorderGlue::detach(void* application) {
    std::lock_guard lock(mtx);
    // A late detach of an older renderer must not drop the one attached since.
    if (application != app) return;
    app = nullptr;
    pushed_key.clear();
}

void BorderGlue::refresh() {
    std::lock_guard lock(mtx);
    push_locked(false);
}

std::vector<std::pair<std::string, std::string>> BorderGlue::styles() {
    std::lock_guard lock(mtx);
    std::vector<std::pair<std::string, std::string>> list;
    if (!load_locked()) return list;
    for (const std::string& name : borders.styles()) list.emplace_back(name, borders.styleLabel(name));
    return list;
}

std::string BorderGlue::default_style() {
    std::lock_guard lock(mtx);
    return load_locked() ? borders.defaultStyle() : std::string();
}

std::string BorderGlue::current_screen() {
    std::lock_guard lock(mtx);
    return screen;
}

BorderGlue& glue() {
    // Built on first use, with initialisation that C++ makes thread-safe.
    static BorderGlue instance(Environment::from_process());
    return instance;
}

void attach(void* application) { glue().attach(application); }
void detach(void* application) { glue().detach(application); }
void refresh() { glue().refresh(); }
std::vector<std::pair<std::string, std::string>> styles() { return glue().styles(); }
std::string default_style() { return glue().default_style(); }
std::string current_screen() { return glue().current_screen(); }

}  // namespace qvc::widescreen

extern "C" void qvc_ws_on_bg_load(const void*, std::uint32_t offset) { qvc::widescreen::glue().on_bg_load(offset); }
