// The player's way through the program built for the test cartridge, on an X server of the test's own with lavapipe
// and the validation layer, driven by xdotool clicks and keys: the launcher, choosing the cartridge image (a stand-in
// zenity answers the file dialog), every settings tab, two settings changed and found in their files, the game
// started from the launcher until its first picture is on the screen, a built-in post-processing preset chosen by
// keys, saved, drawn and restored at the next start, each built-in chosen in turn over the running game, and the
// presets' notices opened from the graphics tab.
// Regenerate the goldens (then look at every picture): QVC_UPDATE_GOLDENS=1 ctest -R ProgramMenus
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>

#include "program_window_fixture.h"
#include "x11_windows.h"

namespace {

using program_window::Point;
using qvc::testing::read_file;

namespace fs = std::filesystem;

const fs::path kProgram = QVC_TESTCART_PROGRAM_PATH;
const fs::path kImage = QVC_TEST_CARTRIDGE_IMAGE;

// Points on the 1600x1200 screen, over the launcher's and the settings' controls.
constexpr Point kSelectImage{800, 520};
constexpr Point kStartGame{800, 529};
constexpr Point kSettings{800, 632};
constexpr Point kDebugCheckbox{295, 252};
constexpr Point kQuit{712, 651};
constexpr Point kQuitGame{1149, 991};
// The cartridge's bar covers its rows 200 to 219 and 40 of its columns, from column 3 * frame modulo 280; shown 3.75
// times as large from screen point 200,150, its top and bottom edges lie on screen rows 900 and 975 in every frame.
// Only its green and blue are the same in every frame (the background's red cycles). A band of 140 rows across the
// whole bar, taken whenever the bar starts at one of kBandBarColumns, is therefore the same picture in every run for
// each of those columns: they put the bar's ends half-way across a screen pixel and 15 pixels apart on the screen, a
// whole number of the presets' masks (3 columns), and keep the bar near the picture's middle. Most presets draw the
// same band at all four; those that do not have a golden for each column (see BuiltinPreset).
constexpr int kBandTop = 870, kBandRows = 140, kBandMargin = 20, kBarRowsTop = 920, kBarRowsCount = 40;
constexpr int kBandBarColumns[] = {134, 138, 142, 146};
// Of the band's 190x140 pixels at most 60 may be off the golden by more than the fuzz (3 %); the presets that keep
// the bar's edges sharp differ from each other in 150 to 600 of them, at the bar's ends.
constexpr long kMaxBadBandPixels = 60;
struct Tab {
    const char* name;
    Point at;
};
// From the graphics tab: the ten presets, the resolution, frame rate, window mode and border rows, the two shader
// scopes, then the seven post-processing presets ("None" and the six built in).
constexpr int kDownsToLastShaderPreset = 10 + 4 + 2 + 7;
// From the last post-processing preset: "Rescan", the eight rows from frame interpolation to the graphics API, then
// the notices button.
constexpr int kDownsFromLastShaderPresetToNotices = 10;
// Key presses from the graphics tab's own focus to the shader presets' choices: the ten presets, the resolution, frame
// rate, window mode and border rows (one stop each), the two shader scopes, "None" and the built-ins in their order.
constexpr int kDownsToNone = 17;
// The notices' text under the button once scrolled into view; at most 0.2 % of its pixels may be off the golden.
const std::string kNoticesText = "900x190+30+760";
constexpr long kMaxBadNoticePixels = 900 * 190 / 500;
// Row B's first binding (Left Shift: a letter beside a key cap), compared alone so that a letter drawn in another
// face than the cap's shows (the whole screen's tolerance would hide it); at most 0.2 % of its pixels may be off.
const std::string kShiftBinding = "110x44+278+352";
constexpr long kMaxBadBindingPixels = 110 * 44 / 500;
// Over the settings' rows, right of every control.
constexpr Point kOverThePanel{1500, 600};
// The settings open on the general tab; these are the others.
constexpr Tab kTabs[] = {{"controls", {186, 191}},
                         {"graphics", {301, 191}},
                         {"sound", {407, 191}},
                         {"mods", {500, 191}},
                         {"debug", {593, 191}}};

class ProgramMenus : public program_window::ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        answer_file_dialogs({kImage});
    }

    // A capture of one region of the screen ("WxH+X+Y"), for expect_capture.
    std::function<bool(const fs::path&)> region(const std::string& geometry) {
        return [this, geometry](const fs::path& out) {
            const fs::path shot = home_.path() / "region.png";
            return screenshot(shot) &&
                   std::system(
                       ("convert " + shot.string() + " -crop " + geometry + " +repage " + out.string()).c_str()) == 0;
        };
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

    // Near-black pixels of the screen (under 1 % grey), or -1 when it could not be read. The launcher's own background
    // is dark but not black; only the bands beside its 16:9 picture are.
    long black_pixels() const {
        const fs::path shot = home_.path() / "start.png";
        const fs::path count = home_.path() / "start.count";
        if (!screenshot(shot)) return -1;
        std::system(("convert " + shot.string() +
                     " -colorspace gray -threshold 1% -negate -format '%[fx:round(mean*w*h)]' info: >" + count.string())
                        .c_str());
        return count_in(count);
    }

    // Rows of a strip of the game's background (screen x 1300, y 160 to 879: right of the quad and above the bar,
    // where the cartridge draws nothing else) that are near black, and those that are lit, or -1 when the screen
    // could not be read. The background's blue (12 of 31) shows as 166 in every frame, so without post-processing no
    // row is dark; scanlines darken the gap under each of the 240 lines stretched to 900 rows: one row in four (180).
    struct StripRows {
        long dark = -1, lit = -1;
    };
    StripRows background_strip_rows() const {
        const fs::path shot = home_.path() / "strip.png";
        const fs::path rows = home_.path() / "strip.rgb";
        if (!screenshot(shot)) return {};
        if (std::system(("convert " + shot.string() + " -crop 1x720+1300+160 -depth 8 rgb:" + rows.string()).c_str()) !=
            0) {
            return {};
        }
        const std::string rgb = read_file(rows);
        StripRows counted{0, 0};
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const int brightest =
                std::max({int(std::uint8_t(rgb[i])), int(std::uint8_t(rgb[i + 1])), int(std::uint8_t(rgb[i + 2]))});
            counted.dark += brightest < 64 ? 1 : 0;
            counted.lit += brightest >= 96 ? 1 : 0;
        }
        return counted;
    }

    // Waits for the game's picture drawn through the scanlines preset: a lit background with dark rows between its
    // lines (a black screen before the first frame has no lit rows). The limit only ends a wait for a picture that
    // never comes.
    void expect_game_through_scanlines() {
        StripRows rows;
        for (int i = 0; i < 400 && !(rows.dark >= 150 && rows.lit >= 300); i++) {
            rows = background_strip_rows();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        EXPECT_GE(rows.dark, 150) << "the game's picture was not drawn through the scanlines (lit rows " << rows.lit
                                  << ")";
        EXPECT_GE(rows.lit, 300);
    }

    // Chooses the cartridge image in the launcher; it is checked, stored and prepared, and the launcher then offers
    // the start. The preparation's stamp is written last; the limit only ends a wait for a preparation that never
    // ends.
    void prepare_game() {
        click(kSelectImage);
        for (int i = 0; i < 4000 && !fs::exists(data() / "gamecode-cache" / "stamp.txt"); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(fs::exists(data() / "gamecode-cache" / "stamp.txt")) << "the game was never prepared";
        expect_screen("menus_launcher_ready", 400);
    }

    // With the game running, closing the window asks first; Quit ends the program normally.
    void quit_running_game(std::future<platform::ChildResult>& run) {
        EXPECT_EQ(close_windows_named(xvfb_.display(), "Quorvan Blocks"), 1);
        // A loaded machine may show the question late: Quit is pressed again until the program has ended, and a
        // press before the question lands on the game, which takes no pointer input.
        for (int i = 0; i < 60 && run.wait_for(std::chrono::seconds(2)) != std::future_status::ready; i++) {
            click(kQuit);
        }
        expect_clean_end(run);
    }

    // The settings' opaque panel covers the left border's bricks beside the tab strip, a place the settings' list
    // never scrolls over (list rows, labels and focus rings pass under the border's lower parts).
    bool settings_shown() const {
        constexpr int kColumns = 6, kRows = 20;
        const std::string rgb = screen_area_rgb(xvfb_.display(), 6, 180, kColumns, kRows);
        if (rgb.size() != 3 * kColumns * kRows) return false;
        return std::all_of(rgb.begin(), rgb.end(), [](char c) { return std::uint8_t(c) < 40; });
    }

    // Waits for the settings to open or close over the game; a loaded machine shows them late, and the limit only
    // ends a wait that never ends.
    bool wait_for_settings(bool shown) const {
        for (int i = 0; i < 720 && settings_shown() != shown; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return settings_shown() == shown;
    }

    // Leaves the settings over the game with Escape, pressed again while they stay: a run on a loaded machine once
    // kept them open. A screenshot of what stayed is kept when they never close.
    void leave_settings() {
        for (int i = 0; i < 6 && settings_shown(); i++) {
            key("Escape");
            for (int j = 0; j < 120 && settings_shown(); j++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
        if (settings_shown()) {
            screenshot(fs::current_path() / "settings_not_left.png");
            FAIL() << "the settings were never left, see settings_not_left.png";
        }
    }

    // The settings over the running game, on the graphics tab. The settings take pointer input late on a loaded
    // machine: the tab is clicked again until its underline shows.
    void open_graphics_tab_over_the_game() {
        key("Escape");
        ASSERT_TRUE(wait_for_settings(true)) << "the settings never opened over the game";
        const auto graphics_tab_shown = [this] {
            const std::string rgb = screen_area_rgb(xvfb_.display(), 301, 216, 1, 1);
            return rgb.size() == 3 && std::uint8_t(rgb[0]) > 150 && std::uint8_t(rgb[2]) > 200;
        };
        bool shown = false;
        for (int i = 0; i < 20 && !shown; i++) {
            click(kTabs[1].at);
            for (int j = 0; j < 20 && !(shown = graphics_tab_shown()); j++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
        ASSERT_TRUE(shown) << "the graphics tab never showed";
        // Reopened, the tab keeps focus on the preset chosen last, even after the click: Up walks back to the tab
        // strip, which Up does not leave.
        for (int i = 0; i < kDownsToNone + 8; i++) key("Up");
    }

    // The band across the bar (see kBandTop) with its red taken out, or false when the bar is not on one of the
    // band's columns (or not on the screen). The bar's columns are found on rows through its middle: green lit and
    // blue dark in each (the background's blue is 99 in every frame), its start from its middle, which no preset
    // moves.
    bool bar_band(const fs::path& out, int* bar_column = nullptr) const {
        constexpr int kWidth = 1200, kBarRowsInBand = kBarRowsTop - kBandTop;
        const std::string rgb = screen_area_rgb(xvfb_.display(), 200, kBandTop, kWidth, kBandRows);
        if (rgb.size() != std::size_t(kWidth * kBandRows * 3)) return false;
        const auto at = [&rgb](int x, int y, int channel) {
            return int(std::uint8_t(rgb[(y * kWidth + x) * 3 + channel]));
        };
        int first = -1, last = -1;
        for (int x = 0; x < kWidth; x++) {
            int green = 0, blue = 0;
            for (int y = kBarRowsInBand; y < kBarRowsInBand + kBarRowsCount; y++) {
                green = std::max(green, at(x, y, 1));
                blue = std::max(blue, at(x, y, 2));
            }
            if (green > 150 && blue < 60) {
                if (first >= 0 && last != x - 1) return false;
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first < 0 || std::abs(last + 1 - first - 150) > 12) return false;
        const int column = int(std::lround((first + last + 1) / 2.0 / 3.75)) - 20;
        if (std::find(std::begin(kBandBarColumns), std::end(kBandBarColumns), column) == std::end(kBandBarColumns)) {
            return false;
        }
        constexpr int kBandWidth = 150 + 2 * kBandMargin;
        const int left = column * 15 / 4 - kBandMargin;
        std::string band;
        for (int y = 0; y < kBandRows; y++) {
            for (int x = left; x < left + kBandWidth; x++) {
                band += {'\0', char(at(x, y, 1)), char(at(x, y, 2))};
            }
        }
        if (bar_column != nullptr) *bar_column = column;
        const fs::path raw = home_.path() / "band.rgb";
        qvc::testing::write_file(raw, band);
        return std::system(("convert -size " + std::to_string(kBandWidth) + "x" + std::to_string(kBandRows) +
                            " -depth 8 rgb:" + raw.string() + " " + out.string())
                               .c_str()) == 0;
    }

    // Pixels of two goldens that differ by more than the fuzz, by ImageMagick's compare.
    long differing_pixels(const std::string& a, const std::string& b) const {
        const fs::path count = home_.path() / "goldens.count";
        const fs::path dir = QVC_GOLDEN_DIR;
        std::system(("compare -fuzz " + std::to_string(program_window::kFuzzPercent) + "% -metric AE " +
                     (dir / (a + ".png")).string() + " " + (dir / (b + ".png")).string() + " null: 2>" + count.string())
                        .c_str());
        return count_in(count);
    }

    // A value of a settings file, read by python3's json module; `key` names nested members with dots.
    std::string json_value(const std::string& file, const std::string& key) const {
        const fs::path out = home_.path() / "json.txt";
        fs::remove(out);
        platform::run_child({"/usr/bin/python3", "-c",
                             "import functools,json,sys; print(json.dumps(functools.reduce(lambda v, k: v[k], "
                             "sys.argv[2].split('.'), json.load(open(sys.argv[1])))))",
                             (data() / file).string(), key},
                            out);
        std::string text = read_file(out);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
};

TEST_F(ProgramMenus, LauncherSettingsTabsAndTheGameStartedFromTheLauncher) {
    // The X server starts with the pointer mid-screen, over a launcher button.
    rest();
    auto run = start(kProgram);
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher(run));
    expect_screen("menus_launcher_empty");

    // The chosen image is checked, stored and prepared; the launcher then offers the start.
    prepare_game();
    EXPECT_TRUE(fs::exists(data() / "qvc.n64.us.z64"));

    click(kSettings);
    expect_screen("menus_settings_general");
    for (const Tab& tab : kTabs) {
        click(tab.at);
        expect_screen(std::string("menus_settings_") + tab.name);
        if (tab.name == std::string("controls")) {
            expect_capture("menus_settings_controls_shift_binding", 60, kMaxBadBindingPixels, region(kShiftBinding));
        }
    }

    // The debug switch by a click; the main volume by keys: the tab's focus, Down to the slider, Left three times.
    click(kDebugCheckbox);
    click(kTabs[2].at);
    key("Down");
    for (int i = 0; i < 3; i++) key("Left");
    expect_screen("menus_settings_sound_changed");
    key("Escape");
    expect_screen("menus_launcher_back_from_settings");
    EXPECT_EQ(json_value("general.json", "debug_mode"), "true");
    EXPECT_EQ(json_value("sound.json", "main_volume"), "97");

    // Until the game's first picture the launcher stays up saying the game is starting: no look at the screen on the
    // way finds it black (the bands beside the launcher are a quarter of it).
    click(kStartGame);
    long bar = -1, looks = 0;
    for (int i = 0; i < 400 && bar < 1000; i++) {
        bar = cartridge_bar_pixels();
        if (bar >= 1000) break;
        const long black = black_pixels();
        looks++;
        EXPECT_LT(black, 1600 * 1200 / 2) << "the screen went black before the game's picture, look " << looks;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GE(bar, 1000) << "the cartridge's picture never reached the screen";
    EXPECT_TRUE(wait_for_log("Initializing vantic heap", run)) << read_file(log());
    EXPECT_EQ(background_strip_rows().dark, 0) << "the game's picture is post-processed with no preset chosen";

    quit_running_game(run);
}

// Keys on a fresh launcher, as a new player meets it: the first Down shows focus on the first button rather than
// vanishing; Return opens what is focused; the quit question from the launcher's settings names the program, not a
// game; Escape cancels the question, which gives focus back to "Quit Game", then leaves the settings, and the
// launcher shows focus back on "Settings". Then a long list in the settings, walked by keys, and the post-processing
// notices opened from it.
TEST_F(ProgramMenus, KeysFromAFreshLauncher) {
    rest();
    auto run = start(kProgram);
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher(run));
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

    // Down from the graphics tab walks to the last post-processing preset, below the first screen of the tab: the
    // panel scrolls to show it, and choosing it with Return leaves the list where it is, with focus on the choice.
    click(kSettings);
    click(kTabs[1].at);
    for (int i = 0; i < kDownsToLastShaderPreset; i++) key("Down");
    key("Return");
    expect_screen("menus_keys_last_shader_preset_chosen");

    // Down past the rows below the presets to "Notices"; Return opens the built-in presets' notices under it, which
    // the wheel brings into view: their title, the paragraph on where the shaders come from and the table's head,
    // compared alone (the rows above keep a focus or hover the pointer may have left).
    for (int i = 0; i < kDownsFromLastShaderPresetToNotices; i++) key("Down");
    key("Return");
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(kOverThePanel.x), std::to_string(kOverThePanel.y)}));
    for (int i = 0; i < 5; i++) ASSERT_TRUE(xdotool({"click", "5"}));
    expect_capture("menus_keys_shader_notices", 180, kMaxBadNoticePixels, region(kNoticesText));
    rest();
    key("Escape");

    EXPECT_EQ(close_windows_named(xvfb_.display(), "Quorvan Blocks"), 1);
    expect_clean_end(run);
}

constexpr int kDownsToScanlines = kDownsToNone + 6;

// A built-in preset chosen by keys in the launcher's graphics settings is saved in "graphics.json", the game is drawn
// through it, and at the next start the settings show it chosen and the game is drawn through it again.
TEST_F(ProgramMenus, BuiltinPresetChosenByKeysIsSavedDrawnAndRestored) {
    rest();
    auto run = start(kProgram);
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher(run));
    prepare_game();
    click(kSettings);
    click(kTabs[1].at);
    for (int i = 0; i < kDownsToScanlines; i++) key("Down");
    key("Return");
    expect_screen("shader_scanlines_chosen");
    key("Escape");
    expect_screen("menus_launcher_back_from_settings");
    EXPECT_EQ(json_value("graphics.json", "qvc.shader"), "\"builtin:scanlines\"");
    click(kStartGame);
    expect_game_through_scanlines();
    quit_running_game(run);

    rest();
    auto again = start(kProgram);
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher(again));
    expect_screen("menus_launcher_ready");
    click(kSettings);
    click(kTabs[1].at);
    for (int i = 0; i < kDownsToScanlines; i++) key("Down");
    expect_screen("shader_scanlines_restored");
    key("Escape");
    click(kStartGame);
    expect_game_through_scanlines();
    const std::string output = read_file(home_.path() / "output.txt");
    EXPECT_EQ(output.find("[shaders]"), std::string::npos) << output;
    EXPECT_EQ(json_value("graphics.json", "qvc.shader"), "\"builtin:scanlines\"");
    quit_running_game(again);
}

// The built-ins in the order the graphics tab lists them after "None". Each gives the golden
// "shader_band_<id>_<column>" for each of kBandBarColumns: the CRT preset's curvature bends the bar's ends by a pixel
// more at each column away from the middle (thousands of the band's pixels differ), and the filters round its edges a
// little differently at some columns (70 to 150 pixels).
struct BuiltinPreset {
    const char* id;
    int downs_from_none;
};
constexpr BuiltinPreset kBuiltins[] = {{"sharp-bilinear", 1}, {"pixel-aa", 2},        {"scalefx", 3},
                                       {"mmpx", 4},           {"crt-lottes-fast", 5}, {"scanlines", 6}};

std::string band_golden(const std::string& id, int bar_column) {
    return "shader_band_" + id + "_" + std::to_string(bar_column);
}

// Over the running game, each built-in preset chosen in turn in the settings' graphics tab is saved in
// "graphics.json" as the settings are left, and the game's picture is then drawn through it (the band across the
// bar). Every preset draws something other than the picture without post-processing, and each differs from the one
// chosen before it, so each wait ends on the chosen preset's picture only. The game is drawn at the window's size,
// so MMPX (twice the size, then halved bilinearly) and Pixel AA (at one to one) both give the bar back as drawn: the
// one pair of goldens that may agree.
TEST_F(ProgramMenus, EachBuiltinPresetChosenOverTheGameChangesThePicture) {
    for (const int column : kBandBarColumns) {
        if (std::getenv("QVC_UPDATE_GOLDENS") != nullptr) break;
        std::vector<std::string> ids{"none"};
        for (const BuiltinPreset& preset : kBuiltins) ids.push_back(preset.id);
        for (std::size_t a = 0; a < ids.size(); a++) {
            for (std::size_t b = a + 1; b < ids.size(); b++) {
                if (ids[a] == "pixel-aa" && ids[b] == "mmpx") continue;
                const std::string first = a == 0 ? "shader_band_none" : band_golden(ids[a], column);
                const std::string second = band_golden(ids[b], column);
                EXPECT_GT(differing_pixels(first, second), kMaxBadBandPixels)
                    << first << " and " << second << " cannot be told apart";
            }
        }
    }
    EXPECT_EQ(run_in_home(home_.path(), {kProgram.string(), "--install-rom", kImage.string()}, env_).exit_code, 0)
        << read_file(home_.path() / "output.txt");
    rest();
    // Seven pictures, each chosen through the settings, take many minutes on a loaded machine.
    const std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "2400",
                                        kProgram.string(),  "--game",          "qvc"};
    auto run = std::async(std::launch::async, [this, argv] { return run_in_home(home_.path(), argv, env_); });
    ASSERT_TRUE(wait_for_log("Initializing vantic heap", run)) << read_file(home_.path() / "output.txt");
    // A failed step ends the test at once: the game is asked to quit then, not left running to its time limit.
    const std::shared_ptr<void> quit_game(nullptr, [this](void*) {
        const long pid = pid_of_window_named(xvfb_.display(), "Quorvan Blocks");
        if (pid > 0) ::kill(pid_t(pid), SIGTERM);
    });
    const auto band = [this](const fs::path& out) { return bar_band(out); };
    long bar = -1;
    for (int i = 0; i < 720 && (bar = cartridge_bar_pixels()) < 1000; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_GE(bar, 1000) << "the cartridge's picture never reached the screen";
    expect_capture("shader_band_none", 180, kMaxBadBandPixels, band);

    for (const BuiltinPreset& preset : kBuiltins) {
        SCOPED_TRACE(preset.id);
        ASSERT_NO_FATAL_FAILURE(open_graphics_tab_over_the_game());
        for (int i = 0; i < kDownsToNone + preset.downs_from_none; i++) key("Down");
        key("Return");
        ASSERT_NO_FATAL_FAILURE(leave_settings());
        // Leaving the settings saves them.
        const std::string saved = std::string("\"builtin:") + preset.id + "\"";
        for (int i = 0; i < 720 && json_value("graphics.json", "qvc.shader") != saved; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ASSERT_EQ(json_value("graphics.json", "qvc.shader"), saved);
        const auto band_and_golden = [this, &preset](const fs::path& out) {
            int column = 0;
            return bar_band(out, &column) ? band_golden(preset.id, column) : std::string();
        };
        expect_named_capture(std::string("shader_band_") + preset.id, 180, kMaxBadBandPixels, band_and_golden,
                             std::size(kBandBarColumns));
    }
    const std::string output = read_file(home_.path() / "output.txt");
    EXPECT_EQ(output.find("[shaders]"), std::string::npos) << output;

    const long pid = pid_of_window_named(xvfb_.display(), "Quorvan Blocks");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    expect_clean_end(run);
}

}  // namespace
