#pragma once
// One crash being reported: filled on the crashing thread (often inside a signal handler, so no allocation),
// read by the report writer.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/platform/crash_signals.h"

namespace qvc::crash::detail {

// The program's own codes, beside the system codes that signals are reported as.
constexpr std::uint32_t kCodeTerminate = 0xE0000001;
constexpr std::uint32_t kCodeAbort = 0xE0000002;
constexpr std::uint32_t kCodeUnexpectedExit = 0xE0000003;

struct CrashJob {
    char kind[64] = {};
    char detail[8448] = {};
    std::uint32_t code = 0;
    bool from_signal = false;
    platform::CrashSignal signal{};  // meaningful when from_signal
    platform::CrashRegisters registers{};
    std::uint64_t thread_id = 0;
    std::uintptr_t frames[64] = {};
    std::size_t frame_count = 0;
    // Filled by the writer.
    std::filesystem::path report_path;
};

// The name a report gives a code.
const char* code_name(std::uint32_t code);
// The full text of the report.
std::string format_report(const CrashJob& job, const std::string& version, const std::string& time,
                          const std::string& os, const std::filesystem::path& log_path);
// Writes the report file and its lines in the run log; returns when both are done.
void write_report(CrashJob& job);
// Tells the player where the report is; returns when the player has closed the message.
void show_crash_message(const CrashJob& job);

[[noreturn]] void report_pure_virtual_call();

// How long the crashing thread waits for the writer before ending the process on its own.
void set_writer_timeout(int milliseconds);

}  // namespace qvc::crash::detail
