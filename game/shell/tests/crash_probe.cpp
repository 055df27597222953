// Crashes in ways the program offers no switch for, with the program's crash handling and run log in place.
// Usage: shell_crash_probe <data folder> <mode>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "base/platform/thread.h"
#include "crash_job.h"
#include "game/shell/crash.h"
#include "game/shell/run_log.h"
#include "qvc/version.h"
#include "run_log_state.h"

namespace {

volatile bool g_never = false;
volatile int g_zero = 0;

__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_never) return 0;
    return recurse(depth + 1) + frame[0];
}

__attribute__((no_sanitize("undefined"), noinline)) void null_write() {
    volatile int* volatile target = nullptr;
    *target = 0;
}

__attribute__((no_sanitize("undefined"), noinline)) int divide_by_zero() { return 7 / g_zero; }

}  // namespace

// Outside the anonymous namespace: with every override in sight the optimiser resolves the call itself.
namespace probe {

struct Shape;
double area_of(Shape* shape);

struct Shape {
    // Asks for the area before the derived part exists, so the call lands on the pure function.
    Shape() { area_of(this); }
    virtual ~Shape() = default;
    virtual double area() = 0;
};

// Kept opaque to the optimiser, which would otherwise drop a call it can prove reaches a pure function.
__attribute__((noipa)) double area_of(Shape* shape) { return shape->area(); }

struct Square : Shape {
    double area() override { return 1.0; }
};

}  // namespace probe

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    qvc::crash::install_handlers();
    qvc::crash::init_logging(argv[1], QVC_PROGRAM_VERSION);
    const std::string mode = argv[2];
    std::printf("probe: %s\nprocess: %d\n", mode.c_str(), static_cast<int>(getpid()));

    if (mode == "overflow-thread") {
        std::thread([] {
            platform::set_current_thread_name("Game Thread");
            recurse(0);
        }).join();
    } else if (mode == "two-threads") {
        std::atomic<int> ready{0};
        auto fault = [&] {
            platform::set_current_thread_name("Faulting");
            ++ready;
            while (ready.load() < 2) {
            }
            null_write();
        };
        std::thread a(fault), b(fault);
        a.join();
        b.join();
    } else if (mode == "stuck-writer") {
        // The crash happens while the run log's lock is held, so the writer cannot finish.
        qvc::crash::detail::set_writer_timeout(300);
        qvc::crash::detail::log_state().log_mutex.lock();
        null_write();
    } else if (mode == "divide") {
        std::printf("%d\n", divide_by_zero());
    } else if (mode == "trap") {
        __builtin_trap();
    } else if (mode == "pure-virtual") {
        probe::Square square;
    } else if (mode == "terminate") {
        std::terminate();
    } else if (mode == "exit") {
        std::fprintf(stderr, "giving up\n");
        std::exit(1);
    } else if (mode == "quick-exit") {
        std::quick_exit(4);
    } else if (mode == "clean-exit") {
        qvc::crash::mark_clean_exit();
        std::exit(0);
    }
    return 0;
}
