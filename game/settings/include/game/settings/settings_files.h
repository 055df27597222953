#pragma once
// The four settings files of the data folder ("general.json", "graphics.json", "controls.json",
// "sound.json"): loading them at start-up, saving them from the menus, and the file layer with backups.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "game/input/bindings.h"

namespace qvc {

// Loads all four files from `data_folder` (the working folder when empty); a file that cannot be read takes its
// defaults and is written anew. A file that loads is never written back.
void load_config(const std::filesystem::path& data_folder);
// Writes all four files; nothing when `data_folder` is empty.
void save_config(const std::filesystem::path& data_folder);

// Falls back to "<path>.bak" when the file does not open or is not JSON; text after the first value is ignored.
bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& document);
// Writes through "<path>.temp", keeping the previous file as "<path>.bak".
bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& document);

bool save_general_config(const std::filesystem::path& path);
void set_general_settings_from_json(const nlohmann::json& document);

bool load_graphics_config(const std::filesystem::path& path);
bool save_graphics_config(const std::filesystem::path& path);
void reset_graphics_options();

bool save_controls_config(const std::filesystem::path& path);
bool load_controls_config(const std::filesystem::path& path);
bool load_input_device_from_json(const nlohmann::json& document, vantic::InputDevice device, const char* key);
void add_input_bindings(nlohmann::json& device_object, vantic::GameInput input, vantic::InputDevice device);
void assign_mapping(vantic::InputDevice device, vantic::GameInput input, const std::vector<vantic::InputField>& list);
void assign_mapping_complete(vantic::InputDevice device, vantic::GameInput input,
                             const std::vector<vantic::InputField>& list);
void assign_all_mappings(vantic::InputDevice device, const vantic::DefaultN64Mappings& set);
void reset_input_bindings();
void reset_kb_input_bindings();
void reset_cont_input_bindings();
void reset_single_input_binding(vantic::InputDevice device, vantic::GameInput input);

bool save_sound_config(const std::filesystem::path& path);
bool load_sound_config(const std::filesystem::path& path);

}  // namespace qvc
