#pragma once
// The host side of one console thread.
#include <blockingconcurrentqueue.h>  // brings in the semaphore with the macros it needs

#include <thread>

namespace palimon {

struct UltraThreadContext {
    std::thread host_thread;
    // The thread sleeps on this whenever it does not hold the processor. Ten thousand spins last only a few
    // microseconds, shorter than one hand-over, so every switch paid for an OS wake-up; this many cover it.
    moodycamel::LightweightSemaphore resume_semaphore{0, 50000};
    // Signalled once, when the new host thread has named itself.
    moodycamel::LightweightSemaphore ready_semaphore{0, 10000};
};

}  // namespace palimon
