#pragma once
// The log of each run: "latest.log" in the data folder's "logs" folder receives everything written to standard
// output and standard error, and the four logs before it are kept as "previous-1.log" to "previous-4.log".
#include <filesystem>
#include <string>

namespace qvc::crash {

// Rotates the old logs, prunes old crash reports, opens "latest.log", routes standard output and standard error
// through it and writes the header. Runs once, as soon as the data folder exists; failures only lose the log.
void init_logging(const std::filesystem::path& folder, const std::string& version);
// Writes "[note] " + text into the log file only, after everything printed before it.
void note(const std::string& text);
// The log folder; empty before init_logging.
std::filesystem::path logs_dir();

}  // namespace qvc::crash
