#pragma once
// Native file dialogs for picking the cartridge image and mods, and where the interface's assets live.
#include <filesystem>
#include <functional>
#include <list>

namespace qvc {

using FileDialogCallback = std::function<void(bool chosen, const std::filesystem::path& file)>;
using MultipleFileDialogCallback = std::function<void(bool chosen, const std::list<std::filesystem::path>& files)>;

// Asks for a cartridge image; calls `callback` once before returning, with false and an empty path on cancel.
void open_file_dialog(FileDialogCallback callback);
// Asks for any number of files without a filter; calls `callback` once before returning.
void open_file_dialog_multiple(MultipleFileDialogCallback callback);
void perform_file_dialog_operation(const FileDialogCallback& callback);
void perform_file_dialog_operation_multiple(const MultipleFileDialogCallback& callback);

// The program's folder as a relative path: empty, since start-up makes it the working folder.
std::filesystem::path get_program_path();
// "assets" / name, relative to the program's folder.
std::filesystem::path get_asset_path(const char* name);

}  // namespace qvc
