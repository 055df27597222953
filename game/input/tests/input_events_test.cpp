/*
 * Feeds hand-made SDL events through `handle_events` and checks where each ends up: forwarded to
 * the interface's queue, turned into a hook call, captured as a new binding, added to the mouse
 * deltas, or dropped. The global `ui` record holds what the hooks saw, and it also answers the
 * input layer's questions about menu capture and the row being rebound. The tests therefore set up
 * `ui` and the scan first, push events next, and look at the results after handling. The last test
 * loads a controller mappings file instead.
 */
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/platform/x11_display.h"
#include "input_test_fixture.h"
#include "window_system_events.h"

using vantic::InputDevice;
using vantic::InputField;

// Nothing has set the status to Running here, so the quit ends the program at once. A second call
// to handle_events must not read on either.
TEST_F(InputTest, QuitBeforeTheGameStartsEndsPollingForGood) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    expect_quit_without_prompt_ending_polling();
    push(later_event());
    vantic::handle_events();
    EXPECT_EQ(ui.count_queued(SDL_USEREVENT + 1), 0u);
    // A null buffer makes SDL count the matching events without removing them. Two are left: one
    // pushed by the helper and one pushed here.
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT + 1, SDL_USEREVENT + 1), 2);
}

// A running game turns the quit into a prompt plus one mouse activation, and the SDL_QUIT itself
// is not forwarded. The same call also announces the game start, which a second call must not
// repeat.
TEST_F(InputTest, QuitAfterTheGameStartedOpensThePrompt) {
    palimon::set_game_status(palimon::GameStatus::Running);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    vantic::handle_events();
    EXPECT_FALSE(palimon::is_exited());
    EXPECT_EQ(ui.quit_prompts, 1);
    EXPECT_EQ(ui.mouse_activations, 1);
    EXPECT_EQ(ui.count_queued(SDL_QUIT), 0u);
    EXPECT_EQ(ui.games_started, 1);
    vantic::handle_events();
    EXPECT_EQ(ui.games_started, 1) << "announced once";
}

TEST_F(InputTest, QuitAfterTheGameStartedWithoutAPromptQuits) {
    palimon::set_game_status(palimon::GameStatus::Running);
    // Replaces the whole hook set with an empty one, so there is no prompt to open and the quit
    // goes straight to ending the program.
    vantic::set_input_ui_hooks({});
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    vantic::handle_events();
    EXPECT_TRUE(palimon::is_exited());
    EXPECT_EQ(ui.quit_prompts, 0);
}

// Another program destroying the game window quits without a prompt, even with a game running: there is no window
// left to show one in. The window system's DestroyNotify of any other window changes nothing.
TEST_F(InputTest, GameWindowDestroyedByAnotherProgramQuitsWithoutAPrompt) {
    constexpr unsigned long kGameWindow = 0x2a00007;
    platform::x11::watch_window(kGameWindow);
    palimon::set_game_status(palimon::GameStatus::Running);
    // Same event type, but the id is one past the watched window, so the program must keep
    // running.
    ASSERT_TRUE(push_x11_destroy_notify(kGameWindow + 1)) << SDL_GetError();
    vantic::handle_events();
    EXPECT_FALSE(palimon::is_exited());

    ASSERT_TRUE(push_x11_destroy_notify(kGameWindow)) << SDL_GetError();
    expect_quit_without_prompt_ending_polling();
    // The fixture's set-up does not touch the watched window, so it is put back to 0 here.
    platform::x11::watch_window(0);
}

TEST_F(InputTest, KeyDownTable) {
    struct Case {
        const char* name;
        bool capturing;
        InputDevice scanning;  // Count: no scan
        SDL_Event event;
        size_t queued;
        int toggles;
        int cancels;
        InputField captured;
    };
    const InputField none{};
    // Captured keys read {1, SDL scancode}: G gives {1, 10} and F11 gives {1, 68}. Repeats pass
    // only while a menu captures input. F11 toggles and still goes on to be queued or captured,
    // while Alt+Return is used up by the toggle. Escape cancels a scan for either device; other
    // keys are dropped during a controller scan.
    const Case cases[] = {
        {"plain key queued", false, InputDevice::Count, key_down(SDL_SCANCODE_A), 1, 0, 0, none},
        {"repeat without menu dropped", false, InputDevice::Count, key_down(SDL_SCANCODE_A, 0, 1), 0, 0, 0, none},
        {"repeat with menu queued", true, InputDevice::Count, key_down(SDL_SCANCODE_A, 0, 1), 1, 0, 0, none},
        {"F11 toggles and is queued", false, InputDevice::Count, key_down(SDL_SCANCODE_F11), 1, 1, 0, none},
        {"Alt+Return toggles, not queued", false, InputDevice::Count, key_down(SDL_SCANCODE_RETURN, KMOD_RALT), 0, 1, 0,
         none},
        {"Return alone queued", false, InputDevice::Count, key_down(SDL_SCANCODE_RETURN), 1, 0, 0, none},
        {"keyboard scan captures", true, InputDevice::Keyboard, key_down(SDL_SCANCODE_G), 0, 0, 0, {1, 10}},
        {"keyboard scan F11 toggles and captures",
         true,
         InputDevice::Keyboard,
         key_down(SDL_SCANCODE_F11),
         0,
         1,
         0,
         {1, 68}},
        {"keyboard scan Escape cancels", true, InputDevice::Keyboard, key_down(SDL_SCANCODE_ESCAPE), 0, 0, 1, none},
        {"controller scan ignores keys", true, InputDevice::Controller, key_down(SDL_SCANCODE_G), 0, 0, 0, none},
        {"controller scan Escape cancels", true, InputDevice::Controller, key_down(SDL_SCANCODE_ESCAPE), 0, 0, 1, none},
    };
    for (const Case& c : cases) {
        // The hooks refer to the global `ui`, so assigning a new record clears the counters
        // without installing the hooks again.
        ui = UiRecord{};
        ui.capturing = c.capturing;
        // A row that expects no capture can follow one that captured, so stopping and starting a
        // scan must leave no earlier result behind.
        vantic::stop_scanning_input();
        if (c.scanning != InputDevice::Count) vantic::start_scanning_input(c.scanning);
        push(c.event);
        vantic::handle_events();
        EXPECT_EQ(ui.count_queued(SDL_KEYDOWN), c.queued) << c.name;
        EXPECT_EQ(ui.fullscreen_toggles, c.toggles) << c.name;
        EXPECT_EQ(ui.cancels, c.cancels) << c.name;
        EXPECT_EQ(vantic::get_scanned_input(), c.captured) << c.name;
        if (c.captured != none) {
            EXPECT_FALSE(vantic::all_input_disabled()) << c.name << ": capture ends the scan";
        }
    }
}

TEST_F(InputTest, ControllerEventTable) {
    auto axis_event = [](Uint8 axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        // This test attaches no virtual pad, so the outcome of a row rests on the event and the
        // scan state, not on an opened controller.
        e.caxis.which = 999;
        e.caxis.axis = axis;
        e.caxis.value = value;
        return e;
    };
    auto button_event = [](Uint32 type, Uint8 button) {
        SDL_Event e{};
        e.type = type;
        e.cbutton.which = 999;
        e.cbutton.button = button;
        e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        return e;
    };
    struct Case {
        const char* name;
        InputDevice scanning;
        int row;  // the input row being rebound
        SDL_Event event;
        Uint32 queued_type;
        size_t queued;
        int cancels;
        InputField captured;
        bool still_scanning;
    };
    const InputField none{};
    const Uint32 down = SDL_CONTROLLERBUTTONDOWN, up = SDL_CONTROLLERBUTTONUP, axis = SDL_CONTROLLERAXISMOTION;
    // Captured axes read {4, axis + 1} with the sign of the push: axis 2 at 20000 gives 3, axis 3
    // at -20000 gives -4. The added one lets axis 0 carry a sign too. Buttons read {3, button}
    // unshifted. A value of 16000 is under half of full travel (about 16384) and is ignored.
    const Case cases[] = {
        {"axis idle queued", InputDevice::Count, -1, axis_event(0, 30000), axis, 1, 0, none, false},
        {"axis during keyboard scan dropped", InputDevice::Keyboard, 2, axis_event(0, 30000), axis, 0, 0, none, true},
        {"axis positive captured",
         InputDevice::Controller,
         2,
         axis_event(2, 20000),
         SDL_USEREVENT,
         1,
         0,
         {4, 3},
         false},
        {"axis negative captured",
         InputDevice::Controller,
         2,
         axis_event(3, -20000),
         SDL_USEREVENT,
         1,
         0,
         {4, -4},
         false},
        {"axis below half ignored", InputDevice::Controller, 2, axis_event(2, 16000), SDL_USEREVENT, 0, 0, none, true},
        {"axis for a menu row ignored", InputDevice::Controller, 19, axis_event(2, 30000), SDL_USEREVENT, 0, 0, none,
         true},
        {"button idle queued", InputDevice::Count, -1, button_event(down, 0), down, 1, 0, none, false},
        {"button up queued during a scan", InputDevice::Controller, 2, button_event(up, 0), up, 1, 0, none, true},
        {"toggle-menu button cancels", InputDevice::Controller, 2, button_event(down, 4), down, 0, 1, none, false},
        {"toggle-menu button cancels a keyboard scan", InputDevice::Keyboard, 2, button_event(down, 4), down, 0, 1,
         none, false},
        {"button during keyboard scan ignored", InputDevice::Keyboard, 2, button_event(down, 0), down, 0, 0, none,
         true},
        {"pad direction for a menu row ignored", InputDevice::Controller, 18, button_event(down, 12), down, 0, 0, none,
         true},
        {"pad direction for a game row captured",
         InputDevice::Controller,
         10,
         button_event(down, 12),
         down,
         0,
         0,
         {3, 12},
         false},
        {"button captured", InputDevice::Controller, 20, button_event(down, 1), down, 0, 0, {3, 1}, false},
    };
    for (const Case& c : cases) {
        ui = UiRecord{};
        ui.scanned_index = c.row;
        vantic::stop_scanning_input();
        if (c.scanning != InputDevice::Count) vantic::start_scanning_input(c.scanning);
        push(c.event);
        vantic::handle_events();
        EXPECT_EQ(ui.count_queued(c.queued_type), c.queued) << c.name;
        EXPECT_EQ(ui.cancels, c.cancels) << c.name;
        EXPECT_EQ(vantic::get_scanned_input(), c.captured) << c.name;
        EXPECT_EQ(vantic::all_input_disabled(), c.still_scanning) << c.name;
        if (c.queued_type == SDL_USEREVENT && c.queued == 1) {
            // The queued user event carries SDL's raw axis number, without the one that is added
            // in the binding.
            EXPECT_EQ(ui.queued.back().user.code, c.event.caxis.axis) << c.name;
        }
    }
}

TEST_F(InputTest, MouseAndOtherEvents) {
    vantic::set_mouse_sensitivity(100);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 5;
    motion.motion.yrel = -3;
    push(motion);
    push(motion);
    vantic::handle_events();
    ui.capturing = true;
    motion.motion.xrel = 100;
    // This motion of 100 is forwarded but kept out of the deltas: the sum stays 5 + 5 = 10.
    push(motion);
    vantic::handle_events();
    // Turned off before the poll and the read, so a result of 10 shows that the 100 was left out
    // when its event was handled.
    ui.capturing = false;
    EXPECT_EQ(ui.count_queued(SDL_MOUSEMOTION), 3u) << "still queued while a menu captures input";
    vantic::poll_inputs();
    float x = 0, y = 0;
    vantic::get_mouse_deltas(&x, &y);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, -6.0f);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    ui = UiRecord{};
    push(wheel);
    push(text);
    vantic::handle_events();
    EXPECT_EQ(ui.count_queued(SDL_MOUSEWHEEL), 1u);
    EXPECT_EQ(ui.count_queued(SDL_TEXTINPUT), 1u);
    vantic::start_scanning_input(InputDevice::Keyboard);
    push(wheel);
    push(text);
    push(motion);
    vantic::handle_events();
    EXPECT_EQ(ui.queued.size(), 2u) << "nothing queued during a scan";
    vantic::stop_scanning_input();
}

TEST_F(InputTest, DroppedFilesReachTheInterface) {
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    push(begin);
    for (const char* name : {"/tmp/mod one.nvm", "/tmp/\xc3\xa9t\xc3\xa9.pmz"}) {
        SDL_Event file{};
        file.type = SDL_DROPFILE;
        // Whoever receives an SDL_DROPFILE owns its string and releases it with SDL_free, so the
        // name has to come from SDL's allocator rather than be a literal.
        file.drop.file = SDL_strdup(name);
        push(file);
    }
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    push(complete);
    vantic::handle_events();
    // The recording hook overwrites its list on each call, so two entries mean that both files
    // arrived together in one call.
    ASSERT_EQ(ui.dropped.size(), 2u);
    EXPECT_EQ(ui.dropped[0], std::filesystem::path("/tmp/mod one.nvm"));
    EXPECT_EQ(ui.dropped[1].filename().string(), "\u00e9t\u00e9.pmz");
    EXPECT_TRUE(ui.queued.empty());
}

TEST_F(InputTest, ControllerMappingsFile) {
    auto file = std::filesystem::temp_directory_path() / ("qvc-mappings-" + std::to_string(getpid()) + ".txt");
    {
        // The inner scope closes the stream, so the text is on disk before the file is loaded.
        std::ofstream out(file);
        out << "# comment\n"
               "03000000aaaa0000bbbb000000000000,Quorvan Test Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,"
               "platform:Linux,\n";
    }
    EXPECT_TRUE(vantic::load_controller_mappings(file));
    SDL_JoystickGUID guid = SDL_JoystickGetGUIDFromString("03000000aaaa0000bbbb000000000000");
    char* mapping = SDL_GameControllerMappingForGUID(guid);
    ASSERT_NE(mapping, nullptr);
    EXPECT_NE(std::string(mapping).find("Quorvan Test Pad"), std::string::npos);
    SDL_free(mapping);
    std::filesystem::remove(file);
    EXPECT_FALSE(vantic::load_controller_mappings(file));
}
