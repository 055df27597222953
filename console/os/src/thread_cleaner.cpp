#include <blockingconcurrentqueue.h>

#include <thread>

#include "base/platform/thread.h"
#include "console/os/lifecycle.h"
#include "console/os/threads.h"
#include "palimon_internal.h"
#include "thread_context.h"

namespace palimon {
namespace {

// Never destroyed: ending game threads may still post to it while the process exits.
moodycamel::BlockingConcurrentQueue<UltraThreadContext*>& deleted_threads =
    *new moodycamel::BlockingConcurrentQueue<UltraThreadContext*>();
std::thread thread_cleaner_thread;

void free_context(UltraThreadContext* context) {
    if (context->host_thread.joinable()) {
        context->host_thread.join();
    }
    delete context;
}

void thread_cleaner_func() {
    platform::set_current_thread_name("Thread Cleaner");
    while (!is_exited()) {
        UltraThreadContext* context = nullptr;
        if (deleted_threads.wait_dequeue_timed(context, 10000)) {
            free_context(context);
        }
    }
    // Threads that ended just before quit are joined too, however late this thread got to run: each queued itself
    // as its very last step, so the joins return at once.
    UltraThreadContext* context = nullptr;
    while (deleted_threads.try_dequeue(context)) {
        free_context(context);
    }
}

}  // namespace

void init_thread_cleanup() { thread_cleaner_thread = std::thread(thread_cleaner_func); }

void cleanup_thread(UltraThreadContext* context) { deleted_threads.enqueue(context); }

void join_thread_cleaner_thread() {
    if (thread_cleaner_thread.joinable()) {
        thread_cleaner_thread.join();
    }
    // Threads queued after the cleaner stopped (destroyed just before quit) are joined here.
    UltraThreadContext* context = nullptr;
    while (deleted_threads.try_dequeue(context)) {
        free_context(context);
    }
}

// Frees what the cleaner left behind; its thread must have been joined.
std::size_t reset_thread_cleaner() {
    std::size_t joined = 0;
    UltraThreadContext* context = nullptr;
    while (deleted_threads.try_dequeue(context)) {
        free_context(context);
        joined++;
    }
    return joined;
}

}  // namespace palimon
