#pragma once
// The data folder: settings, logs, saves, the stored cartridge copy, mods and the game-module cache.
#include <filesystem>
#include <string>

namespace qvc {

// The data folder, decided on the first call and fixed for the rest of the run; may be empty when no per-user
// folder is known.
std::filesystem::path get_app_folder_path();
// What detection wants the player to know (a portable folder that could not be used, a migration); often empty.
std::string app_folder_note();
// Decides the data folder afresh: "portable.txt" in the working folder, else "QuorvanBlocks" in the per-user
// data folder, filled once from the folder of the older build. Only get_app_folder_path calls it in the program.
std::filesystem::path detect_app_folder_path();
// Creates the data folder and its "saves", "mods" and "mod_config" folders. Empty when all are there, else the
// first path that is not a folder, followed by " (" + the error + ")" when creating it reported one.
std::string create_data_folders(const std::filesystem::path& folder);

}  // namespace qvc
