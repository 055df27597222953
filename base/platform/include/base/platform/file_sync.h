#pragma once
// Durability: flushing written files and folder entries to storage.
#include <filesystem>

namespace platform {

// Flushes the contents of an existing file to storage.
bool sync_file(const std::filesystem::path& file);
// Flushes a folder's entries (after a rename inside it).
bool sync_folder(const std::filesystem::path& folder);

}  // namespace platform
