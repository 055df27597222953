#pragma once
// The system sound library under SDL's audio.

namespace platform {

// Keeps the sound library's own diagnostics off the program's output. Without a sound card it prints a dozen
// lines of configuration errors at every start; SDL reports the device that could not open in one line of its own.
// Call before SDL's audio starts; does nothing where the library is absent.
void quiet_sound_library();

}  // namespace platform
