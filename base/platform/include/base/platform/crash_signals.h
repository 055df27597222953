#pragma once
// Catching the signals of a crashing process and the few calls that are safe while handling them.
#include <cstddef>
#include <cstdint>

namespace platform {

enum class CrashCause {
    AccessFault,    // invalid memory access
    StackOverflow,  // access just below the thread's stack
    Misaligned,     // misaligned access
    PageError,      // mapped page that cannot be brought in (file shrank, I/O error)
    IllegalInstruction,
    PrivilegedInstruction,
    DivideByZero,  // integer division fault
    Abort,         // abort() or an explicit SIGABRT
};

enum class FaultAccess { None, Read, Write, Execute };

struct CrashRegisters {
    std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15, rip;
};

struct CrashSignal {
    int signal = 0;
    const char* signal_name = "";  // "SIGSEGV"
    CrashCause cause = CrashCause::AccessFault;
    FaultAccess access = FaultAccess::None;
    std::uintptr_t fault_address = 0;  // the address accessed (memory faults) or of the faulting instruction
    CrashRegisters registers{};
    std::uint64_t thread_id = 0;
};

// Runs on the crashing thread, on its signal stack. Must only make async-signal-safe calls and should not return;
// when it does, the signal's default action ends the process.
using CrashSignalHandler = void (*)(const CrashSignal& signal);

// Routes SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT to `handler` on the thread's signal stack, and gives the
// calling thread its signal stack.
bool install_crash_signal_handlers(CrashSignalHandler handler);
// Gives the calling thread a stack of its own for crash signals, so a stack overflow can still be reported.
// Does nothing when the thread already has one; the stack is released when the thread ends.
bool prepare_thread_signal_stack();

// Registers of the calling thread at this point.
CrashRegisters capture_registers();
// Ends the process as if `signal` had not been caught; async-signal-safe.
[[noreturn]] void die_by_signal(int signal);
// Lets SIGTERM, SIGINT and SIGHUP end the process again, whoever had taken them over; async-signal-safe.
void default_stop_signals();
// Parks the calling thread for good; async-signal-safe.
[[noreturn]] void sleep_forever();

// A wake-up that may be raised from a signal handler and awaited with a time limit, also inside one.
class SignalSafeEvent {
public:
    SignalSafeEvent();
    ~SignalSafeEvent();
    SignalSafeEvent(const SignalSafeEvent&) = delete;
    SignalSafeEvent& operator=(const SignalSafeEvent&) = delete;

    void raise();
    // Waits for a raise (consuming it); a negative timeout waits forever. False on timeout.
    bool wait(int timeout_ms);

private:
    int fds_[2] = {-1, -1};
};

}  // namespace platform
