/*
 * Gives each test a freshly initialised SDL, known settings and the default bindings, and takes
 * all of it down afterwards. The installed hooks write into the global `ui` and read their answers
 * from it, so tests steer and observe the input layer through that one record. Pads are attached
 * through SDL itself; their arrival and removal reach the input layer when events are handled.
 */
#pragma once
// SDL with the dummy video driver, virtual controllers, and recorders for everything the input layer hands to
// the interface and the menus.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "console/os/lifecycle.h"
#include "game/input/input.h"
#include "game/settings/user_settings.h"
#include "input_state.h"

// Most members record hook calls, but `capturing` and `scanned_index` go the other way: tests set
// them, and the hooks return them to the input layer.
struct UiRecord {
    std::vector<SDL_Event> queued;
    int fullscreen_toggles = 0;
    int quit_prompts = 0;
    int mouse_activations = 0;
    int games_started = 0;
    int cancels = 0;
    bool capturing = false;
    int scanned_index = -1;
    std::vector<std::filesystem::path> dropped;

    size_t count_queued(Uint32 type) const {
        size_t n = 0;
        for (const SDL_Event& e : queued) n += e.type == type;
        return n;
    }
};

// Inline, so the test sources that include this header share one record with the hooks.
inline UiRecord ui;

// One virtual game controller; rumble commands are recorded as (low, high).
struct VirtualPad {
    SDL_JoystickID id = -1;
    std::vector<std::pair<Uint16, Uint16>> rumbles;

    void attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // The masks mark each button and axis as present: with six axes, (1 << 6) - 1 sets bits 0
        // to 5.
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "Virtual Pad";
        // SDL keeps this address for the rumble callback, so the pad must not move or be destroyed
        // while attached.
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
            return 0;
        };
        int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        // Device indices shift as devices come and go, so the pad is remembered by its instance
        // id.
        id = SDL_JoystickGetDeviceInstanceID(index);
    }
    void detach() {
        for (int i = 0; i < SDL_NumJoysticks(); i++) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                return;
            }
        }
    }
    // SDL finds only opened joysticks this way, so the input layer must have handled the pad's
    // arrival before a button or axis is set.
    SDL_Joystick* joystick() const { return SDL_JoystickFromInstanceID(id); }
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick(), b, down);
        // Makes SDL take over the new state now instead of at the next event pump, so a port read
        // straight after sees it.
        SDL_JoystickUpdate();
    }
    void axis(SDL_GameControllerAxis a, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick(), a, value);
        SDL_JoystickUpdate();
    }
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        palimon::reset_lifecycle();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        ui = UiRecord{};
        vantic::InputUiHooks hooks;
        hooks.queue_event = [](const SDL_Event& e) {
            ui.queued.push_back(e);
            return true;
        };
        hooks.is_context_capturing_input = [] { return ui.capturing; };
        hooks.activate_mouse = [] { ui.mouse_activations++; };
        hooks.drop_files = [](const std::vector<std::filesystem::path>& paths) { ui.dropped = paths; };
        hooks.toggle_fullscreen = [] { ui.fullscreen_toggles++; };
        hooks.process_game_started = [] { ui.games_started++; };
        hooks.open_quit_game_prompt = [] { ui.quit_prompts++; };
        // Ends the scan as well as counting, so input is enabled again after a cancel.
        hooks.cancel_scanning_input = [] {
            ui.cancels++;
            vantic::stop_scanning_input();
        };
        hooks.get_scanned_input_index = [] { return ui.scanned_index; };
        vantic::set_input_ui_hooks(hooks);
        // Expected numbers in the tests build on these two values: 0.473684 for a half-pushed
        // stick and 16383 as the rumble ceiling.
        vantic::set_joystick_deadzone(5);
        vantic::set_rumble_strength(25);
        vantic::set_mouse_sensitivity(0);
        vantic::set_gyro_sensitivity(0);
        for (int i = 0; i < vantic::get_num_inputs(); i++) {
            auto input = vantic::GameInput(i);
            const auto& kb = vantic::default_n64_keyboard_mappings.for_input(input);
            const auto& pad = vantic::default_n64_controller_mappings.for_input(input);
            vantic::set_input_binding(input, 0, vantic::InputDevice::Keyboard, kb[0]);
            // Second bindings are cleared on the keyboard, while controllers keep theirs where the
            // defaults have one.
            vantic::set_input_binding(input, 1, vantic::InputDevice::Keyboard, {});
            vantic::set_input_binding(input, 0, vantic::InputDevice::Controller, pad[0]);
            vantic::set_input_binding(input, 1, vantic::InputDevice::Controller,
                                      pad.size() > 1 ? pad[1] : vantic::InputField{});
        }
        // Takes in what SDL queued while starting up, then forgets it, so tests count only their
        // own events.
        vantic::handle_events();
        ui.queued.clear();
    }

    void TearDown() override {
        int numkeys = 0;
        auto* keys = const_cast<Uint8*>(SDL_GetKeyboardState(&numkeys));
        // The tests press keys by writing into SDL's array, so it is wiped here by hand.
        std::memset(keys, 0, size_t(numkeys));
        SDL_SetModState(KMOD_NONE);
        // Detached while SDL still runs and before the pads are freed, since SDL points at them.
        for (auto& pad : pads) pad->detach();
        pads.clear();
        vantic::detail::reset_input_state();
        vantic::set_input_ui_hooks({});
        SDL_Quit();
    }

    // Returns with the arrival handled, so buttons can be set at once; a port lists the pad only
    // after `poll_inputs`. The reference stays valid when more pads are added.
    VirtualPad& add_pad() {
        pads.push_back(std::make_unique<VirtualPad>());
        pads.back()->attach();
        vantic::handle_events();
        return *pads.back();
    }

    // Keeps the object in `pads`, so a test can attach it again.
    void remove_pad(VirtualPad& pad) {
        pad.detach();
        vantic::handle_events();
    }

    // SDL's own key-state array: the dummy video driver has no keyboard to press.
    static void press(SDL_Scancode scancode, bool down = true) {
        const_cast<Uint8*>(SDL_GetKeyboardState(nullptr))[scancode] = down ? 1 : 0;
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    static SDL_Event later_event() {
        SDL_Event later{};
        // Differs from SDL_USEREVENT, which the input layer itself queues for a captured axis.
        later.type = SDL_USEREVENT + 1;
        return later;
    }

    // Handles what is queued and one event after it: a quit among them ends the program without a prompt, and
    // polling stops there, leaving the later event unread.
    static void expect_quit_without_prompt_ending_polling() {
        push(later_event());
        vantic::handle_events();
        EXPECT_TRUE(palimon::is_exited());
        EXPECT_EQ(ui.quit_prompts, 0);
        EXPECT_EQ(ui.count_queued(SDL_USEREVENT + 1), 0u) << "polling ends with the quit";
    }

    // Only describes the press: pushing it leaves SDL's key-state array unchanged, unlike `press`.
    static SDL_Event key_down(SDL_Scancode scancode, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        return e;
    }

    std::vector<std::unique_ptr<VirtualPad>> pads;
};
