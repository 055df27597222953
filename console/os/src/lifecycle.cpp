/*
 * Holds the process-wide exit flag and the game status that other threads poll or sleep on, plus a
 * semaphore for the graphics shut-down. Quitting sets the flag, then wakes the status waiters;
 * resetting returns everything but the quit hook to its start state.
 */
#include "console/os/lifecycle.h"

#include <blockingconcurrentqueue.h>

#include <atomic>

namespace palimon {
namespace {

std::atomic<bool> exited{false};
std::atomic<std::int32_t> game_status{0};
std::atomic<void (*)()> quit_hook{nullptr};

moodycamel::LightweightSemaphore& graphics_shutdown_ready() {
    static moodycamel::LightweightSemaphore semaphore(0, 10000);
    return semaphore;
}

}  // namespace

bool is_exited() { return exited.load(); }

void quit() {
    // The hook runs first so that its work is done before the main loop can see the flag and tear down.
    if (auto hook = quit_hook.load()) {
        hook();
    }
    exited.store(true);
    // Only a game still Waiting becomes Quit, which frees threads blocked in
    // wait_while_game_status; a started one keeps its status.
    std::int32_t waiting = static_cast<std::int32_t>(GameStatus::Waiting);
    game_status.compare_exchange_strong(waiting, static_cast<std::int32_t>(GameStatus::Quit));
    game_status.notify_all();
}

void set_quit_hook(void (*hook)()) { quit_hook.store(hook); }

GameStatus get_game_status() { return static_cast<GameStatus>(game_status.load()); }

void set_game_status(GameStatus status) {
    game_status.exchange(static_cast<std::int32_t>(status));
    game_status.notify_all();
}

void wait_while_game_status(GameStatus status) { game_status.wait(static_cast<std::int32_t>(status)); }

bool is_game_started() { return get_game_status() != GameStatus::Waiting; }

void signal_graphics_shutdown_ready() { graphics_shutdown_ready().signal(); }

void wait_graphics_shutdown_ready() { graphics_shutdown_ready().wait(); }

void reset_lifecycle() {
    exited.store(false);
    set_game_status(GameStatus::Waiting);
    // Signals left from the last run would let the next wait return at once.
    while (graphics_shutdown_ready().tryWait()) {
    }
}

}  // namespace palimon
