#pragma once
// Crash reports: every abnormal end of the process (a fatal signal, an exception nothing catches, std::terminate,
// exit() or quick_exit() without an orderly quit) leaves a "crash-" report in the log folder and in the run log.

namespace qvc::crash {

// Installs every handler; the very first thing main does.
void install_handlers();
// Marks the coming end of the process as orderly, so exit() and quick_exit() report nothing.
void mark_clean_exit();
// Gives the calling thread the stack a stack overflow needs to be reported. Threads that name themselves through
// platform::set_current_thread_name have it already.
void prepare_thread();

}  // namespace qvc::crash
