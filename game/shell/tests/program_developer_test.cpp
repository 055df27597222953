// The developer overlay in the program built for the test cartridge, on an X server of the test's own with lavapipe
// and the validation layer, driven by xdotool: with developer mode on, F1 opens the game editor over the running
// game, its debugger lists the frame with the preset libraries' window beside it, the native-sampler tint shows in
// the picture, and F1 closes it again; F4 pauses the picture under the overlay until pressed again; F3 hides the
// game's picture until it is pressed again; with developer mode off F1 only prints why nothing opens and F3 hides
// nothing. The presets window's "Load library" and "Save library" read and write the files its dialogs name, and a
// file that is not JSON leaves the library and the program as they were.
// The screen is 1600x1200; the game window covers 0,150 to 1600,1049 and its 4:3 picture 200,150 to 1400,1049. The
// editor window opens at the library's default place, 60,210 to 370,1000 on the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_window_fixture.h"
#include "x11_windows.h"

namespace {

using program_window::Point;
using qvc::testing::read_file;
using qvc::testing::write_file;

namespace fs = std::filesystem;

const fs::path kProgram = QVC_TESTCART_PROGRAM_PATH;
const fs::path kImage = QVC_TEST_CARTRIDGE_IMAGE;

// Inside the editor window's empty lower part, and on the game's background before the editor opens.
constexpr Point kEditorBody{300, 700};
constexpr Point kDebuggerTab{272, 246};
constexpr Point kNativeSamplers{80, 384};
// Below the buttons of the "Presets" window, which the debugger's tab opens right of the editor (400,210 to
// 920,770).
constexpr Point kPresetsBody{800, 650};
// The "Load library" and "Save library" buttons below the draw-call tab's list.
constexpr Point kLoadLibrary{540, 434};
constexpr Point kSaveLibrary{640, 434};
// The "Lights" tab, the first preset's row and below the light buttons the first light's row, in the "Presets" window.
constexpr Point kLightsTab{591, 247};
constexpr Point kFirstPreset{450, 270};
constexpr Point kFirstLight{450, 457};
// The "Draw calls" tab, which turns from selected to unselected when another tab opens.
const std::string kDrawCallsTabArea = "66x14+412+240";
const std::string kFirstPresetArea = "200x16+430+262";
const std::string kFirstLightArea = "200x16+430+449";
// The picture right of the "Presets" window, and the editor's "Native samplers" checkbox with its label.
const std::string kPictureArea = "450x880+940+160";
const std::string kCheckboxArea = "120x30+60+370";
// In the game window, right of the picture, away from the editor: keys go to the window under the pointer.
constexpr Point kGameRest{1500, 600};
// On the picture's background, away from the cartridge's shapes and the overlay's windows.
constexpr Point kBackground{1350, 1000};

class ProgramDeveloper : public program_window::ProgramWindowTest {
protected:
    void move(Point p) { ASSERT_TRUE(xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)})); }
    // Clicks and keeps the pointer there until `shown` holds: the overlay sees the button go up only in its next
    // frame, and a pointer gone by then turns the click into a drag off the control. The pointer then goes back
    // beside the picture, not to the launcher's rest point, as the editor takes a click on its own frame.
    template <class Shown>
    bool click_until(Point p, Shown shown) {
        move(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(xdotool({"click", "1"}));
        const bool done = wait_until(shown);
        move(kGameRest);
        return done;
    }
    // As click_until, clicking again when a minute passes without `shown`: a loaded machine was seen to lose a click
    // on a tab of a window that had just appeared. A second click on what the first opened changes nothing.
    template <class Shown>
    bool click_until_again(Point p, Shown shown) {
        for (int attempt = 0; attempt < 3; attempt++) {
            move(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(xdotool({"click", "1"}));
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!shown() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (shown()) {
                move(kGameRest);
                return true;
            }
        }
        move(kGameRest);
        return false;
    }
    // Polls until `done` holds. The limit only ends a wait for a picture that never comes: in the address-checked
    // build the game runs a few frames a second with the editor open, and a tint took 40 s to reach the screen.
    template <class Done>
    static bool wait_until(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return true;
    }
    // What a screenshot shows: the pixels of the picture of a strongly saturated red or blue (the cartridge's
    // triangles have pure corners; its bar, a fill, is pure green and never tinted; a half-strength tint over every
    // call leaves none), and whether the picture is one of the cartridge's seam scenes. Those, its frames 200 to
    // 299, have no pure corner at all, so only the other frames tell whether the calls are tinted; they fill the
    // background with a cycling colour whose blue stands well above its green, where the seam scenes' is grey.
    struct Shot {
        long saturated = -1;
        bool seamScene = false;
    };
    Shot shoot(const std::string& name) const {
        const fs::path shot = home_.path() / (name + ".png");
        const fs::path out = home_.path() / (name + ".count");
        if (!screenshot(shot)) return {};
        const std::string background = "p{" + std::to_string(kBackground.x) + "," + std::to_string(kBackground.y) + "}";
        std::system(("convert " + shot.string() + " -format '%[fx:round(255*(" + background + ".b-" + background +
                     ".g))] ' info: >" + out.string() + " && convert " + shot.string() +
                     " -crop 1200x900+200+150 -fx '(r>0.85&&g<0.2&&b<0.2)||(b>0.85&&r<0.2&&g<0.2)'"
                     " -format '%[fx:round(mean*w*h)]' info: >>" +
                     out.string())
                        .c_str());
        std::istringstream in(read_file(out));
        long blueOverGreen = 0;
        Shot result;
        if (!(in >> blueOverGreen >> result.saturated)) return {};
        result.seamScene = std::abs(blueOverGreen) < 20;
        return result;
    }
    long saturated_pixels(const std::string& name) const { return shoot(name).saturated; }
    // The raw pixels of one area of a screenshot ("WxH+X+Y"); empty when the screenshot failed.
    std::string area(const std::string& name, const std::string& geometry) const {
        const fs::path shot = home_.path() / (name + ".png");
        const fs::path out = home_.path() / (name + ".rgb");
        if (!screenshot(shot)) return {};
        std::system(("convert " + shot.string() + " -crop " + geometry + " -depth 8 rgb:" + out.string()).c_str());
        return read_file(out);
    }
    // Pixels of the colour of a cyan light's outer range (its colour at unit length: 0, 180, 180) in an area.
    long cyan_pixels(const std::string& name, const std::string& geometry) const {
        const fs::path shot = home_.path() / (name + ".png");
        const fs::path out = home_.path() / (name + ".count");
        if (!screenshot(shot)) return -1;
        std::system(("convert " + shot.string() + " -crop " + geometry +
                     " -fx 'r<0.04&&abs(g-0.706)<0.03&&abs(b-0.706)<0.03' -format '%[fx:round(mean*w*h)]' info: >" +
                     out.string())
                        .c_str());
        std::istringstream in(read_file(out));
        long count = -1;
        in >> count;
        return count;
    }
    bool dark(Point p) const {
        const platform::testing::Rgb rgb = platform::testing::screenPixel(xvfb_.display(), p.x, p.y);
        return rgb.r < 40 && rgb.g < 40 && rgb.b < 40;
    }
    // Waits until the pixel turns dark (or light).
    bool wait_dark(Point p, bool wanted) const {
        return wait_until([&] { return dark(p) == wanted; });
    }
    // Pauses the game with F4 on a frame of the cartridge's base scene, whose camera spans the picture. While the
    // pause lands on one of the seam scenes, whose camera maps a world unit to a pixel, it resumes, lets the game run
    // on and pauses again: the address-checked build reaches those scenes only about when the test pauses.
    bool pause_on_base_scene() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < limit) {
            key("F4");
            // Two shots a second apart, longer than a frame even in the address-checked build.
            const bool still = wait_until([&] {
                const std::string before = area("still-a", kPictureArea);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return !before.empty() && area("still-b", kPictureArea) == before;
            });
            if (!still) return false;
            if (!shoot("paused").seamScene) return true;
            key("F4");
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        return false;
    }
    // Installs the cartridge and starts the game with developer mode as given; returns once its picture shows.
    std::future<platform::ChildResult> start_game(bool developerMode) {
        EXPECT_EQ(run_in_home(home_.path(), {kProgram.string(), "--install-rom", kImage.string()}, env_).exit_code, 0)
            << read_file(home_.path() / "output.txt");
        write_file(data() / "graphics.json",
                   std::string("{\"developer_mode\": ") + (developerMode ? "true" : "false") + "}\n");
        const std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "600",
                                            kProgram.string(),  "--game",          "qvc"};
        move(kGameRest);
        auto run = std::async(std::launch::async, [this, argv] { return run_in_home(home_.path(), argv, env_); });
        EXPECT_TRUE(wait_for_log("Initializing vantic heap", run)) << read_file(home_.path() / "output.txt");
        // The cartridge's background fills the picture once it draws.
        EXPECT_TRUE(wait_dark(kEditorBody, false)) << "the cartridge's picture never reached the screen";
        return run;
    }
    // Ends a game a failed assertion left running, which would otherwise hold the test until the game's own limit.
    struct StopOnReturn {
        ProgramDeveloper& test;
        std::future<platform::ChildResult>& run;
        ~StopOnReturn() {
            if (run.valid()) test.stop(run);
        }
    };
    // A stop request from outside ends the running game without asking; the run is clean.
    std::string stop(std::future<platform::ChildResult>& run) {
        const long pid = pid_of_window_named(xvfb_.display(), "Quorvan Blocks");
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            EXPECT_EQ(::kill(pid_t(pid), SIGTERM), 0);
        }
        expect_clean_end(run);
        EXPECT_EQ(read_file(home_.path() / "output.txt").find("ImGui Vulkan Backend failed"), std::string::npos);
        return read_file(log());
    }
};

TEST_F(ProgramDeveloper, F1OpensTheEditorOverTheGameAndTheDebuggerTintsTheCalls) {
    auto run = start_game(true);
    EXPECT_TRUE(wait_until([&] { return saturated_pixels("before") > 0; })) << "the picture shows no pure corner";

    key("F1");
    EXPECT_TRUE(wait_dark(kEditorBody, true)) << "the editor window never opened over the game";
    EXPECT_TRUE(click_until(kDebuggerTab, [&] { return dark(kPresetsBody); }))
        << "the preset libraries' window never opened beside the debugger";
    EXPECT_TRUE(click_until(kNativeSamplers, [&] {
        const Shot shot = shoot("tinted");
        return shot.saturated == 0 && !shot.seamScene;
    })) << "every call is tinted while the overlay shows the tints";

    // Closing with the present thread's recordings of the overlay still in flight.
    key("F1");
    EXPECT_TRUE(wait_dark(kEditorBody, false)) << "the editor window stayed";
    EXPECT_TRUE(wait_until([&] { return saturated_pixels("closed") > 0; })) << "the tints go with the overlay";
    stop(run);
}

// A draw-call library as the program writes it: members sorted, indented by four, one final newline.
constexpr const char* kDrawCallLibrary = R"({
    "presets": [
        {
            "enabled": true,
            "key": {
                "combineH": 4294967295,
                "combineL": 7,
                "geometryMode": 0,
                "otherModeH": 0,
                "otherModeL": 48,
                "tmemHashes": [
                    18446744073709551615,
                    1,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0
                ]
            },
            "mask": {
                "attributes": 384,
                "geometryMode": 0,
                "otherModeH": 0,
                "otherModeL": 48
            },
            "materialPresetName": "shiny",
            "name": "quad"
        }
    ]
}
)";

TEST_F(ProgramDeveloper, PresetLibrariesLoadAndSaveThroughTheDialogs) {
    // Each file dialog answers with the next queued path and notes its arguments, one dialog a line.
    const fs::path queue = home_.path() / "dialog_queue.txt", shown = home_.path() / "dialogs.txt";
    write_file(home_.path() / "bin" / "zenity", "#!/bin/sh\n[ \"$1\" = --file-selection ] || exit 0\necho \"$*\" >> '" +
                                                    shown.string() + "'\nhead -n 1 '" + queue.string() +
                                                    "'\nsed -i 1d '" + queue.string() + "'\n");
    const fs::path library = home_.path() / "calls.json", broken = home_.path() / "broken.json",
                   saved = home_.path() / "saved.json";
    write_file(library, kDrawCallLibrary);
    write_file(broken, "{\"presets\": [{\"name\": ");
    write_file(queue, library.string() + "\n" + broken.string() + "\n" + saved.string() + "\n");
    const auto dialogs = [&] {
        std::istringstream lines(read_file(shown));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        return out;
    };

    auto run = start_game(true);
    const StopOnReturn stopOnReturn{*this, run};
    key("F1");
    ASSERT_TRUE(wait_dark(kEditorBody, true)) << "the editor window never opened over the game";
    ASSERT_TRUE(click_until(kDebuggerTab, [&] { return dark(kPresetsBody); }))
        << "the preset libraries' window never opened beside the debugger";
    ASSERT_TRUE(click_until(kLoadLibrary, [&] { return dialogs().size() == 1; })) << "no dialog for the library";
    ASSERT_TRUE(click_until(kLoadLibrary, [&] { return dialogs().size() == 2; })) << "no dialog for the broken file";
    ASSERT_TRUE(click_until(kSaveLibrary, [&] { return fs::exists(saved); })) << "the library was never saved";
    // The saved file is put in place whole: what the first file held, as it was written.
    EXPECT_EQ(read_file(saved), kDrawCallLibrary);
    const std::vector<std::string> args = dialogs();
    ASSERT_EQ(args.size(), 3u);
    for (const std::string& line : args) EXPECT_NE(line.find("--file-filter=JSON | *.json"), std::string::npos) << line;
    EXPECT_EQ(args[0].find("--save"), std::string::npos);
    EXPECT_NE(args[2].find("--save"), std::string::npos);
    const std::string log = stop(run);
    EXPECT_NE(log.find(broken.string()), std::string::npos) << "the broken file is named in the log";
}

constexpr const char* kLightLibrary = R"({"presets": [{"name": "room", "enabled": true, "lights": [{"name": "lamp",
    "enabled": true, "description": {"position": [0, 0, 0], "diffuseColor": [0, 1, 1], "attenuationRadius": 1.2,
    "pointRadius": 0.9, "shadowOffset": 0.6}}]}]}
)";

// The light editor's 3D view over the paused game: a light library loaded in the Lights tab, its preset opened and
// its light selected; the light's ranges are then drawn in the light's colour over the picture: the cartridge's
// scene is orthographic with identity transforms, so the outer range is a circle about the picture's middle whose
// radius is 0.6 of the picture's height, and its right part passes through the area beside the "Presets" window.
TEST_F(ProgramDeveloper, ASelectedLightsRangesAreDrawnOverThePicture) {
    const fs::path queue = home_.path() / "dialog_queue.txt", library = home_.path() / "lights.json";
    write_file(home_.path() / "bin" / "zenity", "#!/bin/sh\n[ \"$1\" = --file-selection ] || exit 0\nhead -n 1 '" +
                                                    queue.string() + "'\nsed -i 1d '" + queue.string() + "'\n");
    write_file(library, kLightLibrary);
    write_file(queue, library.string() + "\n");

    auto run = start_game(true);
    const StopOnReturn stopOnReturn{*this, run};
    key("F1");
    ASSERT_TRUE(wait_dark(kEditorBody, true)) << "the editor window never opened over the game";
    ASSERT_TRUE(click_until(kDebuggerTab, [&] { return dark(kPresetsBody); }))
        << "the preset libraries' window never opened beside the debugger";
    // Paused first: the editor's windows let the picture show through, so while the game runs every area below
    // changes with it, and a click that was lost would pass for one that worked.
    ASSERT_TRUE(pause_on_base_scene()) << "the picture never stood still on the cartridge's base scene";
    const std::string drawCallsTab = area("draw-calls-tab", kDrawCallsTabArea);
    ASSERT_TRUE(click_until_again(kLightsTab, [&] { return area("lights-tab", kDrawCallsTabArea) != drawCallsTab; }))
        << "the Lights tab never opened";
    const std::string noPreset = area("no-preset", kFirstPresetArea);
    ASSERT_TRUE(click_until(kLoadLibrary, [&] { return area("preset", kFirstPresetArea) != noPreset; }))
        << "the light library's preset never showed";
    const std::string noLight = area("no-light", kFirstLightArea);
    ASSERT_TRUE(click_until_again(kFirstPreset, [&] { return area("light", kFirstLightArea) != noLight; }))
        << "the preset's light never showed";
    const long unselected = cyan_pixels("unselected", kPictureArea);
    EXPECT_TRUE(
        click_until_again(kFirstLight, [&] { return cyan_pixels("selected", kPictureArea) > unselected + 300; }))
        << "the selected light's ranges never showed over the picture (" << unselected << " before)";
    stop(run);
}

// Paused, screen updates draw the last frame again: the picture stands still while the overlay over it still takes
// clicks and the debugger's tint shows on the frozen frame; resumed, the game's picture moves again.
TEST_F(ProgramDeveloper, F4PausesThePictureUnderAWorkingOverlayUntilPressedAgain) {
    auto run = start_game(true);
    key("F1");
    EXPECT_TRUE(wait_dark(kEditorBody, true)) << "the editor window never opened over the game";
    EXPECT_TRUE(click_until(kDebuggerTab, [&] { return dark(kPresetsBody); }))
        << "the preset libraries' window never opened beside the debugger";

    key("F4");
    std::string frozen;
    // Still across three shots a second apart: on a loaded machine two shots in a row can show one slow frame.
    EXPECT_TRUE(wait_until([&] {
        const std::string first = area("paused-a", kPictureArea);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string second = area("paused-b", kPictureArea);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        frozen = area("paused-c", kPictureArea);
        return !first.empty() && first == second && second == frozen;
    })) << "the picture never stood still";
    // Longer than several game frames even in the address-checked build.
    for (int k = 0; k < 6; k++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(area("paused-" + std::to_string(k), kPictureArea), frozen) << "the paused picture moved";
    }
    // The cartridge's seam scenes have no textured call in that area for the tint to show on.
    const bool tintable = !shoot("frozen").seamScene;
    const std::string unticked = area("checkbox-off", kCheckboxArea);
    EXPECT_TRUE(click_until(kNativeSamplers, [&] { return area("checkbox-on", kCheckboxArea) != unticked; }))
        << "the overlay stopped answering while paused";
    if (tintable) {
        EXPECT_TRUE(wait_until([&] { return area("tinted", kPictureArea) != frozen; }))
            << "the frame drawn again never took the debugger's tint";
    }

    key("F4");
    EXPECT_TRUE(wait_until([&] {
        const std::string before = area("resumed-a", kPictureArea);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::string after = area("resumed-b", kPictureArea);
        return !before.empty() && before != after;
    })) << "the picture stayed paused";
    stop(run);
}

TEST_F(ProgramDeveloper, F3HidesTheGamePictureUntilPressedAgain) {
    auto run = start_game(true);
    key("F3");
    EXPECT_TRUE(wait_dark(kEditorBody, true)) << "the game's picture stayed";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(dark(kEditorBody)) << "the game's picture came back by itself";
    EXPECT_EQ(saturated_pixels("hidden"), 0) << "nothing of the game's picture shows";

    key("F3");
    EXPECT_TRUE(wait_dark(kEditorBody, false)) << "the game's picture never came back";
    EXPECT_TRUE(wait_until([&] { return saturated_pixels("shown") > 0; }));
    stop(run);
}

TEST_F(ProgramDeveloper, WithoutDeveloperModeF1OnlySaysWhyNothingOpens) {
    const std::string line = "Inspector is not available: developer mode is not enabled in the configuration.\n";
    auto run = start_game(false);
    key("F3");
    key("F1");
    EXPECT_TRUE(wait_for_log(line, run));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(dark(kEditorBody)) << "no window opens over the game, and the game's picture stays";
    EXPECT_TRUE(wait_until([&] { return saturated_pixels("untinted") > 0; })) << "the calls are drawn untinted";
    const std::string log = stop(run);
    EXPECT_EQ(log.find(line), log.rfind(line)) << "one line for one key press";
}

}  // namespace
