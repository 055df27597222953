#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Drops `files` on the middle of the top-level window with this title as a file manager does (the drag-and-drop
// protocol of X, offering a "text/uri-list"). True once the window has accepted the drop and said it is finished
// with it; false when no such window takes drops or it refused or never answered.
bool drop_files_on_window_named(const std::string& display_name, const std::string& title,
                                const std::vector<std::filesystem::path>& files);
