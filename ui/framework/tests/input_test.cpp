// Translation of queued window input on an injected clock: mouse distance, stick thresholds and repeats, menu
// bindings, shoulder tabs, the settings shortcut, the background hint, the input mode and focus.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ui/engine/document.h"
#include "ui/framework/ui_input.h"
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

using namespace std::chrono_literals;

// Sets the scancode as well as the key symbol, because the fakes in the fixture look at the
// scancode. All other fields are zero.
SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = key;
    return e;
}
// Only the absolute position is filled in, the relative motion stays zero. Distances must
// therefore come from comparing positions.
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event mouse_down() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    return e;
}
// Takes the deflection as -1 to 1 and scales it to SDL's signed 16-bit range, cutting off the
// fraction: 0.6 becomes 19660.
SDL_Event axis(uint8_t which, float value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = which;
    e.caxis.value = static_cast<Sint16>(value * 32767.0f);
    return e;
}
SDL_Event button(uint32_t type, uint8_t which) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.button = which;
    return e;
}

// Replaces the translator's surroundings with plain fields. Some are answers that a test sets,
// others record what came out, and time moves only when frame() advances it. The lambdas read the
// fields when called, so a test can change them between frames.
class InputTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SDL_Event drop;
        // The event queue lives outside the fixture, so events left by an earlier test would
        // otherwise be translated in the first frame of this one.
        while (try_deque_event(drop)) {
        }
        menu = create_context();
        config = create_context();
        InputServices s;
        // An input and slot without an entry in `bindings` give a default InputField, so a button
        // has no menu meaning until a test binds it.
        s.get_input_binding = [this](MenuInput input, int slot) {
            for (auto& b : bindings) {
                if (b.input == input && b.slot == slot) return InputField{1, b.button};
            }
            return InputField{};
        };
        s.is_game_started = [this] { return game_started; };
        s.debug_mode_enabled = [this] { return debug_mode; };
        s.toggle_debugger = [this] { ++debugger_toggles; };
        s.config_context_id = [this] { return config; };
        // The step is recorded even when the tab cannot move, so `tab_steps` counts attempts and
        // not successful moves.
        s.config_cycle_tab = [this](int step) {
            tab_steps.push_back(step);
            return tab_can_move;
        };
        s.all_input_disabled = [this] { return input_disabled; };
        s.config_menu_set_cont_or_kb = [this](bool c) { cont_or_kb.push_back(c); };
        s.background_input_mode = [this] { return background_mode; };
        s.set_hint = [this](const char* name, const char* value) { hints.push_back(std::string(name) + "=" + value); };
        s.now = [this] { return now; };
        // Only the event type is kept, which is enough to tell what was passed on and in which
        // order.
        s.pass_on = [this](const SDL_Event& e) {
            passed.push_back(e.type);
            // Like the settings document, which closes itself on Escape.
            if (escape_closes_settings && e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE &&
                is_context_shown(config)) {
                hide_context(config);
            }
        };
        // Counts each offer whether or not it is taken, so tests can check that one press is
        // offered exactly once.
        s.press_back = [this] {
            ++backs_offered;
            return menus_take_back;
        };
        s.send_key = [this](SDL_Keycode k) { keys.push_back(k); };
        s.set_cursor_visible = [this](bool v) { cursor.push_back(v); };
        // Built last from the finished set of services. Each test gets a new translator, so no
        // held stick, repeat time or remembered hint carries over.
        translator.emplace(s);
    }
    // One drawn frame: queue the events, drain under the UI lock, advance the clock.
    void frame(std::vector<SDL_Event> events, std::chrono::milliseconds advance = 16ms) {
        // Queueing happens before the lock is taken; only the drain touches the UI state and needs
        // it.
        for (const SDL_Event& e : events) queue_event(e);
        {
            std::lock_guard lock(ui_state_mutex);
            translator->drain(*ui_state);
        }
        // Time moves after the drain, so the events of a frame see the old time and `advance` is
        // the gap before the next frame. The repeat timings in the tests depend on this order.
        now += advance;
    }

    // The menu context shown with a window and two focusable controls, the second marked "autofocus".
    struct TwoControls {
        Element *window, *first, *second;
    };
    // The elements are created between open() and close(), before the context is shown. The update
    // at the end brings styles and layout up to date, so focus can be looked for at once.
    TwoControls show_two_controls() {
        ContextId ctx = menu;
        ctx.open();
        TwoControls made{ctx.create_element<Element>(ctx.get_root_element()), nullptr, nullptr};
        made.window->set_id("window");
        made.first = ctx.create_element<Element>(made.window);
        made.first->enable_focus();
        made.second = ctx.create_element<Element>(made.window);
        // The autofocus mark is on the second control on purpose: simply taking the first
        // focusable one would end on the wrong element and be noticed.
        made.second->enable_focus();
        made.second->set_attribute("autofocus", "");
        ctx.close();
        show_context(menu);
        ui_state->context->update();
        return made;
    }

    struct Binding {
        MenuInput input;
        int slot;
        uint32_t button;
    };
    std::vector<Binding> bindings;
    ContextId menu, config;
    bool game_started = false, debug_mode = false, tab_can_move = true, input_disabled = false;
    bool menus_take_back = false, escape_closes_settings = false;
    int backs_offered = 0;
    uint32_t background_mode = 0;
    int debugger_toggles = 0;
    std::vector<int> tab_steps;
    std::vector<bool> cont_or_kb, cursor;
    std::vector<std::string> hints;
    std::vector<uint32_t> passed;
    std::vector<SDL_Keycode> keys;
    std::chrono::steady_clock::time_point now{};
    std::optional<InputTranslator> translator;
};

// Motion is measured from the last recorded position, at first (0, 0). Moving to 60 does not count
// and is not recorded, so 120 is measured from 0 and passes the limit. Had 60 been recorded, the
// second step would be only 60 long.
TEST_F(InputTest, MouseMotionCountsFromAHundredPixels) {
    show_context(menu);
    frame({motion(60, 0)});
    EXPECT_FALSE(ui_state->mouse_is_active);
    frame({motion(120, 0)});
    EXPECT_TRUE(ui_state->mouse_is_active) << "the position is only recorded when motion counts";
    EXPECT_EQ(passed, (std::vector<uint32_t>{SDL_MOUSEMOTION, SDL_MOUSEMOTION}));
    EXPECT_EQ(cursor.back(), true);
}

TEST_F(InputTest, ControllerModeIgnoresMotionButNotAClick) {
    show_context(menu);
    frame({button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A)});
    EXPECT_TRUE(ui_state->cont_is_active);
    // Both jumps are far longer than the distance that counts otherwise, so it is the controller
    // mode that holds them back. A click is needed to hand over to the mouse.
    frame({motion(500, 500), motion(0, 0)});
    EXPECT_TRUE(ui_state->cont_is_active);
    EXPECT_FALSE(ui_state->mouse_is_active);
    frame({mouse_down()});
    EXPECT_FALSE(ui_state->cont_is_active);
    EXPECT_TRUE(ui_state->mouse_is_active);
    // One entry for each of the three frames: the mode is reported every frame and not only when
    // it changes.
    EXPECT_EQ(cont_or_kb, (std::vector<bool>{true, true, false}));
}

// The press at t = 0 sends a key at once, the first repeat is due at 500 and the next at 550. The
// value 0.3 lies between the two thresholds: too weak for a new press, yet strong enough to keep
// the old one held. Only 0.1 lets go.
TEST_F(InputTest, StickPressRepeatsAfter500msThenEvery50ms) {
    show_context(menu);
    struct Step {
        float value;  // NaN: no stick event in this frame
        std::chrono::milliseconds advance;
        size_t keys_after;
    };
    // Zero is a real stick position, so NaN marks the frames without an event. It has to be tested
    // with isnan(), since NaN never equals itself.
    const float none = std::nanf("");
    const Step steps[] = {
        {0.6f, 100ms, 1}, {0.3f, 300ms, 1},  // t = 100: held below the press threshold, nothing new
        {none, 99ms, 1},                     // t = 400
        {none, 1ms, 1},                      // t = 499
        {none, 50ms, 2},                     // t = 500: the first repeat
        {none, 200ms, 3},                    // t = 550: the next one
        {none, 16ms, 4},                     // t = 750: one per frame although three are due
        {0.1f, 100ms, 4},                    // below the release threshold: stopped
        {none, 100ms, 4},
    };
    for (const Step& s : steps) {
        if (std::isnan(s.value)) {
            frame({}, s.advance);
        } else {
            frame({axis(SDL_CONTROLLER_AXIS_LEFTX, s.value)}, s.advance);
        }
        // The total is checked after each step, so a repeat that comes a frame early or late is
        // caught where it happens.
        EXPECT_EQ(keys.size(), s.keys_after);
    }
    for (SDL_Keycode k : keys) EXPECT_EQ(k, SDLK_RIGHT);
}

TEST_F(InputTest, StickReleasedStraightToZeroStopsTheRepeat) {
    show_context(menu);
    // Negative values on the vertical axis mean up. The second frame comes at t = 600, when the
    // repeat due at 500 is late already; that no second key appears shows the release is handled
    // before repeats are sent.
    frame({axis(SDL_CONTROLLER_AXIS_LEFTY, -0.9f)}, 600ms);
    frame({axis(SDL_CONTROLLER_AXIS_LEFTY, 0.0f)}, 600ms);
    frame({});
    EXPECT_EQ(keys, (std::vector<SDL_Keycode>{SDLK_UP}));
}

TEST_F(InputTest, ButtonsBecomeKeysThroughTheMenuBindings) {
    show_context(menu);
    // The d-pad's down button is bound to accept, so it must give Return: a binding goes before
    // the built-in arrow meaning. The entry sits in slot 1 to show that the second slot is
    // searched too. D-pad up has no binding and stays an arrow, and B has neither and sends
    // nothing.
    bindings = {{MenuInput::ACCEPT_MENU, 1, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
                {MenuInput::APPLY_MENU, 0, SDL_CONTROLLER_BUTTON_X},
                {MenuInput::TOGGLE_MENU, 0, SDL_CONTROLLER_BUTTON_START}};
    struct Case {
        uint8_t button;
        SDL_Keycode key;  // 0: none
    };
    const Case cases[] = {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDLK_UP},
                          {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDLK_RETURN},
                          {SDL_CONTROLLER_BUTTON_X, SDLK_f},
                          {SDL_CONTROLLER_BUTTON_START, SDLK_ESCAPE},
                          {SDL_CONTROLLER_BUTTON_B, 0}};
    for (const Case& c : cases) {
        keys.clear();
        passed.clear();
        // Press and release share a frame, so no repeat is left running for the next case. The two
        // events are passed on as well, whether or not a key was made from them.
        frame({button(SDL_CONTROLLERBUTTONDOWN, c.button), button(SDL_CONTROLLERBUTTONUP, c.button)});
        EXPECT_EQ(keys, c.key ? std::vector<SDL_Keycode>{c.key} : std::vector<SDL_Keycode>{}) << int(c.button);
        EXPECT_EQ(passed.size(), 2u);
    }
    keys.clear();
    frame({button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT)}, 600ms);
    frame({button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    EXPECT_EQ(keys, (std::vector<SDL_Keycode>{SDLK_LEFT})) << "the release stops the repeat before it is due";
}

TEST_F(InputTest, WithoutACapturingContextNoKeysButTheModeStillFollows) {
    // With no context shown there is nobody to receive keys. The pause of 1000 ms leaves time for
    // a repeat, so the empty frame that follows would reveal a held button or stick that was
    // remembered anyway.
    frame({button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_UP), axis(SDL_CONTROLLER_AXIS_LEFTX, 0.9f)},
          1000ms);
    frame({});
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(passed.empty());
    EXPECT_TRUE(ui_state->cont_is_active);
    frame({key_down(SDL_SCANCODE_A, SDLK_a)});
    EXPECT_FALSE(ui_state->cont_is_active);
    // A key press has ended controller mode by now, so motion counts again; the distance from (0,
    // 0) is about 424 pixels.
    frame({motion(300, 300)});
    EXPECT_TRUE(ui_state->mouse_is_active);
}

TEST_F(InputTest, EscapeOpensTheSettingsOnceWhileTheGameRuns) {
    frame({key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
    EXPECT_FALSE(is_context_shown(config)) << "not before the game starts";
    game_started = true;
    // Two presses in the same frame must show the settings once: neither added a second time nor
    // closed again by the second press.
    frame({key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
    EXPECT_EQ(ui_state->shown_contexts.size(), 1u);
    EXPECT_TRUE(is_context_shown(config));
}

// Back is offered to the menus first (a prompt's cancel, a page's Back button); taken there, it goes no further.
// Otherwise the settings document closes on it, and over a running game the Back that closed them does not open them
// again in the same breath.
TEST_F(InputTest, BackGoesToTheMenusFirstAndNeverReopensTheSettingsItClosed) {
    // Bound so that the menu button counts as Back just like the Escape key, which needs no
    // binding.
    bindings = {{MenuInput::TOGGLE_MENU, 0, SDL_CONTROLLER_BUTTON_START}};
    const SDL_Event escape = key_down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    const SDL_Event toggle = button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START);
    const struct {
        const char* name;
        SDL_Event back;
        bool taken, settings_before, settings_after;
        size_t passed;
    } cases[] = {
        {"Escape on a prompt over the game", escape, true, false, false, 0},
        {"Escape on a prompt over the settings", escape, true, true, true, 0},
        {"Escape in the settings", escape, false, true, false, 1},
        {"Escape over the game", escape, false, false, true, 1},
        {"menu button on a prompt", toggle, true, false, false, 0},
    };
    game_started = true;
    escape_closes_settings = true;
    // Keeps a context on screen in every case, so that input is still captured when the settings
    // are hidden.
    show_context(menu);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        passed.clear();
        keys.clear();
        backs_offered = 0;
        menus_take_back = c.taken;
        // Sets the starting state afresh for each case, because the case before may have left the
        // settings open or closed.
        if (c.settings_before) {
            show_context(config);
        } else {
            hide_context(config);
        }
        frame({c.back});
        EXPECT_EQ(backs_offered, 1);
        // In "Escape in the settings" the fake hides them while the event is passed on. The
        // translator must not take the now closed settings as a reason to open them with the same
        // press.
        EXPECT_EQ(is_context_shown(config), c.settings_after);
        // Both lists are added up because a Back that goes on can leave as an SDL event or, from
        // the controller, as a translated key. A Back taken by the menus must leave neither.
        EXPECT_EQ(passed.size() + keys.size(), c.passed);
    }
}

TEST_F(InputTest, ToggleButtonOpensTheSettingsEvenWhileInputIsDisabled) {
    game_started = true;
    input_disabled = true;
    bindings = {{MenuInput::TOGGLE_MENU, 1, SDL_CONTROLLER_BUTTON_BACK}};
    show_context(menu);
    // The toggle button comes first and a plain key second. Only the shortcut may work while input
    // is disabled, so the settings open and both lists stay empty.
    frame({button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_BACK), key_down(SDL_SCANCODE_A, SDLK_a)});
    EXPECT_TRUE(passed.empty()) << "nothing is translated during a binding scan";
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(is_context_shown(config));
}

TEST_F(InputTest, ShouldersCycleTheSettingsTabs) {
    show_context(config);
    frame({button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER),
           button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_LEFTSHOULDER)});
    EXPECT_EQ(tab_steps, (std::vector<int>{1, -1}));
    EXPECT_TRUE(passed.empty()) << "a moved tab finishes the event";
    // A refused step does not use up the event: it is passed on like any other button.
    tab_can_move = false;
    frame({button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)});
    EXPECT_EQ(passed, (std::vector<uint32_t>{SDL_CONTROLLERBUTTONDOWN}));
    hide_context(config);
    show_context(menu);
    frame({button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)});
    // Three steps were recorded so far, two that moved and one that was refused. With only the
    // menu shown the shoulder button must not add a fourth.
    EXPECT_EQ(tab_steps.size(), 3u) << "only with the settings shown";
}

TEST_F(InputTest, F8TogglesTheDebuggerOnlyInDebugMode) {
    // The same key is sent before and after the mode is switched on, so the counter shows that the
    // mode alone makes the difference.
    frame({key_down(SDL_SCANCODE_F8, SDLK_F8)});
    EXPECT_EQ(debugger_toggles, 0);
    debug_mode = true;
    frame({key_down(SDL_SCANCODE_F8, SDLK_F8)});
    EXPECT_EQ(debugger_toggles, 1);
}

TEST_F(InputTest, BackgroundHintIsSetOnlyOnChange) {
    // The hint value is the opposite of the mode: 0 gives "1" and 1 gives "0". The first call sets
    // it because nothing was set before, and a repeated call with the same mode stays silent, so
    // four calls leave two entries.
    translator->apply_background_input_mode();
    translator->apply_background_input_mode();
    background_mode = 1;
    translator->apply_background_input_mode();
    translator->apply_background_input_mode();
    EXPECT_EQ(hints, (std::vector<std::string>{"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1",
                                               "SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=0"}));
}

TEST_F(InputTest, FocusFollowsTheInputMode) {
    auto [window, first, second] = show_two_controls();
    // Clears any focus left from showing the context, so that the next key has to find the
    // autofocus control by itself.
    ui_state->context->set_focus(nullptr, false);
    frame({key_down(SDL_SCANCODE_DOWN, SDLK_DOWN)});
    EXPECT_EQ(ui_state->context->focus_element(), second->get_node()) << "keys focus the autofocus element";
    EXPECT_FALSE(window->get_node()->has_attribute("mouse-active"));
    frame({mouse_down()});
    EXPECT_EQ(ui_state->context->focus_element(), nullptr) << "the mouse taking over blurs";
    // The attribute appears on the window element when the mouse takes over and was absent in key
    // mode, so it follows the input mode together with the focus.
    EXPECT_TRUE(window->get_node()->has_attribute("mouse-active"));
    first->focus();
    // The key and the click arrive in one frame, in that order. The result is decided for the
    // whole frame: key mode stays, and with it the focus on the first control.
    frame({key_down(SDL_SCANCODE_UP, SDLK_UP), mouse_down()});
    EXPECT_EQ(ui_state->context->focus_element(), first->get_node()) << "a focusable focus stays";
    EXPECT_FALSE(ui_state->mouse_is_active) << "keys win over the mouse within a frame";
}

// The first key on a screen where nothing has focus shows focus on the autofocus control: a move goes no further,
// Return goes on to that control. A control focused by a click keeps focus and the key goes on from there.
TEST_F(InputTest, TheFirstKeyShowsFocusAndAMoveStopsThere) {
    auto [window, first, second] = show_two_controls();
    // Both conditions are needed: a click can leave an element focused without the focus-visible
    // state, and that does not count as showing focus.
    const auto shows_focus = [](Element* e) {
        return e->get_node()->has_pseudo_class(qrml::kFocusVisible) &&
               ui_state->context->focus_element() == e->get_node();
    };
    // Two columns tell how far the input went. The keyboard's Down stops before both; Return and
    // the letter are passed on as events. The pad's Down is passed on as a button event, but the
    // arrow key made from it is held back.
    const struct {
        const char* name;
        Element* focused_before;  // without focus-visible, as a click leaves it
        SDL_Event key;
        Element* focused_after;
        std::vector<uint32_t> passed;
        std::vector<SDL_Keycode> keys;
    } cases[] = {
        {"Down on a fresh screen", nullptr, key_down(SDL_SCANCODE_DOWN, SDLK_DOWN), second, {}, {}},
        {"Return on a fresh screen", nullptr, key_down(SDL_SCANCODE_RETURN, SDLK_RETURN), second, {SDL_KEYDOWN}, {}},
        {"Up after a click", first, key_down(SDL_SCANCODE_UP, SDLK_UP), first, {SDL_KEYDOWN}, {}},
        {"the pad's Down",
         nullptr,
         button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
         second,
         {SDL_CONTROLLERBUTTONDOWN},
         {}},
        {"a letter", nullptr, key_down(SDL_SCANCODE_A, SDLK_a), second, {SDL_KEYDOWN}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the focus back for each case without making it visible, because the case before has
        // left it on one of the controls.
        ui_state->context->set_focus(c.focused_before ? c.focused_before->get_node() : nullptr, false);
        passed.clear();
        keys.clear();
        frame({c.key});
        EXPECT_EQ(ui_state->context->focus_element(), c.focused_after->get_node());
        EXPECT_EQ(passed, c.passed);
        EXPECT_EQ(keys, c.keys);
    }
    // Once focus shows, keys go through.
    frame({key_down(SDL_SCANCODE_DOWN, SDLK_DOWN)});
    // The last step means something only if focus already shows, so the test stops here when it
    // does not.
    ASSERT_TRUE(shows_focus(second));
    passed.clear();
    frame({key_down(SDL_SCANCODE_UP, SDLK_UP)});
    EXPECT_EQ(passed, (std::vector<uint32_t>{SDL_KEYDOWN}));
}

}  // namespace
}  // namespace vanticui::test
