#pragma once
// Where the program lives and the per-user folders it may use.
#include <filesystem>
#include <optional>

namespace platform {

// Full path of the running executable; empty when it cannot be read.
std::filesystem::path executable_path();
// Folder holding the executable; empty when unknown.
std::filesystem::path executable_dir();
// Per-user folder for application data ($XDG_DATA_HOME, else ~/.local/share); empty when neither is known.
std::filesystem::path user_data_root();
// True when the current process can create files inside `folder`.
bool folder_is_writable(const std::filesystem::path& folder);

}  // namespace platform
