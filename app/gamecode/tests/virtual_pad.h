#pragma once
// A virtual controller for the boot tests. Only the main thread talks to SDL, so the pad is attached and pressed
// from its gfx update; other threads only ask for the press.
#include <SDL2/SDL.h>

#include <atomic>

namespace qvc::gamecode::testing {

class VirtualPad {
public:
    // Main thread, each gfx update: attaches the pad the first time and holds A, and the console's B (the
    // controller's X by default), once a press of each was asked for.
    void update() {
        if (joystick_ == nullptr) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = "Virtual Pad";
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            joystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        }
        if (pressRequested_ && !pressed_ && joystick_ != nullptr) {
            SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_A, 1);
            pressed_ = true;
        }
        if (pressBRequested_ && !pressedB_ && joystick_ != nullptr) {
            SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_X, 1);
            pressedB_ = true;
        }
    }
    void requestPress() { pressRequested_ = true; }
    void requestPressB() { pressBRequested_ = true; }
    bool pressed() const { return pressed_; }
    bool pressedB() const { return pressedB_; }
    void close() {
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
    }

private:
    std::atomic<bool> pressRequested_{false};
    std::atomic<bool> pressed_{false};
    std::atomic<bool> pressBRequested_{false};
    std::atomic<bool> pressedB_{false};
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace qvc::gamecode::testing
