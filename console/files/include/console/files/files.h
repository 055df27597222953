#pragma once
// Files rewritten while the program runs (settings, saves, mod lists): new content goes to "<name>.<pid>.temp",
// the previous file is kept as "<name>.bak", and readers fall back to the backup when the file cannot be opened.
// Each step writes a new name and renames it into place, so a kill at any point leaves every file whole.
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace vantic {

// A stream on `path`, or on its backup when `path` does not open; the caller tests the stream.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path,
                                          std::ios_base::openmode mode = std::ios_base::in);
// A stream on the backup of `path`, for callers that find the file itself unusable.
std::ifstream open_input_backup_file(const std::filesystem::path& path,
                                     std::ios_base::openmode mode = std::ios_base::in);
// A stream on the temporary file of `path`; close it, then call finalize_output_file_with_backup.
std::ofstream open_output_file_with_backup(const std::filesystem::path& path,
                                           std::ios_base::openmode mode = std::ios_base::out);
// Keeps the previous file as the backup and puts the new content in place; false leaves `path` untouched.
// Never throws for file-system errors.
bool finalize_output_file_with_backup(const std::filesystem::path& path);
// Copies the current `path` to "<path>.bak" through a temporary and a rename. True also when there is nothing to
// copy or the file is larger than `max_copy_size` (no copy is made); false when `path` is no regular file or the
// copy failed.
bool keep_backup(const std::filesystem::path& path, std::uint64_t max_copy_size = UINT64_MAX);
// Removes what writers killed half-way left in the data folder: the temporaries of the settings, mod lists, mod
// options and saves whose process has ended.
void remove_stale_temporaries(const std::filesystem::path& data_folder);

}  // namespace vantic
