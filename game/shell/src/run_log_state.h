#pragma once
// What the run log shares with the crash reports.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace qvc::crash::detail {

struct LogState {
    std::filesystem::path logs;  // data folder / "logs"
    std::string version;
    std::FILE* log_file = nullptr;
    // Held around every write to log_file.
    std::mutex log_mutex;
};

LogState& log_state();

// Copies what waits in the output pipe into the log now. Gives up when the copying thread has been stuck for
// longer than `patience`. Returns false when it gave up.
bool drain_output(std::chrono::milliseconds patience);

// "%Y%m%d-%H%M%S" for file names, else "%Y-%m-%d %H:%M:%S", in local time.
std::string timestamp(bool for_file_name);
std::string os_description();
std::string path_utf8(const std::filesystem::path& path);

}  // namespace qvc::crash::detail
