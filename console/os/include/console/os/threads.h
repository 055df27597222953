#pragma once
// Console threads: each runs on its own host thread, but only one executes game code at a time. Records and links
// live in RDRAM; the run queue's head is a host variable, named -1 wherever a queue is passed.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "console/os/os_types.h"

namespace palimon {

inline constexpr std::int32_t running_queue = -1;

// Unwinds a destroyed game thread's host stack; only the thread body catches it. Translated code is unwound
// through, so game modules and mods must be compiled with unwind tables (-funwind-tables / -fexceptions).
class thread_terminated : public std::exception {};

// Host scheduling levels that OS-layer threads request for themselves.
enum class ThreadPriority : std::int32_t { Lowest = 0, Low = 1, Normal = 2, High = 3, Highest = 4 };

void thread_queue_insert(std::uint8_t* rdram, std::int32_t queue, std::int32_t thread);
// The caller checks emptiness first.
std::int32_t thread_queue_pop(std::uint8_t* rdram, std::int32_t queue);
bool thread_queue_remove(std::uint8_t* rdram, std::int32_t queue, std::int32_t thread);
bool thread_queue_empty(std::uint8_t* rdram, std::int32_t queue);
std::int32_t thread_queue_peek(std::uint8_t* rdram, std::int32_t queue);

// Hand-over primitives, called on the running game thread.
void run_next_thread_and_wait(std::uint8_t* rdram);
void resume_thread_and_wait(std::uint8_t* rdram, OSThread* thread);
void schedule_running_thread(std::uint8_t* rdram, std::int32_t thread);
void check_running_queue(std::uint8_t* rdram);

std::int32_t this_thread();
bool is_game_thread();
bool is_entrypoint_thread();
void set_entrypoint_thread();

void set_native_thread_name(const std::string& name);
// Throws std::runtime_error("Invalid thread priority!") for levels past Highest.
void set_native_thread_priority(ThreadPriority level);

void init_thread_cleanup();
void cleanup_thread(UltraThreadContext* context);
void join_thread_cleaner_thread();

// Empties the run queue and joins and frees the ended threads waiting for the cleaner, whose thread must not be
// running; returns how many were joined (tests).
std::size_t reset_scheduler();

namespace threads {

struct callbacks_t {
    // Display name of a game thread; empty gives "Game Thread <id>".
    std::string (*get_game_thread_name)(const OSThread* thread) = nullptr;
};

void set_callbacks(const callbacks_t& callbacks);
std::string get_game_thread_name(const OSThread* thread);

// Runs a game thread's entry function (the runtime core's run_thread_function). The OS layer cannot reach the
// runtime core directly, so the core registers it at start; values are sign-extended guest values.
using thread_function_runner_t = void (*)(std::uint8_t* rdram, std::uint64_t function_vram, std::uint64_t sp,
                                          std::uint64_t argument);
void set_thread_function_runner(thread_function_runner_t runner);

}  // namespace threads

}  // namespace palimon

extern "C" {
void osCreateThread(std::uint8_t* rdram, std::int32_t thread, std::int32_t id, std::int32_t entry, std::int32_t arg,
                    std::int32_t sp, std::int32_t priority);
void osStartThread(std::uint8_t* rdram, std::int32_t thread);
void osStopThread(std::uint8_t* rdram, std::int32_t thread);
void osDestroyThread(std::uint8_t* rdram, std::int32_t thread);
void osSetThreadPri(std::uint8_t* rdram, std::int32_t thread, std::int32_t priority);
std::int32_t osGetThreadPri(std::uint8_t* rdram, std::int32_t thread);
std::int32_t osGetThreadId(std::uint8_t* rdram, std::int32_t thread);

// The idle loop: delivers host events forever and never returns.
[[noreturn]] void pause_self(std::uint8_t* rdram);
void yield_self(std::uint8_t* rdram);
void yield_self_1ms(std::uint8_t* rdram);
}
