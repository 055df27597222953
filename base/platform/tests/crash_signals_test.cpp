/*
 * Exercises the process-level services around crashes: signal stacks, fault handlers, stack walks,
 * captured output, system facts and stop signals. Cases that end the process or change it as a
 * whole run in a death test's child, which reports back through its exit code, its fatal signal or
 * its stderr text. The crash cases share one handler that prints what it was told and leaves with
 * code 0.
 */
#include "base/platform/crash_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "base/platform/paths.h"
#include "base/platform/stack_trace.h"
#include "base/platform/std_streams.h"
#include "base/platform/stop_signals.h"
#include "base/platform/system_info.h"

namespace {

bool has_signal_stack() {
    // A null first argument only asks for the current stack; the kernel sets SS_DISABLE when the
    // thread has none.
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

TEST(CrashSignals, EveryPreparedThreadGetsItsOwnSignalStack) {
    bool prepared = false;
    bool present = false;
    std::thread([&] {
        // The second call on the same thread must succeed too, so preparing a thread twice does no
        // harm. A new thread is used because it begins without a signal stack.
        prepared = platform::prepare_thread_signal_stack() && platform::prepare_thread_signal_stack();
        present = has_signal_stack();
    }).join();
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(present);
}

TEST(CrashSignals, EventWaitsUntilRaisedAndHonoursItsLimit) {
    platform::SignalSafeEvent event;
    EXPECT_FALSE(event.wait(0));
    event.raise();
    // The raise came before this wait and must be remembered, or a wait without a limit would hang
    // here.
    EXPECT_TRUE(event.wait(-1));
    EXPECT_FALSE(event.wait(0)) << "a raise is consumed by one wait";
    // The raise may land before or during the wait; either order has to wake it.
    std::thread raiser([&] { event.raise(); });
    EXPECT_TRUE(event.wait(-1));
    raiser.join();
}

TEST(CrashSignals, DyingBySignalLooksLikeAnUncaughtSignal) {
    EXPECT_EXIT(platform::die_by_signal(SIGABRT), testing::KilledBySignal(SIGABRT), "");
}

void remember_and_leave(const platform::CrashSignal& s) {
    std::fprintf(stderr, "caught %s cause %d access %d at %lx\n", s.signal_name, static_cast<int>(s.cause),
                 static_cast<int>(s.access), static_cast<unsigned long>(s.fault_address));
    // Leaving at once runs no exit handlers in a crashed process, and code 0 tells the parent that
    // the handler was reached.
    std::_Exit(0);
}

// Address 16 lies in the unmapped first page. Being volatile, it is unknown to the compiler, which
// must emit a real store.
volatile std::uintptr_t g_bad_address = 16;

// With the undefined-behaviour sanitizer's checks off here, the store itself faults instead of
// being reported first.
__attribute__((no_sanitize("undefined"), noinline)) void write_to_bad_address() {
    *reinterpret_cast<volatile int*>(g_bad_address) = 1;
}

// Builds the same text as the handler prints, so the two formats must change together.
std::string caught(const char* name, platform::CrashCause cause, platform::FaultAccess access) {
    return std::string("caught ") + name + " cause " + std::to_string(static_cast<int>(cause)) + " access " +
           std::to_string(static_cast<int>(access));
}

TEST(CrashSignals, FaultsAreClassifiedOnTheSignalStack) {
    // The handler prints the address in hex, so 16 is expected as "10".
    EXPECT_EXIT(
        {
            platform::install_crash_signal_handlers(remember_and_leave);
            write_to_bad_address();
        },
        testing::ExitedWithCode(0),
        caught("SIGSEGV", platform::CrashCause::AccessFault, platform::FaultAccess::Write) + " at 10\n");
    // The expected text is searched for within stderr, so the address, which means nothing for an
    // abort, can be left out.
    EXPECT_EXIT(
        {
            platform::install_crash_signal_handlers(remember_and_leave);
            std::abort();
        },
        testing::ExitedWithCode(0), caught("SIGABRT", platform::CrashCause::Abort, platform::FaultAccess::None));
}

TEST(StackTrace, WalkStartsHereAndNamesThisProgram) {
    std::uintptr_t frames[16];
    const std::size_t count = platform::capture_stack(frames, 16);
    ASSERT_GT(count, 1u);
    const platform::CodeLocation here = platform::locate_code(frames[0]);
    EXPECT_EQ(here.module, platform::executable_path().filename().string());
    // No module holds this address, so the module is "?" and the offset is the address itself.
    const platform::CodeLocation nowhere = platform::locate_code(0x10);
    EXPECT_EQ(nowhere.module, "?");
    EXPECT_EQ(nowhere.offset, 0x10u);

    bool found_self = false;
    platform::for_each_module([&](std::uintptr_t, const std::string& path) {
        found_self = found_self || path == platform::executable_path().string();
    });
    EXPECT_TRUE(found_self);
}

TEST(StdStreams, RedirectedOutputArrivesInThePipe) {
    // Each failure has its own exit code: 2 for the redirect, 3 for a pipe that was not empty at
    // first, 4 for wrong text.
    EXPECT_EXIT(
        {
            platform::OutputPipe pipe;
            if (!pipe.redirect_standard_streams(65536)) std::_Exit(2);
            char buffer[64] = {};
            if (pipe.read_available(buffer, sizeof(buffer)) != 0) std::_Exit(3);
            std::fputs("to out ", stdout);
            std::fflush(stdout);
            std::fputs("to err", stderr);
            pipe.wait_readable();
            long n = 0;
            std::string got;
            while ((n = pipe.read_available(buffer, sizeof(buffer))) > 0) got.append(buffer, n);
            std::_Exit(got == "to out to err" ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SystemInfo, DescribesThisMachineAndProcess) {
    EXPECT_EQ(platform::os_name_and_version().rfind("Linux ", 0), 0u);
    EXPECT_GE(platform::logical_cpu_count(), 1u);
    std::string expected;
    for (const auto& arg : testing::internal::GetArgvs()) {
        if (!expected.empty()) expected += ' ';
        // An argument that is empty or holds a space is expected in quotes: a b becomes "a b",
        // while --x stays bare.
        expected += arg.find(' ') == std::string::npos && !arg.empty() ? arg : "\"" + arg + "\"";
    }
    EXPECT_EQ(platform::process_command_line(), expected);
}

// Taken stop signals only mark the request and the process goes on; given back, a stop signal ends it again.
TEST(StopSignals, TakenSignalsMarkARequestUntilGivenBack) {
    // A process that had the mark before, or goes on without it, leaves with code 1 and fails the
    // match.
    EXPECT_EXIT(
        {
            const bool before = platform::stop_requested();
            platform::take_stop_signals();
            raise(SIGTERM);
            raise(SIGINT);
            const bool marked = platform::stop_requested();
            platform::default_stop_signals();
            if (!before && marked) raise(SIGTERM);
            std::_Exit(1);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
