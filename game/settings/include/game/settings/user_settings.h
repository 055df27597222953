#pragma once
// The player's plain settings as the settings menus own them: input tuning, debug mode and the main volume.
// Readers on any thread; writers mark the matching menu variable dirty through the hook the menus install.
#include <cstdint>

namespace qvc {

enum class SettingsModel : int32_t { General, Sound, Debug };

// Called after a setter stored its value; `variable` is null when every variable of the model changed. The
// menus install it once their data models exist; until then nothing is marked.
using ModelDirtyHook = void (*)(SettingsModel model, const char* variable);
void set_model_dirty_hook(ModelDirtyHook hook);

bool get_debug_mode_enabled();
void set_debug_mode_enabled(bool enabled);

// 0 to 100; values outside are clamped so that the audio output never inverts or amplifies the wave.
int32_t get_main_volume();
void set_main_volume(int32_t volume);
void reset_sound_settings();

}  // namespace qvc

namespace vantic {

enum class BackgroundInputMode : int32_t { On, Off };

BackgroundInputMode get_background_input_mode();
// Also tells SDL whether controller events arrive while the window is in the background.
void set_background_input_mode(BackgroundInputMode mode);

// Integer percentages. Rumble strength is clamped to 0..100 and the dead zone to 0..99 (a dead zone of 100 would
// leave nothing to scale the stick into).
int32_t get_rumble_strength();
void set_rumble_strength(int32_t strength);
int32_t get_gyro_sensitivity();
void set_gyro_sensitivity(int32_t sensitivity);
// 0 keeps the mouse out of relative mode.
int32_t get_mouse_sensitivity();
void set_mouse_sensitivity(int32_t sensitivity);
int32_t get_joystick_deadzone();
void set_joystick_deadzone(int32_t deadzone);

inline constexpr int32_t kMaxJoystickDeadzone = 99;

}  // namespace vantic
