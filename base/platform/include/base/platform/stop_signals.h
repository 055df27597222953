#pragma once
// Stop requests from outside the program (a terminal's Ctrl+C, a session or service manager ending it), answered by
// the program's own loop rather than by ending the process where it stands.

namespace platform {

// From now on SIGTERM and SIGINT only mark a stop request. A crash report gives them back their default action
// (default_stop_signals), since the loop that would answer may never run again.
bool take_stop_signals();
// True once a stop request came in.
bool stop_requested();

}  // namespace platform
