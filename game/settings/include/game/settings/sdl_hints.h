#pragma once
// SDL hints. SDL keeps them in a list that its own threads (the audio device's, the controller layer's) walk
// without a lock, so adding a hint while SDL runs races with them. Every hint the program uses is therefore set
// before the first SDL subsystem starts; afterwards only the value of a hint set back then may change.
namespace qvc {

// Sets `name` to `value`. Once an SDL subsystem runs, a hint that was not set before is refused with a line
// "[sdl] hint NAME set after SDL started; not changed" on standard error, and false is returned.
bool set_sdl_hint(const char* name, const char* value);

// The hints of the window and controller layers and the player's background input mode; called once the
// settings are loaded and before any SDL subsystem starts.
void set_startup_sdl_hints();

}  // namespace qvc
