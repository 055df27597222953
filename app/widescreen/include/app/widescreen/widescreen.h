#pragma once
// The game's side of the screen borders: follows which full-screen background the game shows, composes the
// player's border style for that screen from the stored cartridge image, keeps every composed canvas, and hands
// canvas and settings to the renderer through its flat entry points. Every operation is serialised by one lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/borders/borders.h"
#include "game/borders/image.h"

namespace qvc::widescreen {

struct Environment {
    // The data folder holding "widescreen.manifest" and the stored cartridge image.
    std::function<std::filesystem::path()> data_folder;
    // A variable of the process environment, read at every push; nullopt when unset.
    std::function<std::optional<std::string>(const char*)> variable;
    // One line for standard error, ending in a line feed.
    std::function<void(const std::string&)> report;

    static Environment from_process();
};

class BorderGlue {
public:
    static constexpr const char* StoredImage = "qvc.n64.us.z64";
    static constexpr const char* ManifestFile = "widescreen.manifest";

    explicit BorderGlue(Environment environment);

    // The game loads the full-screen background at cartridge offset `offset`.
    void on_bg_load(uint32_t offset);
    // `application` is the renderer's flat-entry handle; attaching pushes the current canvas even when unchanged.
    void attach(void* application);
    void detach(void* application);
    void refresh();
    // (name, label) of every style in declaration order; empty while the manifest or the image cannot be loaded.
    std::vector<std::pair<std::string, std::string>> styles();
    std::string default_style();
    std::string current_screen();

private:
    bool load_locked();
    bool load_manifest_locked();
    void push_locked(bool force);
    std::string style_locked();

    const Environment env;
    std::mutex mtx;
    qvcws::Borders borders;
    qvcws::Rom rom;
    std::string screen = "other";
    std::string pushed_key;
    std::map<std::string, qvcws::Image> cache;
    // Style-and-screen keys whose canvas could not be composed; the inputs never change during a run, so they
    // are neither composed nor reported again.
    std::set<std::string> failed;
    void* app = nullptr;
    bool tried = false;
    bool ready = false;
    bool manifest_loaded = false;
};

BorderGlue& glue();

// The program's glue, as the renderer context, the settings store and the graphics menu call it.
void attach(void* application);
void detach(void* application);
void refresh();
std::vector<std::pair<std::string, std::string>> styles();
std::string default_style();
std::string current_screen();

}  // namespace qvc::widescreen

// The game module's background loader calls this through the host-function table; the pointer is not used.
extern "C" void qvc_ws_on_bg_load(const void* ignored, std::uint32_t offset);
