#include "game/shell/file_dialogs.h"

#include <utility>
#include <vector>

#include "base/platform/dialogs.h"

namespace qvc {

namespace fs = std::filesystem;

void open_file_dialog(FileDialogCallback callback) { perform_file_dialog_operation(callback); }

void open_file_dialog_multiple(MultipleFileDialogCallback callback) {
    perform_file_dialog_operation_multiple(callback);
}

void perform_file_dialog_operation(const FileDialogCallback& callback) {
    static const std::vector<platform::FileFilter> filters{{"Nintendo 64 ROM (*.z64, *.v64, *.n64)", "z64,v64,n64"}};
    fs::path chosen;
    const bool okay = platform::file_dialogs().open_file(filters, chosen) == platform::DialogResult::Okay;
    callback(okay, okay ? chosen : fs::path());
}

void perform_file_dialog_operation_multiple(const MultipleFileDialogCallback& callback) {
    std::vector<fs::path> chosen;
    const bool okay = platform::file_dialogs().open_files({}, chosen) == platform::DialogResult::Okay;
    std::list<fs::path> files;
    if (okay) {
        for (auto& file : chosen) {
            if (!file.empty()) {
                files.push_back(std::move(file));
            }
        }
    }
    callback(okay, files);
}

fs::path get_program_path() { return {}; }

fs::path get_asset_path(const char* name) { return get_program_path() / "assets" / name; }

}  // namespace qvc
