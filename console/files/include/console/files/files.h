#pragma once
// Files rewritten while the program runs (settings, saves, mod lists): new content goes to "<name>.temp", the
// previous file is kept as "<name>.bak", and readers fall back to the backup when the file cannot be opened.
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

}  // namespace vantic
