/*
 * Runs each game thread on a host thread of its own while one at a time holds the processor. A
 * thread is named by the guest address of its record, which points to a host-side context holding
 * its semaphores. A new host thread parks in thread_func until it is started, and a switch signals
 * the next thread's semaphore and then waits on the caller's own. Destruction detaches the context
 * from the record, which the woken thread notices and answers by unwinding with thread_terminated.
 */
#include "console/os/threads.h"

#include <atomic>
#include <stdexcept>

#include "base/platform/thread.h"
#include "console/os/message_queue.h"
#include "game_activity.h"
#include "palimon_internal.h"
#include "thread_context.h"

namespace palimon {

namespace {

// Guest address of the current thread's record, or 0 on a host thread that thread_func did not
// start, the entry-point thread included.
thread_local std::int32_t thread_self = 0;
thread_local bool game_thread = false;
thread_local bool entrypoint_thread = false;

std::atomic<std::string (*)(const OSThread*)> thread_name_callback{nullptr};
std::atomic<threads::thread_function_runner_t> thread_function_runner{nullptr};

UltraThreadContext* own_context(std::uint8_t* rdram) { return thread_ptr(rdram, thread_self)->context(); }

void resume_thread(OSThread* thread) { thread->context()->resume_semaphore.signal(); }

// Clearing the record's context is how osDestroyThread tells a sleeping thread to end, so a
// wake-up is a turn to run only while the record still holds the caller's context.
void wait_for_resumed(std::uint8_t* rdram, UltraThreadContext* context) {
    context->resume_semaphore.wait();
    // Woken after quit: park before reading a record whose memory may be going away.
    detail::stop_if_exited();
    if (thread_ptr(rdram, thread_self)->context() != context) {
        throw thread_terminated();
    }
}

// Signals the head of the run queue without waiting, so the caller must go to sleep or end right
// after, or two threads would run game code at once.
void run_next_thread(std::uint8_t* rdram) {
    detail::stop_if_exited();
    if (thread_queue_empty(rdram, running_queue)) {
        throw std::runtime_error("No threads left to run!\n");
    }
    resume_thread(thread_ptr(rdram, thread_queue_pop(rdram, running_queue)));
}

// Puts the current thread into the run queue and hands the processor to `thread`.
void swap_to_thread(std::uint8_t* rdram, std::int32_t thread) {
    // Queued before the other thread is woken, because from that signal on the run queue is the
    // other thread's to change.
    schedule_running_thread(rdram, thread_self);
    resume_thread_and_wait(rdram, thread_ptr(rdram, thread));
}

std::int32_t self_if_zero(std::int32_t thread) { return thread == 0 ? thread_self : thread; }

void thread_func(std::uint8_t* rdram, std::int32_t thread, std::int32_t entry, std::int32_t arg,
                 UltraThreadContext* context) {
    thread_self = thread;
    game_thread = true;
    OSThread* record = thread_ptr(rdram, thread);
    set_native_thread_name(threads::get_game_thread_name(record));
    context->ready_semaphore.signal();

    try {
        wait_for_resumed(rdram, context);
    } catch (const thread_terminated&) {
    }
    // A thread destroyed before its first run skips the game code and goes straight to the
    // unwinding below.
    if (record->context() == context) {
        try {
            if (auto runner = thread_function_runner.load()) {
                // Guest addresses widen with their sign: 0x80001000 reaches the runner as
                // 0xFFFFFFFF80001000.
                runner(rdram, static_cast<std::uint64_t>(static_cast<std::int64_t>(entry)),
                       static_cast<std::uint64_t>(static_cast<std::int64_t>(record->sp)),
                       static_cast<std::uint64_t>(static_cast<std::int64_t>(arg)));
            }
        } catch (const thread_terminated&) {
        }
    }
    // Still attached means the thread returned or destroyed itself, so it holds the processor and
    // must pass it on.
    if (record->context() == context) {
        record->set_context(nullptr);
        run_next_thread(rdram);
    } else {
        // Destroyed by another thread, which keeps the processor and counted this one awake to unwind. Queued for
        // joining before it stops counting as awake, so that once no game thread is awake every ended one is queued.
        cleanup_thread(context);
        detail::remove_awake_game_thread();
        return;
    }
    cleanup_thread(context);
}

}  // namespace

void run_next_thread_and_wait(std::uint8_t* rdram) {
    UltraThreadContext* context = own_context(rdram);
    run_next_thread(rdram);
    wait_for_resumed(rdram, context);
}

void resume_thread_and_wait(std::uint8_t* rdram, OSThread* thread) {
    detail::stop_if_exited();
    // Read before signalling: the resumed thread may destroy this one.
    UltraThreadContext* context = own_context(rdram);
    resume_thread(thread);
    wait_for_resumed(rdram, context);
}

void schedule_running_thread(std::uint8_t* rdram, std::int32_t thread) {
    thread_queue_insert(rdram, running_queue, thread);
    thread_ptr(rdram, thread)->state = 1;
}

void check_running_queue(std::uint8_t* rdram) {
    // The entry-point thread has no record to queue.
    if (thread_self == 0 || thread_queue_empty(rdram, running_queue)) {
        return;
    }
    std::int32_t head = thread_queue_peek(rdram, running_queue);
    // A tie keeps the current thread: at priority 10 it yields to a head of 11 but not to another
    // 10.
    if (thread_ptr(rdram, head)->priority <= thread_ptr(rdram, thread_self)->priority) {
        return;
    }
    thread_queue_pop(rdram, running_queue);
    swap_to_thread(rdram, head);
}

std::int32_t this_thread() { return thread_self; }
bool is_game_thread() { return game_thread; }
bool is_entrypoint_thread() { return entrypoint_thread; }

void set_entrypoint_thread() {
    game_thread = true;
    entrypoint_thread = true;
}

void set_native_thread_name(const std::string& name) { platform::set_current_thread_name(name); }

void set_native_thread_priority(ThreadPriority level) {
    if (static_cast<std::int32_t>(level) < 0 || static_cast<std::int32_t>(level) > 4) {
        throw std::runtime_error("Invalid thread priority!");
    }
    // Raising priority needs privileges here; the lowering levels take effect.
    if (level == ThreadPriority::Lowest || level == ThreadPriority::Low) {
        platform::set_current_thread_below_normal_priority();
    }
}

std::size_t reset_scheduler() {
    reset_running_queue();
    return reset_thread_cleaner();
}

namespace threads {

void set_callbacks(const callbacks_t& callbacks) { thread_name_callback.store(callbacks.get_game_thread_name); }

std::string get_game_thread_name(const OSThread* thread) {
    if (auto callback = thread_name_callback.load()) {
        return callback(thread);
    }
    return "Game Thread " + std::to_string(thread->id);
}

void set_thread_function_runner(thread_function_runner_t runner) { thread_function_runner.store(runner); }

}  // namespace threads

}  // namespace palimon

using namespace palimon;

extern "C" void osCreateThread(std::uint8_t* rdram, std::int32_t thread, std::int32_t id, std::int32_t entry,
                               std::int32_t arg, std::int32_t sp, std::int32_t priority) {
    OSThread* record = thread_ptr(rdram, thread);
    record->next = 0;
    record->queue = 0;
    record->priority = priority;
    record->id = id;
    record->state = 0;
    record->sp = sp - 16;
    auto* context = new UltraThreadContext();
    // Attached before the host thread starts, as thread_func compares the record's context with
    // its own.
    record->set_context(context);
    context->host_thread = std::thread(thread_func, rdram, thread, entry, arg, context);
    // Holds the creator until the new thread has read the record for its name; after that the new
    // thread waits for its resume signal.
    context->ready_semaphore.wait();
}

extern "C" void osStartThread(std::uint8_t* rdram, std::int32_t thread) {
    OSThread* record = thread_ptr(rdram, thread);
    // A queued or running thread keeps its links; starting it again would corrupt the queue it sits in.
    if (record->queue != 0 || (thread == thread_self && thread_self != 0) || record->context() == nullptr) {
        return;
    }
    // A game thread queues the new one and gives way if that has higher priority. Outside game
    // threads there is no processor to hand over, so the thread is woken directly.
    if (thread_self != 0) {
        schedule_running_thread(rdram, thread);
        check_running_queue(rdram);
    } else {
        // After quit the entry-point thread unwinds instead of starting game code.
        detail::stop_if_exited();
        record->state = 1;
        detail::add_awake_game_thread();
        resume_thread(record);
    }
}

extern "C" void osStopThread(std::uint8_t* rdram, std::int32_t thread) {
    if (thread == 0 || thread == thread_self) {
        run_next_thread_and_wait(rdram);
    }
}

extern "C" void osDestroyThread(std::uint8_t* rdram, std::int32_t thread) {
    thread = self_if_zero(thread);
    if (thread == thread_self) {
        // Unwinds the caller's own stack up to thread_func, which then detaches the context and
        // runs the next thread.
        throw thread_terminated();
    }
    OSThread* record = thread_ptr(rdram, thread);
    if (record->state != 0) {
        thread_queue_remove(rdram, record->queue, thread);
    }
    if (UltraThreadContext* old = record->context()) {
        // Detached before the signal, so that the sleeper finds the mismatch and unwinds. It is
        // counted awake here and takes itself off the count at the end of thread_func.
        record->set_context(nullptr);
        detail::add_awake_game_thread();
        old->resume_semaphore.signal();
    }
}

extern "C" void osSetThreadPri(std::uint8_t* rdram, std::int32_t thread, std::int32_t priority) {
    thread = self_if_zero(thread);
    OSThread* record = thread_ptr(rdram, thread);
    if (record->priority == priority) {
        return;
    }
    record->priority = priority;
    if (thread != thread_self && record->state != 0 && record->queue != 0) {
        // Kept in a local, so that reinserting does not depend on what the removal leaves in the
        // record. Taking the thread out and back in lets the insert see the new priority.
        std::int32_t queue = record->queue;
        thread_queue_remove(rdram, queue, thread);
        thread_queue_insert(rdram, queue, thread);
    }
    // Matters for the caller's own priority too: dropping from 10 to 5 with an 8 at the head gives
    // the processor away here.
    check_running_queue(rdram);
}

extern "C" std::int32_t osGetThreadPri(std::uint8_t* rdram, std::int32_t thread) {
    return thread_ptr(rdram, self_if_zero(thread))->priority;
}

extern "C" std::int32_t osGetThreadId(std::uint8_t* rdram, std::int32_t thread) {
    return thread_ptr(rdram, self_if_zero(thread))->id;
}

// Never returns normally: the thread keeps waiting for outside messages and gives way when a
// thread of higher priority is ready.
extern "C" void pause_self(std::uint8_t* rdram) {
    while (true) {
        wait_for_external_message(rdram);
        check_running_queue(rdram);
    }
}

extern "C" void yield_self(std::uint8_t* rdram) {
    wait_for_external_message(rdram);
    check_running_queue(rdram);
}

extern "C" void yield_self_1ms(std::uint8_t* rdram) {
    wait_for_external_message_timed(rdram, 1);
    check_running_queue(rdram);
}
