// Any bytes as one of the four settings files (the first byte picks which), read by the start's own reader: it
// loads or refuses the file without crashing, and what it loads, saved and read again, comes back unchanged. Each
// process works in a folder of its own under the working folder (the test's own), removed when the run ends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/platform/testing/fuzz_sandbox.h"
#include "console/os/renderer.h"
#include "game/settings/graphics_settings.h"
#include "game/settings/settings_files.h"
#include "game/settings/user_settings.h"

// The OS layer keeps the shared graphics configuration for its event threads; here a plain record stands in.
namespace palimon::renderer {
namespace {
GraphicsConfig stored_config;
}
void set_graphics_config(const GraphicsConfig& config) { stored_config = config; }
GraphicsConfig get_graphics_config() { return stored_config; }
}  // namespace palimon::renderer

namespace {

namespace fs = std::filesystem;

bool load_general(const fs::path& path) {
    nlohmann::json document;
    if (!qvc::read_json_with_backups(path, document)) return false;
    qvc::set_general_settings_from_json(document);
    return true;
}

struct GeneralSettings {
    vantic::BackgroundInputMode background;
    int32_t rumble, gyro, mouse, deadzone;
    bool debug;
    bool operator==(const GeneralSettings&) const = default;
};

GeneralSettings general_settings() {
    return {vantic::get_background_input_mode(), vantic::get_rumble_strength(),   vantic::get_gyro_sensitivity(),
            vantic::get_mouse_sensitivity(),     vantic::get_joystick_deadzone(), qvc::get_debug_mode_enabled()};
}

struct GraphicsSettings {
    palimon::renderer::GraphicsConfig graphics;
    qvc::ExtraGraphicsConfig extra;
    bool operator==(const GraphicsSettings&) const = default;
};

GraphicsSettings graphics_settings() {
    return {palimon::renderer::get_graphics_config(), qvc::get_extra_graphics_config()};
}

using Bindings = std::vector<vantic::InputField>;

Bindings bindings() {
    Bindings all;
    for (auto device : {vantic::InputDevice::Keyboard, vantic::InputDevice::Controller}) {
        for (int input = 0; input < int(vantic::GameInput::COUNT); ++input) {
            for (int slot = 0; slot < 2; ++slot)
                all.push_back(vantic::get_input_binding(vantic::GameInput(input), slot, device));
        }
    }
    return all;
}

// One reader with its writer and the settings it fills.
template <typename Settings>
struct Reader {
    const char* name;
    bool (*load)(const fs::path&);
    bool (*save)(const fs::path&);
    Settings (*read_back)();
};

template <typename Settings>
void check(const Reader<Settings>& reader, const fs::path& folder, const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder / reader.name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<long>(size));
    if (!reader.load(file)) return;
    const Settings loaded = reader.read_back();
    const fs::path saved = folder / (std::string("saved_") + reader.name);
    if (!reader.save(saved) || !reader.load(saved)) std::abort();
    if (!(reader.read_back() == loaded)) std::abort();  // a loaded file does not survive its own save
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const platform::testing::FuzzSandbox sandbox("qvc_settings_fuzz");
    if (size == 0) return 0;
    const std::uint8_t choice = data[0] % 4;
    ++data;
    --size;
    switch (choice) {
        case 0:
            check(Reader<GeneralSettings>{"general.json", load_general, qvc::save_general_config, general_settings},
                  sandbox.root(), data, size);
            break;
        case 1:
            check(Reader<GraphicsSettings>{"graphics.json", qvc::load_graphics_config, qvc::save_graphics_config,
                                           graphics_settings},
                  sandbox.root(), data, size);
            break;
        case 2:
            check(Reader<Bindings>{"controls.json", qvc::load_controls_config, qvc::save_controls_config, bindings},
                  sandbox.root(), data, size);
            break;
        default:
            check(Reader<int32_t>{"sound.json", qvc::load_sound_config, qvc::save_sound_config, qvc::get_main_volume},
                  sandbox.root(), data, size);
            break;
    }
    return 0;
}
