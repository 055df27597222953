/*
 * Drives the launcher's functions against a fake program that logs each request and imitates the
 * build's state changes, then compares the log, the launcher's state and the dirty model
 * variables. Requests go out through a global set of services, and the build's values come back
 * when a tick sees a new change counter. Both the services and the launcher state are global, so
 * the fixture resets them before and after each test. The order of the logged calls matters, since
 * the tests compare whole lists.
 */
#include "ui/menus/launcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_fixture.h"

namespace vanticui {
namespace {

// A build and a dialog that record what the launcher asks of them. refresh/start follow the build's own rules:
// refresh re-derives 0, 1 or 3 unless a build runs; a start only leaves 1 or 4 for 2.
struct FakeProgram {
    int counter = 0;
    int state = 0;
    float progress = 0;
    std::string message;
    bool image_stored = false;
    bool module_current = false;
    bool load_ok = true;
    bool dialog_ok = true;
    int check_status = 0;
    int store_result = 0;
    std::vector<std::string> calls;

    // The callbacks hold this object's address, so it must stay alive while they are installed.
    // Assigning a new FakeProgram into the same object resets the values they read.
    LauncherServices services() {
        LauncherServices s;
        s.code_change_counter = [this] { return counter; };
        s.code_state = [this] { return state; };
        s.code_progress = [this] { return progress; };
        s.code_message = [this] { return message; };
        s.refresh_state = [this] {
            calls.push_back("refresh");
            // A running build keeps state 2. Otherwise the state follows from the two flags: no
            // image gives 0, an image with a current module gives 3, and an image without one
            // gives 1.
            if (state != 2) {
                state = !image_stored ? 0 : module_current ? 3 : 1;
            }
        };
        s.start_async_build = [this] {
            // Logged before the state is looked at, so the list shows the request even when it
            // changes nothing, as in states 0, 2 and 3.
            calls.push_back("build");
            if (state == 1 || state == 4) {
                state = 2;
            }
        };
        s.load_game_module = [this](std::string& error) {
            calls.push_back("load");
            error = load_ok ? "" : "missing symbol";
            return load_ok;
        };
        s.open_file_dialog = [this](const std::function<void(bool, const std::filesystem::path&)>& done) {
            done(dialog_ok, "/roms/game.z64");
        };
        s.check_rom_file = [this](const std::filesystem::path&, std::string& text) {
            text = "This is not the right cartridge image.";
            return check_status;
        };
        s.store_rom = [this](const std::filesystem::path&) {
            calls.push_back("store");
            // A failed store leaves an image from earlier in place; it does not clear the flag.
            image_stored = store_result == 0 || image_stored;
            return store_result;
        };
        s.start_game = [this] { calls.push_back("start"); };
        s.hide_all_contexts = [this] { calls.push_back("hide_all"); };
        s.open_config_on_tab = [this](int tab) { calls.push_back("tab" + std::to_string(tab)); };
        s.message_box = [this](const std::string& text) { calls.push_back("box:" + text); };
        s.quit = [this] { calls.push_back("quit"); };
        s.version_text = [] { return std::string("1.2.3"); };
        return s;
    }
};

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_launcher_state();
        set_launcher_services(program.services());
    }
    // The launcher state, with its model handle, is reset while the host still exists, and the
    // services are emptied before the program they point to is destroyed.
    void TearDown() override {
        reset_launcher_state();
        set_launcher_services({});
    }
    // Reads through the handle in the launcher's state, so make_launcher_bindings has to come
    // first in a test that uses it.
    bool dirty(const char* name) { return launcher_state().model.is_variable_dirty(name); }

    FakeProgram program;
    test::ModelHost host;
};

TEST_F(LauncherTest, FirstTickAfterTheModelCopiesEvenWithoutAChange) {
    program.state = 1;
    program.progress = 0.25f;
    program.message = "Waiting";
    launcher_ui_tick();
    // Recording the counter here would make the first tick after the model exists look unchanged,
    // and the values would not reach the screen.
    EXPECT_EQ(launcher_state().code_seen, -1) << "no model yet, so the counter is not recorded";
    program.counter = 7;
    ASSERT_TRUE(make_launcher_bindings(*host.context));
    EXPECT_EQ(launcher_state().version, "1.2.3");
    launcher_ui_tick();
    EXPECT_EQ(launcher_state().code_seen, 7);
    EXPECT_EQ(launcher_state().code_state, 1);
    EXPECT_EQ(launcher_state().code_percent, 25);
    EXPECT_EQ(launcher_state().code_message, "Waiting");
    for (const char* name : {"qvc_code_state", "qvc_code_percent", "qvc_code_message"}) {
        EXPECT_TRUE(dirty(name)) << name;
    }
    // The tick marks just the three build variables; the cartridge flag changes on other paths.
    EXPECT_FALSE(dirty("qvc_rom_valid"));
    EXPECT_FALSE(make_launcher_bindings(*host.context)) << "one model of a name";
}

// The first tick records counter 0 with an empty message. The second finds 0 again and skips the
// copy, so whoever changes a value must also raise the counter.
TEST_F(LauncherTest, UnchangedCounterCopiesNothing) {
    ASSERT_TRUE(make_launcher_bindings(*host.context));
    launcher_ui_tick();
    program.message = "changed but not counted";
    launcher_ui_tick();
    EXPECT_EQ(launcher_state().code_message, "");
}

TEST(LauncherPercent, RoundsHalfUp) {
    struct Case {
        float progress;
        int percent;
    };
    // 0.125 is 12.5 percent and becomes 13, 0.004 is 0.4 and becomes 0, and 0.005 is 0.5 and
    // becomes 1. At the top, 0.994 stays at 99 while 0.995 reaches 100 before the work is
    // complete.
    for (Case c : {Case{0.f, 0}, Case{0.5f, 50}, Case{1.f, 100}, Case{0.125f, 13}, Case{0.004f, 0}, Case{0.005f, 1},
                   Case{0.994f, 99}, Case{0.995f, 100}}) {
        EXPECT_EQ(progress_to_percent(c.progress), c.percent) << c.progress;
    }
}

// The launcher's action table over the build's five states.
TEST_F(LauncherTest, ActionsInEachState) {
    // Each row gives a state with its image flag, then the state expected after a start, whether
    // the game starts, and the state expected after a retry.
    struct Case {
        int state;
        bool image_stored;
        int start_result_state;
        bool game_started;
        int retry_result_state;
    };
    // A start works in state 3 alone and leaves every state as it was. A retry moves 1 and 4 to 2;
    // state 0 has no image to build from, 2 is already building and 3 has nothing left to do.
    const Case cases[] = {
        {0, false, 0, false, 0}, {1, true, 1, false, 2}, {2, true, 2, false, 2},
        {3, true, 3, true, 3},   {4, true, 4, false, 2},
    };
    for (const Case& c : cases) {
        for (bool retry : {false, true}) {
            // Start and retry each get a new program, so the calls and state of one do not reach
            // the other.
            program = FakeProgram{};
            set_launcher_services(program.services());
            program.state = c.state;
            program.image_stored = c.image_stored;
            // Keeps the flags in agreement with the state; without it a refresh in state 3 would
            // fall back to 1 and the retry would build again.
            program.module_current = c.state == 3;
            if (retry) {
                launcher_retry_prepare();
                EXPECT_EQ(program.state, c.retry_result_state) << "retry in state " << c.state;
            } else {
                launcher_start_game();
                EXPECT_EQ(program.state, c.start_result_state);
                // Hiding the contexts is the last step of a start, so finding it at the end of the
                // log stands for the whole sequence, which is then compared in full.
                bool started = !program.calls.empty() && program.calls.back() == "hide_all";
                EXPECT_EQ(started, c.game_started) << "start in state " << c.state;
                if (c.game_started) {
                    EXPECT_EQ(program.calls, (std::vector<std::string>{"load", "start", "hide_all"}));
                } else {
                    EXPECT_TRUE(program.calls.empty()) << "no message either";
                }
            }
        }
    }
}

TEST_F(LauncherTest, FailedLoadShowsTheErrorAndStays) {
    program.state = 3;
    program.load_ok = false;
    launcher_start_game();
    // Neither "start" nor "hide_all" follows a failed load, so the player still has the launcher
    // behind the message.
    EXPECT_EQ(program.calls, (std::vector<std::string>{"load", "box:The game could not be started: missing symbol"}));
}

TEST_F(LauncherTest, CartridgeSelection) {
    struct Case {
        const char* name;
        bool dialog_ok;
        int check_status;
        int store_result;
        int state_before;
        bool rom_valid_after;
        std::vector<std::string> calls;
    };
    const std::string not_writable =
        "box:The ROM was verified, but it could not be saved to the app data folder. Please check that the folder "
        "is writable and try again.";
    // The rows follow the steps of a selection, each stopping one step later: dialog, check,
    // store, build. Store result 1 and 2 have messages of their own, and in both cases the
    // cartridge flag stays false. In the "stored" row the store sets the image flag, the refresh
    // turns 0 into 1 and the build turns 1 into 2.
    const Case cases[] = {
        {"cancelled", false, 0, 0, 0, false, {}},
        {"wrong file", true, 3, 0, 0, false, {"box:This is not the right cartridge image."}},
        {"stored", true, 0, 0, 0, true, {"store", "refresh", "build"}},
        {"unreadable", true, 0, 1, 0, false, {"store", "box:Failed to open ROM file."}},
        {"not writable", true, 0, 2, 0, false, {"store", not_writable}},
        {"stored while building", true, 0, 0, 2, true, {"store", "refresh", "build"}},
    };
    for (const Case& c : cases) {
        // The cartridge flag lives in the launcher's global state, so a successful row would
        // otherwise leave it true for the next.
        reset_launcher_state();
        program = FakeProgram{};
        program.dialog_ok = c.dialog_ok;
        program.check_status = c.check_status;
        program.store_result = c.store_result;
        program.state = c.state_before;
        set_launcher_services(program.services());
        launcher_select_rom();
        EXPECT_EQ(launcher_state().rom_valid, c.rom_valid_after) << c.name;
        EXPECT_EQ(program.calls, c.calls) << c.name;
        // The build is requested here too, but the fake ignores it in state 2, so selecting a
        // cartridge does not restart the work.
        if (c.state_before == 2) {
            EXPECT_EQ(program.state, 2) << "the running build continues";
        }
    }
}

// This entry point takes the cartridge as already chosen: the flag is set without a dialog, check
// or store, although the fake holds no image. Refresh and build are still requested.
TEST_F(LauncherTest, RomSelectedEventChecksNothing) {
    ASSERT_TRUE(make_launcher_bindings(*host.context));
    launcher_rom_selected();
    EXPECT_TRUE(launcher_state().rom_valid);
    EXPECT_TRUE(dirty("qvc_rom_valid"));
    EXPECT_EQ(program.calls, (std::vector<std::string>{"refresh", "build"}));
}

TEST_F(LauncherTest, TabsAndExit) {
    launcher_open_tab(1);
    launcher_open_tab(0);
    launcher_open_tab(4);
    launcher_exit();
    EXPECT_EQ(program.calls, (std::vector<std::string>{"tab1", "tab0", "tab4", "quit"}));
}

// The true argument arrives as the cartridge flag. With an image stored and state 1, a refresh
// keeps 1 and the build request moves it to 2, without a click from the player.
TEST_F(LauncherTest, StartUpWithAStaleModuleStartsTheBuild) {
    program.image_stored = true;
    program.state = 1;
    launcher_start(true);
    EXPECT_TRUE(launcher_state().rom_valid);
    EXPECT_EQ(program.state, 2);
}

}  // namespace
}  // namespace vanticui
