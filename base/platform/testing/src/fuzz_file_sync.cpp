// Stands in for the platform's file syncing in fuzz targets that save what they read: durability is the
// killed-writer tests' concern, and syncing every saved file would make the fuzzing crawl.
#include "base/platform/file_sync.h"

namespace platform {

bool sync_file(const std::filesystem::path&) { return true; }
bool sync_folder(const std::filesystem::path&) { return true; }

}  // namespace platform
