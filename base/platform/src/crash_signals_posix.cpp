/*
 * Turns fatal signals into a CrashSignal record for a registered handler, then lets the process
 * die of the same signal. install_crash_signal_handlers prepares only the calling thread; another
 * thread needs its own prepare_thread_signal_stack, because the alternate stack and the recorded
 * stack bounds are per thread. on_crash_signal fills the record from the saved machine context,
 * calls the handler and ends in die_by_signal. SignalSafeEvent is a pipe-based wake-up whose raise
 * is a single write, which a signal handler may do.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "base/platform/crash_signals.h"

namespace platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Enough for the handler, the unwinder it calls and sanitizer instrumentation.
constexpr std::size_t kSignalStackSize = 128 * 1024;
// Faults this far below a thread's stack still count as running off its end.
constexpr std::uintptr_t kOverflowWindow = 256 * 1024;

std::atomic<CrashSignalHandler> g_handler{nullptr};

struct StackBounds {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

// Read inside signal handlers, so kept in the static TLS block where access never allocates.
__attribute__((tls_model("initial-exec"))) thread_local StackBounds t_stack;

// Owns the signal stack of one thread and gives back the one it replaced when the thread ends.
class SignalStack {
public:
    ~SignalStack() { release(); }

    bool prepare() {
        if (memory_) {
            return true;
        }
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0) {
            return false;
        }
        // memory_ stays null on this path, so release leaves the foreign stack alone.
        if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kSignalStackSize) {
            return true;  // someone (a sanitizer runtime) already gave this thread a big enough one
        }
        const std::size_t guard = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* memory =
            mmap(nullptr, kSignalStackSize + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return false;
        }
        // A guard page below, so a handler that runs off this stack faults instead of corrupting memory.
        mprotect(memory, guard, PROT_NONE);
        stack_t ours{};
        // The stack starts above the guard: with 4096-byte pages the mapping is 135168 bytes and
        // ss_sp lies 4096 bytes into it.
        ours.ss_sp = static_cast<char*>(memory) + guard;
        ours.ss_size = kSignalStackSize;
        if (sigaltstack(&ours, &previous_) != 0) {
            munmap(memory, kSignalStackSize + guard);
            return false;
        }
        memory_ = memory;
        mapped_size_ = kSignalStackSize + guard;
        return true;
    }

private:
    void release() {
        if (!memory_) {
            return;
        }
        stack_t restore = previous_;
        if (restore.ss_flags & SS_DISABLE) {
            restore = stack_t{};
            restore.ss_flags = SS_DISABLE;
        }
        // The kernel must stop using this memory before it is unmapped, or a signal in between
        // would run on a missing stack.
        sigaltstack(&restore, nullptr);
        munmap(memory_, mapped_size_);
        memory_ = nullptr;
    }

    void* memory_ = nullptr;
    std::size_t mapped_size_ = 0;
    stack_t previous_{};
};

thread_local SignalStack t_signal_stack;

void record_stack_bounds() {
    // A nonzero high marks the bounds as recorded. They are looked up ahead of any crash because
    // pthread_getattr_np may allocate, which a signal handler must not do.
    if (t_stack.high != 0) {
        return;
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return;
    }
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0) {
        t_stack.low = reinterpret_cast<std::uintptr_t>(address);
        t_stack.high = t_stack.low + size;
    }
    pthread_attr_destroy(&attr);
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

CrashRegisters registers_of(const ucontext_t& uc) {
    const auto& g = uc.uc_mcontext.gregs;
    auto r = [&](int index) { return static_cast<std::uint64_t>(g[index]); };
    // The values are positional, so their order must match the field order of CrashRegisters.
    return CrashRegisters{r(REG_RAX), r(REG_RBX), r(REG_RCX), r(REG_RDX), r(REG_RSI), r(REG_RDI),
                          r(REG_RBP), r(REG_RSP), r(REG_R8),  r(REG_R9),  r(REG_R10), r(REG_R11),
                          r(REG_R12), r(REG_R13), r(REG_R14), r(REG_R15), r(REG_RIP)};
}

// With low at 0x7f0000100000, faults from 0x7f00000c0000 up to, but not including, 0x7f0000101000
// count as overflow: 256 KiB below the stack and its lowest 4096 bytes.
bool is_stack_overflow(std::uintptr_t fault, std::uintptr_t sp) {
    if (t_stack.low != 0) {
        return fault < t_stack.low + 4096 && fault + kOverflowWindow >= t_stack.low;
    }
    // Without known bounds: a fault right at the stack pointer is the stack running out.
    return fault + kOverflowWindow >= sp && fault <= sp + 4096;
}

void classify(CrashSignal& s, const siginfo_t& info, const ucontext_t& uc) {
    const auto fault = reinterpret_cast<std::uintptr_t>(info.si_addr);
    switch (s.signal) {
        case SIGSEGV: {
            s.fault_address = fault;
            s.cause = is_stack_overflow(fault, s.registers.rsp) ? CrashCause::StackOverflow : CrashCause::AccessFault;
            // Page-fault error code: bit 1 set for writes, bit 4 for instruction fetches.
            const auto error = static_cast<std::uint64_t>(uc.uc_mcontext.gregs[REG_ERR]);
            // A fault address equal to the instruction pointer means the fetch itself failed, as
            // after a jump through a bad pointer. Otherwise error code 0x6 gives Write and 0x4
            // gives Read.
            if ((error & 0x10) || fault == s.registers.rip) {
                s.access = FaultAccess::Execute;
            } else {
                s.access = (error & 0x2) ? FaultAccess::Write : FaultAccess::Read;
            }
            break;
        }
        case SIGBUS:
            s.fault_address = fault;
            s.cause = info.si_code == BUS_ADRALN ? CrashCause::Misaligned : CrashCause::PageError;
            break;
        case SIGILL:
            s.fault_address = fault;
            s.cause = info.si_code == ILL_PRVOPC ? CrashCause::PrivilegedInstruction : CrashCause::IllegalInstruction;
            break;
        case SIGFPE:
            s.fault_address = fault;
            s.cause = CrashCause::DivideByZero;
            break;
        default:
            // An abort comes from software and has no faulting address, so the interrupted
            // instruction stands in for it.
            s.fault_address = static_cast<std::uintptr_t>(s.registers.rip);
            s.cause = CrashCause::Abort;
            break;
    }
}

void on_crash_signal(int signal, siginfo_t* info, void* context) {
    const auto& uc = *static_cast<ucontext_t*>(context);
    CrashSignal s;
    s.signal = signal;
    s.signal_name = signal_name(signal);
    s.registers = registers_of(uc);
    s.thread_id = static_cast<std::uint64_t>(syscall(SYS_gettid));
    classify(s, *info, uc);
    if (auto handler = g_handler.load()) {
        handler(s);
    }
    die_by_signal(signal);
}

std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool prepare_thread_signal_stack() {
    record_stack_bounds();
    return t_signal_stack.prepare();
}

bool install_crash_signal_handlers(CrashSignalHandler handler) {
    // Stored before the first sigaction, so a crash during installation already finds the handler.
    g_handler.store(handler);
    bool ok = prepare_thread_signal_stack();
    for (int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_sigaction = on_crash_signal;
        // SA_ONSTACK is what lets a stack overflow be reported: the exhausted stack has no room
        // for the handler's own frame.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // sigaction stands left of && so that one failure does not keep the remaining signals from
        // being installed.
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

CrashRegisters capture_registers() {
    ucontext_t uc;
    getcontext(&uc);
    return registers_of(uc);
}

void default_stop_signals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// A signal is blocked while its own handler runs, so without the unblocking raise would only leave
// it pending. If the process survives the raise, _exit reports 128 + signal, for example 139 for
// SIGSEGV (11).
void die_by_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void sleep_forever() {
    for (;;) {
        pause();
    }
}

SignalSafeEvent::SignalSafeEvent() {
    // Both ends are non-blocking: raise must not stall on a full pipe, and the first read in wait
    // must return at once on an empty one.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
    }
}

SignalSafeEvent::~SignalSafeEvent() {
    for (int fd : fds_) {
        if (fd >= 0) close(fd);
    }
}

void SignalSafeEvent::raise() {
    const char byte = 1;
    // A full pipe already holds a pending wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(fds_[1], &byte, 1);
}

// Takes one byte per successful call, so two raises satisfy two waits. A negative timeout waits
// without limit and zero only checks.
bool SignalSafeEvent::wait(int timeout_ms) {
    if (fds_[0] < 0) {
        return false;
    }
    const std::int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        char byte;
        if (read(fds_[0], &byte, 1) == 1) {
            return true;
        }
        int remaining = -1;
        if (timeout_ms >= 0) {
            const std::int64_t left = deadline - now_ms();
            if (left <= 0) {
                return false;
            }
            remaining = static_cast<int>(left);
        }
        pollfd p{fds_[0], POLLIN, 0};
        // An interrupted poll goes round again with the time left until the fixed deadline, so
        // repeated signals do not lengthen the wait.
        if (poll(&p, 1, remaining) < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace platform
