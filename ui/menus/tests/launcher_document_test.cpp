// The launcher document with the fake file dialog: choosing the test cartridge stores it, the shown percentage and
// message follow the build to "Ready", and its start button loads the module and starts the game; a wrong file
// shows the check's message and changes nothing.
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/document.h"
#include "ui/menus/launcher.h"

namespace vanticui {
namespace {

// What the fake services answer with, and the log of what the launcher asked for. The launcher
// sees new state, progress or message after the counter moves, which is why the tests change them
// through step().
struct FakeBuild {
    int counter = 0;
    int state = 0;
    float progress = 0;
    std::string message = "No cartridge image";
    std::string chosen = "/carts/test_cart.z64";
    std::vector<std::string> calls;
};

class LauncherDocument : public ::testing::Test {
protected:
    void SetUp() override {
        LauncherServices s;
        s.code_change_counter = [this] { return build.counter; };
        s.code_state = [this] { return build.state; };
        s.code_progress = [this] { return build.progress; };
        s.code_message = [this] { return build.message; };
        s.refresh_state = [this] { build.calls.push_back("refresh"); };
        // The build goes straight to state 2 and counts the change, so the next frame already has
        // "Preparing" to show.
        s.start_async_build = [this] {
            build.calls.push_back("build");
            step(2, 0.0f, "Preparing");
        };
        s.load_game_module = [this](std::string&) {
            build.calls.push_back("load");
            return true;
        };
        // Answers inside the call, so a click on the select button runs the whole choice, from
        // check to build, before click() returns.
        s.open_file_dialog = [this](const std::function<void(bool, const std::filesystem::path&)>& done) {
            done(true, build.chosen);
        };
        // The text is filled in for a good file as well; the result decides, with 0 for the
        // accepted name and 2 for others.
        s.check_rom_file = [](const std::filesystem::path& p, std::string& text) {
            text = "The file is not the supported cartridge image.";
            return p.filename() == "test_cart.z64" ? 0 : 2;
        };
        s.store_rom = [this](const std::filesystem::path& p) {
            build.calls.push_back("store " + p.filename().string());
            return 0;
        };
        s.start_game = [this] { build.calls.push_back("start"); };
        s.hide_all_contexts = [this] { build.calls.push_back("hide_all"); };
        s.message_box = [this](const std::string& t) { build.calls.push_back("box: " + t); };
        services = s;
        set_launcher_services(s);
        // The listener instancer, its events and the data model are all in place before
        // load_document, since the document's buttons and bound texts depend on them.
        host.system->set_event_listener_instancer(&instancer);
        register_launcher_events(instancer);
        ASSERT_TRUE(make_launcher_bindings(*host.context));
        doc = host.context->load_document(std::string(QVC_ASSETS_DIR) + "/launcher.rml");
        ASSERT_NE(doc, nullptr);
        doc->show();
        frame();
    }
    // The context goes first, taking the document and its bindings with it, before the launcher
    // state they show is reset. The services go last; their callbacks hold this fixture and must
    // not stay behind in the global.
    void TearDown() override {
        host.context.reset();
        reset_launcher_state();
        set_launcher_services({});
    }
    // Raises the counter after the three values are set, so one step is one change for the
    // launcher to pick up.
    void step(int state, float progress, const char* message) {
        build.state = state;
        build.progress = progress;
        build.message = message;
        ++build.counter;
    }
    // The fixture's services plus the program's answer whether the game's picture is on the screen.
    LauncherServices launcher_services_with_picture(bool& picture) {
        LauncherServices s = services;
        s.game_picture_shown = [&picture] { return picture; };
        return s;
    }
    // One turn of the interface: the tick copies the program's state into the model, then the
    // update brings the document in line with it. The other way round the texts would be one frame
    // late.
    void frame() {
        launcher_ui_tick();
        host.context->update();
    }
    // A missing element gives "<missing>", so a comparison fails with a readable value instead of
    // a null access.
    std::string text_of(const char* id) {
        qrml::Element* e = doc->get_element_by_id(id);
        return e ? e->inner_text() : "<missing>";
    }
    bool shown(const char* id) {
        qrml::Element* e = doc->get_element_by_id(id);
        return e && e->is_visible();
    }

    // Declared before the host so that it is destroyed after it; the host's system keeps a pointer
    // to this instancer.
    UiEventListenerInstancer instancer;
    test::ModelHost host;
    FakeBuild build;
    LauncherServices services;
    qrml::Document* doc = nullptr;
};

TEST_F(LauncherDocument, ChoosingTheCartridgeRunsToReadyAndStarts) {
    EXPECT_FALSE(shown("launcher__status"));
    doc->get_element_by_id("launcher__select-rom-button")->click();
    // Checked before any frame runs: storing, refreshing and building follow from the click
    // itself, in that order.
    EXPECT_EQ(build.calls, (std::vector<std::string>{"store test_cart.z64", "refresh", "build"}));
    frame();
    EXPECT_TRUE(launcher_state().rom_valid);
    EXPECT_EQ(text_of("launcher__status"), "Preparing");
    // The expected text comes from the launcher's own rounding, so 0.25 must read 25%, and 0.999
    // already reads 100% although the state is still 2.
    for (float p : {0.25f, 0.5f, 0.999f}) {
        step(2, p, "Translating");
        frame();
        EXPECT_EQ(text_of("launcher__percent"), std::to_string(progress_to_percent(p)) + "%");
    }
    step(3, 1.0f, "Ready");
    frame();
    EXPECT_EQ(text_of("launcher__status"), "Ready");
    EXPECT_EQ(text_of("launcher__percent"), "100%");
    ASSERT_NE(doc->get_element_by_id("launcher__start-button"), nullptr);
    build.calls.clear();
    doc->get_element_by_id("launcher__start-button")->click();
    // These services have no game_picture_shown, so the launcher is hidden in the same click that
    // starts the game.
    EXPECT_EQ(build.calls, (std::vector<std::string>{"load", "start", "hide_all"}));
}

// With the program's word on the game's first picture, Start Game leaves the launcher up with a starting line (and
// no second start) until that picture is on the screen, then hides it.
TEST_F(LauncherDocument, StartGameSaysSoUntilTheGamesFirstPicture) {
    // The service reads this variable by reference, so setting it later is how the test lets the
    // picture appear.
    bool picture = false;
    LauncherServices s = launcher_services_with_picture(picture);
    set_launcher_services(s);
    step(3, 1.0f, "Ready");
    frame();
    EXPECT_FALSE(shown("launcher__starting"));
    doc->get_element_by_id("launcher__start-button")->click();
    // Several frames pass without a picture, to show that waiting neither starts the game again
    // nor hides the launcher.
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(build.calls, (std::vector<std::string>{"load", "start"}));
        EXPECT_TRUE(shown("launcher__starting"));
        EXPECT_EQ(text_of("launcher__starting"), "Starting the game...");
        EXPECT_FALSE(shown("launcher__start-button")) << "no second start";
    }
    picture = true;
    frame();
    EXPECT_EQ(build.calls, (std::vector<std::string>{"load", "start", "hide_all"}));
    // One more frame with the picture still shown: the call log must stay at three entries, so the
    // hide is not repeated each tick.
    frame();
    EXPECT_EQ(build.calls.size(), 3u) << "hidden once";
    EXPECT_FALSE(shown("launcher__starting"));
}

// A start the runtime gave up before any picture (its mods failed to load) brings Start Game back, and the launcher
// stays up.
TEST_F(LauncherDocument, AStartGivenUpOffersStartGameAgain) {
    bool picture = false, started = false;
    LauncherServices s = launcher_services_with_picture(picture);
    s.start_game = [this, &started] {
        build.calls.push_back("start");
        started = true;
    };
    // With this answer available the launcher can tell a start that is still waiting from one that
    // ended without a picture.
    s.game_started = [&started] { return started; };
    set_launcher_services(s);
    step(3, 1.0f, "Ready");
    frame();
    doc->get_element_by_id("launcher__start-button")->click();
    frame();
    EXPECT_TRUE(shown("launcher__starting"));
    // The picture never came and the game no longer counts as started, which is the combination
    // that has to end the waiting.
    started = false;
    frame();
    EXPECT_FALSE(shown("launcher__starting"));
    EXPECT_TRUE(shown("launcher__start-button"));
    EXPECT_EQ(build.calls, (std::vector<std::string>{"load", "start"})) << "not hidden";
}

TEST_F(LauncherDocument, AWrongFileShowsTheCheckAndChangesNothing) {
    build.chosen = "/carts/holiday_photo.jpg";
    doc->get_element_by_id("launcher__select-rom-button")->click();
    frame();
    // The message box is the sole call: the file is refused before storing, so no refresh or build
    // follows.
    EXPECT_EQ(build.calls, (std::vector<std::string>{"box: The file is not the supported cartridge image."}));
    EXPECT_FALSE(launcher_state().rom_valid);
    EXPECT_FALSE(shown("launcher__status"));
}

}  // namespace
}  // namespace vanticui
