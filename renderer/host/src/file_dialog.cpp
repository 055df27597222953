#include "renderer/host/file_dialog.h"

namespace PRISMO {
namespace {

// Holds `isOpen` for the life of one dialog, also when the dialog throws.
class OpenDialog {
public:
    OpenDialog() { FileDialog::isOpen.exchange(true); }
    ~OpenDialog() { FileDialog::isOpen.store(false); }
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;
};

// Runs one dialog; a path written by a dialog that was cancelled or failed is not an answer.
template <typename Dialog>
std::filesystem::path choose(Dialog&& dialog) {
    OpenDialog open;
    std::filesystem::path path;
    const platform::DialogResult result = dialog(path);
    return result == platform::DialogResult::Okay ? path : std::filesystem::path();
}

}  // namespace

std::atomic<bool> FileDialog::isOpen{false};

std::filesystem::path FileDialog::getOpenFilename(const std::vector<FileFilter>& filters) {
    return choose([&](std::filesystem::path& path) { return platform::file_dialogs().open_file(filters, path); });
}

std::filesystem::path FileDialog::getSaveFilename(const std::vector<FileFilter>& filters) {
    return choose([&](std::filesystem::path& path) { return platform::file_dialogs().save_file(filters, path); });
}

std::filesystem::path FileDialog::getDirectoryPath() {
    return choose([](std::filesystem::path& path) { return platform::file_dialogs().pick_folder(path); });
}

}  // namespace PRISMO
