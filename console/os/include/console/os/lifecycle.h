#pragma once
// The program's lifecycle as the OS layer sees it: the exit flag, the game's status and the hand-over between
// the main loop's end and the renderer's shut-down.
#include <chrono>
#include <cstdint>

namespace palimon {

enum class GameStatus : std::int32_t { Waiting = 0, Running = 1, Quit = 2 };

// True once quit() has been called; never cleared.
bool is_exited();
// Asks the program to end: runs the quit hook (the runtime core clears its current game there), sets the exit
// flag, moves a waiting game to Quit and wakes every status waiter.
void quit();
void set_quit_hook(void (*hook)());

GameStatus get_game_status();
// Stores the status (whatever it was) and wakes every waiter.
void set_game_status(GameStatus status);
// Blocks while the status equals `status`.
void wait_while_game_status(GameStatus status);
// Running, or quit before any game was chosen.
bool is_game_started();

// Signalled once by the main thread after its loop; the gfx thread waits for it before shutting the renderer down.
void signal_graphics_shutdown_ready();
void wait_graphics_shutdown_ready();

// After quit, once the threads that post host events have been joined: wakes a game thread idling for host events
// and waits until every game thread has parked in the OS layer, so none touches RDRAM again. False when one is
// still running game code after `limit`.
bool wait_for_game_threads_parked(std::chrono::milliseconds limit);
// The limit the runtime's shut-down gives the game threads to park, 2 s. A test that checks what happens after a
// clean park raises it, so that its outcome does not depend on how soon a loaded machine runs those threads.
std::chrono::milliseconds game_thread_park_limit();
void set_game_thread_park_limit(std::chrono::milliseconds limit);

// Puts everything above back to its state at program start; only for processes that run the runtime more than
// once (tests).
void reset_lifecycle();

}  // namespace palimon
