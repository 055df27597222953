// The player's way through the program built for the test cartridge, on an X server of the test's own with lavapipe
// and the validation layer, driven by xdotool clicks and keys: the launcher, choosing the cartridge image (a stand-in
// zenity answers the file dialog), every settings tab, two settings changed and found in their files, and the game
// started from the launcher until its first picture is on the screen.
// Screens are compared whole with goldens (ImageMagick's compare, per-channel fuzz 3 %, at most 0.2 % of the pixels
// off); on a mismatch "<name>.actual.png" and "<name>.diff.png" stay in the test's working directory.
// Regenerate (then look at every picture): QVC_UPDATE_GOLDENS=1 ctest -R ProgramMenus
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/testing/xvfb_display.h"
#include "program_support.h"
#include "x11_windows.h"

namespace {

using platform::testing::Xvfb;
using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

namespace fs = std::filesystem;

const fs::path kProgram = QVC_TESTCART_PROGRAM_PATH;
const fs::path kImage = QVC_TEST_CARTRIDGE_IMAGE;
constexpr int kFuzzPercent = 3;
constexpr long kMaxBadPixels = 1600 * 1200 / 500;

// Points on the 1600x1200 screen, where the program's window covers 0,150 to 1600,1049. The rest point lies inside
// the window (keys go to the window under the pointer) over none of the screens' controls or rows.
struct Point {
    int x, y;
};
constexpr Point kRest{950, 990};
constexpr Point kSelectImage{800, 520};
constexpr Point kStartGame{800, 529};
constexpr Point kSettings{800, 632};
constexpr Point kDebugCheckbox{295, 252};
constexpr Point kQuit{712, 651};
constexpr Point kQuitGame{1149, 991};
struct Tab {
    const char* name;
    Point at;
};
// The settings open on the general tab; these are the others.
constexpr Tab kTabs[] = {{"controls", {186, 191}},
                         {"graphics", {301, 191}},
                         {"sound", {407, 191}},
                         {"mods", {500, 191}},
                         {"debug", {593, 191}}};

class ProgramMenus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start("1600x1200x24")) << "Xvfb could not be started";
        // The file dialog answers with the test cartridge; any other box is recorded.
        const fs::path bin = home_.path() / "bin";
        fs::create_directories(bin);
        const std::string boxes = (home_.path() / "boxes.txt").string();
        write_file(bin / "zenity", "#!/bin/sh\nif [ \"$1\" = --file-selection ]; then echo '" + kImage.string() +
                                       "'; exit 0; fi\nfor a in \"$@\"; do echo \"$a\"; done >> '" + boxes +
                                       "'\necho '--- end of box' >> '" + boxes + "'\n");
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env_ = {"DISPLAY=" + xvfb_.display(),
                "SDL_VIDEODRIVER=x11",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.json",
                "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                "VK_LOADER_DEBUG=layer"};
    }

    fs::path data() const { return data_folder(home_); }
    fs::path log() const { return data() / "logs" / "latest.log"; }

    bool xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/env", "DISPLAY=" + xvfb_.display(), "/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return platform::run_child(argv, home_.path() / "xdotool.txt").exit_code == 0;
    }
    void click(Point p) {
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(xdotool({"click", "1"}));
        // The pointer stays until the program has surely taken the click where it was.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        rest();
    }
    void rest() { ASSERT_TRUE(xdotool({"mousemove", std::to_string(kRest.x), std::to_string(kRest.y)})); }
    void key(const std::string& name) {
        ASSERT_TRUE(xdotool({"key", name}));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }

    bool screenshot(const fs::path& out) const {
        return std::system(("xwd -root -silent -display " + xvfb_.display() + " | convert xwd:- png:" + out.string())
                               .c_str()) == 0;
    }

    static long count_in(const fs::path& file) {
        std::ifstream in(file);
        double value = -1;
        return (in >> value) ? long(value) : -1;
    }

    // Waits for the screen to match the golden `name`; the limit only ends a wait for a screen that never comes.
    void expect_screen(const std::string& name, int seconds = 60) {
        const fs::path golden = fs::path(QVC_GOLDEN_DIR) / (name + ".png");
        const fs::path actual = fs::current_path() / (name + ".actual.png");
        const fs::path diff = fs::current_path() / (name + ".diff.png");
        const fs::path count = fs::current_path() / (name + ".count");
        if (std::getenv("QVC_UPDATE_GOLDENS") != nullptr) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            fs::create_directories(golden.parent_path());
            EXPECT_TRUE(screenshot(golden)) << name;
            return;
        }
        long bad = -1;
        for (int i = 0; i < seconds * 4; i++) {
            if (screenshot(actual)) {
                std::system(("compare -fuzz " + std::to_string(kFuzzPercent) + "% -metric AE " + golden.string() + " " +
                             actual.string() + " " + diff.string() + " 2>" + count.string())
                                .c_str());
                bad = count_in(count);
                if (bad >= 0 && bad <= kMaxBadPixels) {
                    fs::remove(actual);
                    fs::remove(diff);
                    fs::remove(count);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ADD_FAILURE() << name << ": " << bad << " pixels differ (limit " << kMaxBadPixels << "), see " << actual
                      << " and " << diff;
    }

    // Pixels of the test cartridge's bar (pure green before A is pressed), which no menu draws.
    long cartridge_bar_pixels() const {
        const fs::path shot = home_.path() / "game.png";
        const fs::path count = home_.path() / "game.count";
        if (!screenshot(shot)) return -1;
        std::system(("convert " + shot.string() +
                     " -fill black +opaque '#00FF00' -fill white -opaque '#00FF00' -format '%[fx:round(mean*w*h)]' "
                     "info: >" +
                     count.string())
                        .c_str());
        return count_in(count);
    }

    // A value of a settings file, read by python3's json module.
    std::string json_value(const std::string& file, const std::string& key) const {
        const fs::path out = home_.path() / "json.txt";
        fs::remove(out);
        platform::run_child(
            {"/usr/bin/python3", "-c", "import json,sys; print(json.dumps(json.load(open(sys.argv[1]))[sys.argv[2]]))",
             (data() / file).string(), key},
            out);
        std::string text = read_file(out);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    // Waits for the launcher's opaque backdrop, rgba(8, 7, 13, 1), to fill the window; the bare X screen above it
    // stays black. The limit only ends a wait for a window that never comes.
    void wait_for_launcher() {
        platform::testing::Rgb backdrop;
        for (int i = 0; i < 600 && !(backdrop.r == 8 && backdrop.g == 7 && backdrop.b == 13); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            backdrop = platform::testing::screenPixel(xvfb_.display(), 300, 300);
        }
        EXPECT_EQ((std::vector<int>{backdrop.r, backdrop.g, backdrop.b}), (std::vector<int>{8, 7, 13}));
    }

    bool wait_for_log(const std::string& line, std::future<platform::ChildResult>& run) const {
        for (int i = 0; i < 3000; i++) {
            if (read_file(log()).find(line) != std::string::npos) return true;
            if (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return false;
        }
        return false;
    }

    Xvfb xvfb_;
    TestFolder home_;
    std::vector<std::string> env_;
};

TEST_F(ProgramMenus, LauncherSettingsTabsAndTheGameStartedFromTheLauncher) {
    const std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "600", kProgram.string()};
    // The X server starts with the pointer mid-screen, over a launcher button.
    rest();
    auto run = std::async(std::launch::async, [&] { return run_in_home(home_.path(), argv, env_); });
    ASSERT_TRUE(wait_for_log("[renderer] graphics API: Vulkan", run)) << read_file(home_.path() / "output.txt");
    rest();
    wait_for_launcher();
    const platform::testing::Rgb outside = platform::testing::screenPixel(xvfb_.display(), 10, 10);
    EXPECT_EQ((std::vector<int>{outside.r, outside.g, outside.b}), (std::vector<int>{0, 0, 0}));
    expect_screen("menus_launcher_empty");

    // The chosen image is checked, stored and prepared; the launcher then offers the start.
    click(kSelectImage);
    // The preparation's stamp is written last; the limit only ends a wait for a preparation that never ends.
    for (int i = 0; i < 4000 && !fs::exists(data() / "gamecode-cache" / "stamp.txt"); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(fs::exists(data() / "gamecode-cache" / "stamp.txt")) << "the game was never prepared";
    expect_screen("menus_launcher_ready", 400);
    EXPECT_TRUE(fs::exists(data() / "qvc.n64.us.z64"));

    click(kSettings);
    expect_screen("menus_settings_general");
    for (const Tab& tab : kTabs) {
        click(tab.at);
        expect_screen(std::string("menus_settings_") + tab.name);
    }

    // The debug switch by a click; the main volume by keys: the tab's focus, Down to the slider, Left three times.
    click(kDebugCheckbox);
    click(kTabs[2].at);
    key("Down");
    for (int i = 0; i < 3; i++) key("Left");
    expect_screen("menus_settings_sound_changed");
    key("Escape");
    expect_screen("menus_launcher_ready");
    EXPECT_EQ(json_value("general.json", "debug_mode"), "true");
    EXPECT_EQ(json_value("sound.json", "main_volume"), "97");

    click(kStartGame);
    EXPECT_TRUE(wait_for_log("Initializing vantic heap", run)) << read_file(log());
    long bar = -1;
    for (int i = 0; i < 400 && bar < 1000; i++) {
        bar = cartridge_bar_pixels();
        if (bar < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GE(bar, 1000) << "the cartridge's picture never reached the screen";

    // With the game running, closing the window asks first; Quit ends the program normally.
    EXPECT_EQ(close_windows_named(xvfb_.display(), "Quorvan Blocks"), 1);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    click(kQuit);
    const platform::ChildResult result = run.get();
    const std::string output = read_file(home_.path() / "output.txt");
    EXPECT_EQ(result.exit_code, 0) << output;
    EXPECT_NE(read_file(log()).find("\n[note] normal exit\n"), std::string::npos) << read_file(log());
    EXPECT_NE(output.find("Inserted device layer \"VK_LAYER_KHRONOS_validation\""), std::string::npos) << output;
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(home_.path() / "boxes.txt")) << read_file(home_.path() / "boxes.txt");
    EXPECT_TRUE(crash_files(data() / "logs").empty());
}

// Keys on a fresh launcher, as a new player meets it: the first Down shows focus on the first button rather than
// vanishing; Return opens what is focused; the quit question from the launcher's settings names the program, not a
// game; Escape cancels the question, which gives focus back to "Quit Game", then leaves the settings, and the
// launcher shows focus back on "Settings".
TEST_F(ProgramMenus, KeysFromAFreshLauncher) {
    const std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "300", kProgram.string()};
    rest();
    auto run = std::async(std::launch::async, [&] { return run_in_home(home_.path(), argv, env_); });
    ASSERT_TRUE(wait_for_log("[renderer] graphics API: Vulkan", run)) << read_file(home_.path() / "output.txt");
    rest();
    wait_for_launcher();
    expect_screen("menus_launcher_empty");

    key("Down");
    expect_screen("menus_keys_first_down");
    key("Down");
    key("Return");
    // The pointer comes first and is seen over "Quit Game" before the click: the switch from keys to the pointer,
    // which takes key focus away, is then over before the prompt puts focus on "Cancel".
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(kQuitGame.x), std::to_string(kQuitGame.y)}));
    expect_screen("menus_keys_pointer_on_quit");
    click(kQuitGame);
    expect_screen("menus_keys_quit_prompt");
    key("Escape");
    expect_screen("menus_keys_quit_cancelled");
    key("Escape");
    expect_screen("menus_keys_back_to_launcher");

    EXPECT_EQ(close_windows_named(xvfb_.display(), "Quorvan Blocks"), 1);
    const platform::ChildResult result = run.get();
    const std::string output = read_file(home_.path() / "output.txt");
    EXPECT_EQ(result.exit_code, 0) << output;
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(home_.path() / "boxes.txt")) << read_file(home_.path() / "boxes.txt");
}

}  // namespace
