#pragma once
// Message boxes and native file dialogs.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Shows a modal message box when a display exists; always writes title and text to standard error first.
void show_message_box(const std::string& title, const std::string& text);

struct FileFilter {
    std::string name;      // "N64 ROMs"
    std::string patterns;  // "z64,v64,n64"
};

// Unavailable: no dialog program to run; Error: it could not be started.
enum class DialogResult { Okay, Cancelled, Error, Unavailable };

// The program the default file dialog runs.
inline constexpr const char* file_dialog_program = "zenity";

// A native file dialog. The default one runs zenity when installed; tests replace it.
class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    virtual DialogResult open_file(const std::vector<FileFilter>& filters, std::filesystem::path& out) = 0;
    virtual DialogResult open_files(const std::vector<FileFilter>& filters,
                                    std::vector<std::filesystem::path>& out) = 0;
    virtual DialogResult pick_folder(std::filesystem::path& out) = 0;
    // A name to write to; an existing file is confirmed by the player before it is chosen.
    virtual DialogResult save_file(const std::vector<FileFilter>&, std::filesystem::path&) {
        return DialogResult::Unavailable;
    }
};

FileDialogBackend& file_dialogs();
// Replaces the dialog back end (for tests); nullptr restores the default.
void set_file_dialogs(FileDialogBackend* backend);

}  // namespace platform
