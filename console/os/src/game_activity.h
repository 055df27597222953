#pragma once
// Game threads that may still touch RDRAM: the one holding the processor, threads started straight from the
// entry-point thread, and destroyed threads still unwinding. After quit each of them parks at its next call into
// the OS layer, and shut-down releases RDRAM only once none is left.
namespace palimon::detail {

// Counts a game thread that is about to be woken outside a hand-over; a hand-over passes the processor's count on.
void add_awake_game_thread();
// The woken thread's last step before its host thread ends.
void remove_awake_game_thread();

// After quit: a game thread parks for good instead of running game code, delivering host events or handing the
// processor on; the entry-point thread unwinds to its body (thread_terminated) so that it can be joined.
void stop_if_exited();

}  // namespace palimon::detail
