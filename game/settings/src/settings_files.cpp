#include "game/settings/settings_files.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/platform/files.h"
#include "console/files/files.h"
#include "game/settings/user_settings.h"

namespace qvc {
namespace {

// Settings are a few kilobytes; anything far larger is damage or mischief, and parsing it would cost the start
// seconds and gigabytes.
constexpr std::uint64_t kSettingsFileLimit = 16 * 1024 * 1024;

// One JSON value from the file; false for a file that is missing, not a regular file, too large, unreadable, or
// holds a syntax error, no value at all or a number the reader cannot hold. Text after the first value is ignored.
bool parse_file(const std::filesystem::path& path, nlohmann::json& document) {
    std::string text;
    if (platform::read_regular_file(path, text, kSettingsFileLimit).status != platform::FileReadStatus::ok) {
        return false;
    }
    try {
        std::istringstream stream(std::move(text));
        nlohmann::json parsed;
        stream >> parsed;
        document = std::move(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& document) {
    if (parse_file(path, document)) {
        return true;
    }
    std::filesystem::path backup = path;
    backup += ".bak";
    return parse_file(backup, document);
}

bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& document) {
    {
        std::ofstream file = vantic::open_output_file_with_backup(path);
        if (!file.is_open()) {
            return false;
        }
        // Text that is not UTF-8 is replaced rather than stopping the write half-way.
        file << document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
        file.close();
        if (file.fail()) {
            return false;
        }
    }
    return vantic::finalize_output_file_with_backup(path);
}

void load_config(const std::filesystem::path& data_folder) {
    if (!data_folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(data_folder, ignored);
    }
    const auto general_path = data_folder / "general.json";
    const auto graphics_path = data_folder / "graphics.json";
    const auto controls_path = data_folder / "controls.json";
    const auto sound_path = data_folder / "sound.json";

    nlohmann::json general;
    if (read_json_with_backups(general_path, general)) {
        set_general_settings_from_json(general);
    } else {
        set_general_settings_from_json(nlohmann::json::object());
        save_general_config(general_path);
    }

    if (!load_graphics_config(graphics_path)) {
        reset_graphics_options();
        save_graphics_config(graphics_path);
    }

    if (!load_controls_config(controls_path)) {
        assign_all_mappings(vantic::InputDevice::Keyboard, vantic::default_n64_keyboard_mappings);
        assign_all_mappings(vantic::InputDevice::Controller, vantic::default_n64_controller_mappings);
        save_controls_config(controls_path);
    }

    if (!load_sound_config(sound_path)) {
        reset_sound_settings();
        save_sound_config(sound_path);
    }
}

void save_config(const std::filesystem::path& data_folder) {
    if (data_folder.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(data_folder, ignored);
    save_general_config(data_folder / "general.json");
    save_graphics_config(data_folder / "graphics.json");
    save_controls_config(data_folder / "controls.json");
    save_sound_config(data_folder / "sound.json");
}

}  // namespace qvc
