#pragma once
// The renderer's native file dialogs, over the platform's dialogs, with a switch that tells the window's input
// filters a dialog is showing.
#include <atomic>
#include <filesystem>
#include <vector>

#include "base/platform/dialogs.h"

namespace PRISMO {

using FileFilter = platform::FileFilter;

class FileDialog {
public:
    // Set while a dialog is shown; the input filters read it on the thread that pumps the window's events while the
    // dialog runs on another.
    static std::atomic<bool> isOpen;

    // The chosen path; empty when the dialog was cancelled or could not be shown.
    static std::filesystem::path getOpenFilename(const std::vector<FileFilter>& filters);
    // A name to write to; the player confirms an existing file before it is chosen.
    static std::filesystem::path getSaveFilename(const std::vector<FileFilter>& filters);
    static std::filesystem::path getDirectoryPath();
};

}  // namespace PRISMO
