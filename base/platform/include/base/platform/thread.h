#pragma once
// Thread identity.
#include <cstdint>
#include <string>

namespace platform {

// Names the calling thread for debuggers and crash reports; names are cut to the 15 bytes the OS keeps.
// Also gives the thread its crash-signal stack (base/platform/crash_signals.h).
void set_current_thread_name(const std::string& name);
std::string current_thread_name();
// Lets the calling thread run only when the CPU would otherwise be idle (background work); false if refused.
bool set_current_thread_idle_priority();
// Lowers the calling thread below the process's normal priority (background loading that must still progress
// on a busy machine); false if refused. Other threads keep theirs.
bool set_current_thread_below_normal_priority();
// The calling thread's scheduling niceness: 0 normal, higher runs less.
int current_thread_niceness();
// A small integer identifying the calling OS thread.
std::uint64_t current_thread_id();

}  // namespace platform
