/*
 * Shows the platform's file dialogs, hands the outcome to a callback and builds the relative paths
 * of assets. Both kinds of dialog pass their result through chosen, which reduces it to yes or no
 * and tells the player when no dialog could appear. The callback runs on the calling thread, so
 * the caller is held up until the dialog and the callback are done.
 */
#include "game/shell/file_dialogs.h"

#include <string>
#include <utility>
#include <vector>

#include "base/platform/dialogs.h"

namespace qvc {

namespace fs = std::filesystem;

namespace {

// A dialog that could not be shown is not the player's Cancel: the player is told what is missing (and the run log
// gets the same line through the message box).
bool chosen(platform::DialogResult result) {
    const std::string program = platform::file_dialog_program;
    std::string text;
    if (result == platform::DialogResult::Unavailable) {
        text = "The file dialog could not be opened: it needs the program \"" + program + "\", which is not " +
               "installed. Install it (for example with \"sudo apt-get install " + program + "\") and try again.";
    } else if (result == platform::DialogResult::Error) {
        text = "The file dialog could not be opened: the program \"" + program + "\" did not start.";
    }
    // A plain cancel leaves the text empty, so no message box follows it.
    if (!text.empty()) {
        platform::show_message_box("Quorvan Blocks", text);
    }
    return result == platform::DialogResult::Okay;
}

}  // namespace

void open_file_dialog(FileDialogCallback callback) { perform_file_dialog_operation(callback); }

void open_file_dialog_multiple(MultipleFileDialogCallback callback) {
    perform_file_dialog_operation_multiple(callback);
}

void perform_file_dialog_operation(const FileDialogCallback& callback) {
    static const std::vector<platform::FileFilter> filters{{"Nintendo 64 ROM (*.z64, *.v64, *.n64)", "z64,v64,n64"}};
    fs::path file;
    const bool okay = chosen(platform::file_dialogs().open_file(filters, file));
    callback(okay, okay ? file : fs::path());
}

void perform_file_dialog_operation_multiple(const MultipleFileDialogCallback& callback) {
    std::vector<fs::path> picked;
    const bool okay = chosen(platform::file_dialogs().open_files({}, picked));
    std::list<fs::path> files;
    if (okay) {
        for (auto& file : picked) {
            // Empty paths are dropped, so the callback can receive true with an empty list.
            if (!file.empty()) {
                files.push_back(std::move(file));
            }
        }
    }
    callback(okay, files);
}

fs::path get_program_path() { return {}; }

// Joining onto an empty path adds no leading slash: "a.png" gives "assets/a.png". The name must be
// relative, because an absolute one would replace the whole path.
fs::path get_asset_path(const char* name) { return get_program_path() / "assets" / name; }

}  // namespace qvc
