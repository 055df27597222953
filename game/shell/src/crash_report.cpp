/*
 * Turns a filled crash job into a text report, a copy of it in the run log and a message for the
 * player. The crash writer thread calls write_report first, which creates the report file and
 * stores its path in the job, and then show_crash_message, which reads that path. Between the two
 * it raises the event the crashing thread waits for, so the time spent in write_report counts
 * against that thread's limit, 10 seconds by default. A thread of its own lets this code allocate
 * strings, which the crashing thread may not do.
 */
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/platform/dialogs.h"
#include "base/platform/files.h"
#include "base/platform/stack_trace.h"
#include "base/platform/x11_display.h"
#include "crash_job.h"
#include "run_log_state.h"

namespace qvc::crash::detail {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxReportsPerSecond = 999;

struct CodeName {
    std::uint32_t code;
    const char* name;
};

// Signals arrive with the codes that code_of in the crash handlers picks, so a code added there
// needs a row here, or the report calls it "unknown".
constexpr CodeName kCodeNames[] = {
    {0x20474343, "C++ exception (libc++/libunwind)"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000000D, "STATUS_INVALID_PARAMETER"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "pure virtual call"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000374, "STATUS_HEAP_CORRUPTION"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN (fast fail)"},
    {kCodeTerminate, "std::terminate"},
    {kCodeAbort, "abort()"},
    {kCodeUnexpectedExit, "unexpected exit"},
    {0xE06D7363, "C++ exception"},
};

// Formats one piece into a fixed buffer, so a piece over the limit is cut: size 256 keeps at most
// 255 characters, and a size above 512 is held to 512. Longer text, such as a detail of up to 8447
// characters, has to be added to the string directly.
template <typename... Args>
void append(std::string& text, std::size_t size, const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, size < sizeof(buffer) ? size : sizeof(buffer), format, args...);
    text += buffer;
}

unsigned long long ull(std::uint64_t value) { return static_cast<unsigned long long>(value); }

void append_stack(std::string& text, const CrashJob& job) {
    text += "Stack (module+offset; symbolize with tools/symbolize_crash.py and the build's .map):\n";
    for (std::size_t i = 0; i < job.frame_count; ++i) {
        const platform::CodeLocation where = platform::locate_code(job.frames[i]);
        append(text, 512, "  #%02d %016llX %s+0x%llX", static_cast<int>(i), ull(job.frames[i]), where.module.c_str(),
               ull(where.offset));
        // A frame without a known symbol ends after its module and offset.
        if (!where.symbol.empty()) {
            text += "  " + where.symbol.substr(0, 255);
            append(text, 512, "+0x%llX", ull(where.symbol_offset));
        }
        text += "\n";
    }
}

void append_modules(std::string& text) {
    text += "Modules:\n";
    int listed = 0;
    platform::for_each_module([&](std::uintptr_t base, const std::string& path) {
        // From the 513th module on, the walk continues but adds nothing, which bounds the length
        // of the report.
        if (listed++ < 512) {
            append(text, 256, "  %016llX ", ull(base));
            text += fs::path(path).filename().string() + "\n";
        }
    });
}

const char* access_name(platform::FaultAccess access) {
    switch (access) {
        case platform::FaultAccess::Read:
            return "read";
        case platform::FaultAccess::Write:
            return "write";
        default:
            return "execute";
    }
}

// "crash-<stamp>.txt", or with "_002", "_003"... when crashes within one second took the name: a report never
// replaces an earlier one, and the names still sort by age for pruning.
fs::path write_new_report(const fs::path& logs, const std::string& stamp, const std::string& text) {
    fs::path path = logs / ("crash-" + stamp + ".txt");
    // Each pass tries the current path and moves to the next name only if that one exists. With
    // the plain name and "_002" taken, the third attempt creates "_003". Any result other than
    // EEXIST ends the loop, and the last name tried is "_999".
    for (int n = 2; platform::create_new_file(path, text) == EEXIST && n <= kMaxReportsPerSecond; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "_%03d", n);
        path = logs / ("crash-" + stamp + suffix + ".txt");
    }
    return path;
}

}  // namespace

const char* code_name(std::uint32_t code) {
    for (const auto& entry : kCodeNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "unknown";
}

std::string format_report(const CrashJob& job, const std::string& version, const std::string& time,
                          const std::string& os, const fs::path& log_path) {
    std::string text = "Quorvan Blocks " + version + " crash report\n";
    text += "Time: " + time + "\n";
    text += "OS: " + os + "\n";
    text += std::string("Kind: ") + job.kind + "\n";
    // abort() and a pure virtual call leave the detail empty, and the line is then left out.
    if (job.detail[0] != '\0') {
        text += std::string("Detail: ") + job.detail + "\n";
    }
    // For a signal this is the instruction pointer at the fault; for the other kinds it comes from
    // registers captured while reporting.
    const std::uint64_t address = job.registers.rip;
    const platform::CodeLocation where = platform::locate_code(static_cast<std::uintptr_t>(address));
    append(text, 256, "Code: 0x%08lX (%s)\nAddress: %016llX = %s+0x%llX\nThread: %lu\n",
           static_cast<unsigned long>(job.code), code_name(job.code), ull(address), where.module.c_str(),
           ull(where.offset), static_cast<unsigned long>(job.thread_id));
    // 0xC0000005 is the code that code_of gives an access fault. The signal part of the job is
    // filled only for a signal, so from_signal is tested before its fields are read.
    if (job.from_signal && job.code == 0xC0000005) {
        append(text, 256, "Access violation: %s at %016llX\n", access_name(job.signal.access),
               ull(job.signal.fault_address));
    }
    const auto& r = job.registers;
    append(text, 256, "RAX=%016llX RBX=%016llX RCX=%016llX RDX=%016llX\n", ull(r.rax), ull(r.rbx), ull(r.rcx),
           ull(r.rdx));
    append(text, 256, "RSI=%016llX RDI=%016llX RBP=%016llX RSP=%016llX\n", ull(r.rsi), ull(r.rdi), ull(r.rbp),
           ull(r.rsp));
    append(text, 256, "R8 =%016llX R9 =%016llX R10=%016llX R11=%016llX\n", ull(r.r8), ull(r.r9), ull(r.r10),
           ull(r.r11));
    append(text, 256, "R12=%016llX R13=%016llX R14=%016llX R15=%016llX RIP=%016llX\n", ull(r.r12), ull(r.r13),
           ull(r.r14), ull(r.r15), ull(r.rip));
    append_stack(text, job);
    append_modules(text);
    text += "Log: " + path_utf8(log_path) + "\n";
    return text;
}

// The report file is created before the drain and the log lock, so a slow drain or a lock held
// elsewhere cannot cost the report itself.
void write_report(CrashJob& job) {
    LogState& s = log_state();
    const std::string stamp = timestamp(true);
    const std::string text = format_report(job, s.version, timestamp(false), os_description(), s.logs / "latest.log");
    job.report_path = write_new_report(s.logs, stamp, text);
    // What was printed just before the crash is usually what explains it: get it into the log first.
    drain_output(std::chrono::milliseconds(2000));
    // Held across both writes, so nobody else who takes this lock can put lines between the
    // summary and the report text.
    std::lock_guard lock(s.log_mutex);
    if (s.log_file) {
        std::fprintf(s.log_file, "\n[crash] %s - report: %s\n", job.kind, path_utf8(job.report_path).c_str());
        // Flushed on its own so that the line naming the report has left the process's buffer
        // before the much longer text follows.
        std::fflush(s.log_file);
        // fwrite takes the text as it is; used as a format string, a percent sign in a detail or
        // path would be read as a conversion.
        std::fwrite(text.data(), 1, text.size(), s.log_file);
        std::fflush(s.log_file);
    }
}

// Needs the report_path that write_report stored. The process lives until this returns, since the
// crashing thread then waits without a limit for the event raised afterwards.
void show_crash_message(const CrashJob& job) {
    // A box on a lost display would wait on a connection whose lock another thread may hold for good.
    if (platform::x11::connection_lost()) {
        return;
    }
    const fs::path log = log_state().logs / "latest.log";
    platform::show_message_box("Quorvan Blocks", std::string("Quorvan Blocks has stopped because of an error (") +
                                                     job.kind + ").\n\nA crash report was saved to:\n" +
                                                     job.report_path.string() + "\n\nThe log of this session:\n" +
                                                     log.string() +
                                                     "\n\nPlease attach both files when you report the problem.");
}

}  // namespace qvc::crash::detail
