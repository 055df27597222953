/*
 * Holds the live values of the general, debug and sound settings, each in its own atomic. A setter
 * limits the value where a range applies, stores it, and then tells the hook which model and
 * variable changed. The background input setter also passes its value on to SDL as a hint. The
 * starting values equal the defaults used when the settings file lacks a key.
 */
#include "game/settings/user_settings.h"

#include <SDL2/SDL_hints.h>

#include <algorithm>
#include <atomic>

#include "game/settings/sdl_hints.h"

namespace {

// Game threads read these while the menus write them, so each is an atomic word.
std::atomic<qvc::ModelDirtyHook> dirty_hook{nullptr};
std::atomic<bool> debug_mode{false};
std::atomic<int32_t> main_volume{100};
std::atomic<vantic::BackgroundInputMode> background_input_mode{vantic::BackgroundInputMode::On};
std::atomic<int32_t> rumble_strength{25};
std::atomic<int32_t> gyro_sensitivity{0};
std::atomic<int32_t> mouse_sensitivity{0};
std::atomic<int32_t> joystick_deadzone{5};

// The hook is loaded once, so the pointer that is tested is also the one called, even if another
// thread replaces it in between. It runs on the thread that called the setter.
void mark_dirty(qvc::SettingsModel model, const char* variable) {
    if (qvc::ModelDirtyHook hook = dirty_hook.load()) {
        hook(model, variable);
    }
}

}  // namespace

namespace qvc {

// A null hook turns the notices off.
void set_model_dirty_hook(ModelDirtyHook hook) { dirty_hook.store(hook); }

bool get_debug_mode_enabled() { return debug_mode.load(std::memory_order_relaxed); }

void set_debug_mode_enabled(bool enabled) {
    // Relaxed order is enough because the flag stands alone and no other data is published through
    // it. The store precedes the notice, so a hook that reads the setting back gets the new value.
    debug_mode.store(enabled, std::memory_order_relaxed);
    mark_dirty(SettingsModel::Debug, "debug_enabled");
}

int32_t get_main_volume() { return main_volume.load(); }

void set_main_volume(int32_t volume) {
    main_volume.store(std::clamp(volume, 0, 100));
    mark_dirty(SettingsModel::Sound, "main_volume");
}

void reset_sound_settings() {
    main_volume.store(100);
    // A null name instead of a variable: the hook must be ready for it.
    mark_dirty(SettingsModel::Sound, nullptr);
}

}  // namespace qvc

namespace vantic {

BackgroundInputMode get_background_input_mode() { return background_input_mode.load(std::memory_order_relaxed); }

void set_background_input_mode(BackgroundInputMode mode) {
    background_input_mode.store(mode, std::memory_order_relaxed);
    mark_dirty(qvc::SettingsModel::General, "background_input_mode");
    // Once SDL runs, this takes effect only if the hint was also set before SDL started, which
    // set_startup_sdl_hints sees to.
    qvc::set_sdl_hint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, mode == BackgroundInputMode::On ? "1" : "0");
}

int32_t get_rumble_strength() { return rumble_strength.load(std::memory_order_relaxed); }

void set_rumble_strength(int32_t strength) {
    rumble_strength.store(std::clamp(strength, 0, 100), std::memory_order_relaxed);
    mark_dirty(qvc::SettingsModel::General, "rumble_strength");
}

int32_t get_gyro_sensitivity() { return gyro_sensitivity.load(std::memory_order_relaxed); }

// Stored as given, without the clamp that the rumble strength and the deadzone get.
void set_gyro_sensitivity(int32_t sensitivity) {
    gyro_sensitivity.store(sensitivity, std::memory_order_relaxed);
    mark_dirty(qvc::SettingsModel::General, "gyro_sensitivity");
}

int32_t get_mouse_sensitivity() { return mouse_sensitivity.load(std::memory_order_relaxed); }

void set_mouse_sensitivity(int32_t sensitivity) {
    mouse_sensitivity.store(sensitivity, std::memory_order_relaxed);
    mark_dirty(qvc::SettingsModel::General, "mouse_sensitivity");
}

int32_t get_joystick_deadzone() { return joystick_deadzone.load(std::memory_order_relaxed); }

void set_joystick_deadzone(int32_t deadzone) {
    joystick_deadzone.store(std::clamp(deadzone, 0, kMaxJoystickDeadzone), std::memory_order_relaxed);
    mark_dirty(qvc::SettingsModel::General, "joystick_deadzone");
}

}  // namespace vantic
