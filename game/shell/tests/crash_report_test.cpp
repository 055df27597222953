/*
 * Checks crash handling from outside: each test starts the probe program as a child process,
 * because the endings under test would take the test runner down with them. The child gets a fresh
 * home folder and a mode, and the test then examines what it left behind: the exit code, the crash
 * files and latest.log.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "program_support.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;

namespace fs = std::filesystem;

const fs::path kProbe = QVC_PROBE_PATH;

struct ProbeCase {
    const char* mode;
    int exit_code;
    std::vector<std::string> report_lines;  // must appear in the report, in this order
};

// The report text stays empty unless exactly one crash file was found, so tests that read it
// assert the number of reports first.
struct ProbeRun {
    platform::ChildResult result;
    std::vector<fs::path> reports;
    std::string report;
    std::string log;
};

ProbeRun run_probe(const TestFolder& home, const char* mode) {
    ProbeRun run;
    const fs::path data = home.path() / "data";
    run.result = run_in_home(home.path(), {kProbe.string(), data.string(), mode});
    run.reports = crash_files(data / "logs");
    if (run.reports.size() == 1) run.report = read_file(run.reports[0]);
    run.log = read_file(data / "logs" / "latest.log");
    return run;
}

TEST(CrashReports, EachKindOfEndIsReportedOnce) {
    // A fault is expected to end with 128 plus its signal number, so SIGSEGV, which is 11 on
    // Linux, gives 139. The two exit modes expect 3 although the probe passes 1 and 4, as an
    // unexpected exit gets a code of its own.
    const ProbeCase cases[] = {
        {"overflow-thread",
         128 + SIGSEGV,
         {"Kind: unhandled exception", "Code: 0xC00000FD (EXCEPTION_STACK_OVERFLOW)"}},
        {"two-threads", 128 + SIGSEGV, {"Kind: unhandled exception", "Code: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"}},
        {"divide", 128 + SIGFPE, {"Detail: SIGFPE", "Code: 0xC0000094 (EXCEPTION_INT_DIVIDE_BY_ZERO)"}},
        {"trap", 128 + SIGILL, {"Detail: SIGILL", "Code: 0xC000001D (EXCEPTION_ILLEGAL_INSTRUCTION)"}},
        {"terminate",
         1,
         {"Kind: std::terminate", "Detail: std::terminate without an active exception",
          "Code: 0xE0000001 (std::terminate)"}},
        {"pure-virtual", 0x25, {"Kind: pure virtual function call", "Code: 0xC0000025 (pure virtual call)"}},
        {"exit",
         3,
         {"Kind: unexpected exit",
          "Detail: exit()/quick_exit() called without a normal quit; see the log for the reason",
          "Code: 0xE0000003 (unexpected exit)"}},
        {"quick-exit", 3, {"Kind: unexpected exit", "Code: 0xE0000003 (unexpected exit)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TestFolder home;
        const ProbeRun run = run_probe(home, c.mode);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        ASSERT_EQ(run.reports.size(), 1u);
        std::size_t at = 0;
        for (const auto& line : c.report_lines) {
            // The newlines on both sides make this a whole-line match. The next search resumes at
            // the newline before this match; after a miss the position is npos, so the remaining
            // lines fail too.
            at = run.report.find("\n" + line + "\n", at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << run.report;
        }
        EXPECT_NE(run.log.find(std::string("probe: ") + c.mode + "\n"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find(run.report), std::string::npos) << run.log;
    }
}

TEST(CrashReports, StackOverflowIsReportedFromTheThreadThatRanOut) {
    TestFolder home;
    const ProbeRun run = run_probe(home, "overflow-thread");
    ASSERT_EQ(run.reports.size(), 1u);
    // Gives 0 when no line after the first starts with the label; a line "process: 4242" gives
    // 4242.
    const auto number_after = [](const std::string& text, const std::string& label) {
        const std::size_t at = text.find("\n" + label);
        return at == std::string::npos ? 0ul : std::stoul(text.substr(at + 1 + label.size()));
    };
    const unsigned long process = number_after(run.log, "process: ");
    ASSERT_NE(process, 0ul);
    // On Linux the main thread's id equals the process id, so a report from the main thread would
    // show the same number here.
    EXPECT_NE(number_after(run.report, "Thread: "), process);
    EXPECT_EQ(run.report.find("Access violation:"), std::string::npos);
    // The walk starts at the faulting function and goes through the recursion.
    EXPECT_NE(run.report.find("  #00 "), std::string::npos);
    EXPECT_NE(run.report.find("  #63 "), std::string::npos) << run.report;
}

TEST(CrashReports, ExitAfterAnOrderlyQuitReportsNothing) {
    TestFolder home;
    const ProbeRun run = run_probe(home, "clean-exit");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(run.reports.empty());
    EXPECT_NE(run.log.find("probe: clean-exit\n"), std::string::npos) << run.log;
}

// The probe still holds the log's lock when it faults, so only the exit code and the report file
// are checked, not the log.
TEST(CrashReports, StuckWriterStillEndsTheProcessWithTheFirstEvent) {
    TestFolder home;
    const ProbeRun run = run_probe(home, "stuck-writer");
    EXPECT_EQ(run.result.exit_code, 128 + SIGSEGV);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_NE(run.report.find("\nCode: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)\n"), std::string::npos);
}

}  // namespace
