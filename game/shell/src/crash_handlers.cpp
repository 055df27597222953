#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "base/platform/crash_signals.h"
#include "base/platform/stack_trace.h"
#include "base/platform/thread.h"
#include "crash_job.h"
#include "game/shell/crash.h"
#include "run_log_state.h"

namespace qvc::crash {

namespace detail {

namespace {

std::atomic<bool> g_crashing{false};
std::atomic<bool> g_clean_exit{false};
std::atomic<std::uint64_t> g_writer_thread{0};
std::atomic<int> g_writer_timeout_ms{10000};

// Made before any crash: a crashing thread may not allocate or start threads.
CrashJob g_job;
platform::SignalSafeEvent* g_wake = nullptr;
platform::SignalSafeEvent* g_written = nullptr;
platform::SignalSafeEvent* g_closed = nullptr;

void copy_text(char* target, std::size_t size, const char* text) {
    std::size_t n = 0;
    for (; text && text[n] != '\0' && n + 1 < size; ++n) {
        target[n] = text[n];
    }
    target[n] = '\0';
}

// Ends the process with the first event: by its signal when it was one, else with the low byte of its code.
[[noreturn]] void end_process() {
    if (g_job.from_signal) {
        platform::die_by_signal(g_job.signal.signal);
    }
    const int status = static_cast<int>(g_job.code & 0xFF);
    std::_Exit(status != 0 ? status : 3);
}

// Only the first event of a process is reported. Later ones wait for that report to end the process, except a
// failure of the writer itself, which would otherwise leave the crashing thread waiting in vain.
void claim_report() {
    if (!g_crashing.exchange(true)) {
        // The program's own stop handling (a quit request) may never run again: a stop signal ends the process.
        platform::default_stop_signals();
        return;
    }
    if (platform::current_thread_id() == g_writer_thread.load()) {
        end_process();
    }
    platform::sleep_forever();
}

[[noreturn]] void hand_to_writer() {
    g_wake->raise();
    if (!g_written->wait(g_writer_timeout_ms.load())) {
        end_process();
    }
    g_closed->wait(-1);
    end_process();
}

void writer_thread() {
    platform::set_current_thread_name("Crash Writer");
    g_writer_thread.store(platform::current_thread_id());
    while (!g_wake->wait(-1)) {
    }
    write_report(g_job);
    g_written->raise();
    show_crash_message(g_job);
    drain_output(std::chrono::milliseconds(2000));
    g_closed->raise();
}

std::uint32_t code_of(const platform::CrashSignal& s) {
    switch (s.cause) {
        case platform::CrashCause::StackOverflow:
            return 0xC00000FD;
        case platform::CrashCause::Misaligned:
            return 0x80000002;
        case platform::CrashCause::PageError:
            return 0xC0000006;
        case platform::CrashCause::IllegalInstruction:
            return 0xC000001D;
        case platform::CrashCause::PrivilegedInstruction:
            return 0xC0000096;
        case platform::CrashCause::DivideByZero:
            return 0xC0000094;
        case platform::CrashCause::Abort:
            return kCodeAbort;
        case platform::CrashCause::AccessFault:
            break;
    }
    return 0xC0000005;
}

void on_crash_signal(const platform::CrashSignal& s) {
    claim_report();
    g_job.from_signal = true;
    g_job.signal = s;
    g_job.code = code_of(s);
    g_job.registers = s.registers;
    g_job.thread_id = s.thread_id;
    if (s.cause == platform::CrashCause::Abort) {
        copy_text(g_job.kind, sizeof(g_job.kind), "abort()");
    } else {
        copy_text(g_job.kind, sizeof(g_job.kind), "unhandled exception");
        copy_text(g_job.detail, sizeof(g_job.detail), s.signal_name);
    }
    g_job.frame_count = platform::capture_stack(g_job.frames, 64, static_cast<std::uintptr_t>(s.registers.rip));
    hand_to_writer();
}

[[noreturn]] void report_here(const char* kind, const std::string& detail, std::uint32_t code) {
    claim_report();
    copy_text(g_job.kind, sizeof(g_job.kind), kind);
    copy_text(g_job.detail, sizeof(g_job.detail), detail.c_str());
    g_job.code = code;
    g_job.registers = platform::capture_registers();
    g_job.thread_id = platform::current_thread_id();
    g_job.frame_count = platform::capture_stack(g_job.frames, 64);
    hand_to_writer();
}

void on_terminate() {
    std::string detail = "std::terminate without an active exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            detail = std::string("uncaught exception: ") + std::string(e.what()).substr(0, 8192);
        } catch (...) {
            detail = "uncaught non-standard exception";
        }
    }
    report_here("std::terminate", detail, kCodeTerminate);
}

void on_exit_hook() {
    if (g_clean_exit.load() || g_crashing.load()) {
        return;
    }
    report_here("unexpected exit", "exit()/quick_exit() called without a normal quit; see the log for the reason",
                kCodeUnexpectedExit);
}

}  // namespace

void report_pure_virtual_call() { report_here("pure virtual function call", "", 0xC0000025); }

void set_writer_timeout(int milliseconds) { g_writer_timeout_ms.store(milliseconds); }

}  // namespace detail

void install_handlers() {
    using namespace detail;
    g_wake = new platform::SignalSafeEvent;
    g_written = new platform::SignalSafeEvent;
    g_closed = new platform::SignalSafeEvent;
    // The first walk loads the unwinder; doing it now keeps that out of signal handlers.
    platform::warm_up_stack_capture();
    std::thread(writer_thread).detach();
    platform::install_crash_signal_handlers(on_crash_signal);
    std::set_terminate(on_terminate);
    std::atexit(on_exit_hook);
    std::at_quick_exit(on_exit_hook);
}

void mark_clean_exit() { detail::g_clean_exit.store(true); }

void prepare_thread() { platform::prepare_thread_signal_stack(); }

}  // namespace qvc::crash

// The C++ runtime calls this when a pure virtual function is reached; ours reports it before anything else runs.
extern "C" void __cxa_pure_virtual() { qvc::crash::detail::report_pure_virtual_call(); }
