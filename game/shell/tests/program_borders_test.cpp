// Screen borders in the program built for the test cartridge, on an X server of the test's own with lavapipe and
// the validation layer: the 16:9 game window shows the stored cartridge's border art beside the 4:3 picture in the
// default style, and another style or "Off" chosen in the graphics settings replaces it once applied. In the style
// that extends the stage's background, the borders follow the cartridge's background loads: the first stage's at
// start, the second stage's when B (left shift) is pressed.
// The screen is 1600x1200; the game window covers 0,150 to 1600,1049 and its picture 200,150 to 1400,1049. The
// picture changes every frame, so only the two sides are compared with the goldens: both 200x900 strips side by
// side (ImageMagick's compare, per-channel fuzz 3 %, at most 0.2 % of their pixels off).
// Regenerate (then look at every picture): QVC_UPDATE_GOLDENS=1 ctest -R ProgramBorders
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "program_window_fixture.h"
#include "x11_windows.h"

namespace {

using program_window::Point;
using qvc::testing::read_file;

namespace fs = std::filesystem;

const fs::path kProgram = QVC_TESTCART_PROGRAM_PATH;
const fs::path kImage = QVC_TEST_CARTRIDGE_IMAGE;

constexpr Point kGraphicsTab{301, 191};
// The graphics tab's border choices.
constexpr Point kBordersOff{295, 694};
constexpr Point kBordersStage{464, 694};
constexpr Point kBordersPlanks{554, 694};
constexpr Point kApply{713, 651};
// Right of the picture, on the border: keys go to the window under the pointer.
constexpr Point kGameRest{1500, 600};
constexpr long kMaxBadSidePixels = 400 * 900 / 500;
// Seconds a wait for a screen gives the program: on a loaded machine the settings' first opening over the game and
// the first question took up to a minute. The limit only ends a wait for a screen that never comes.
constexpr int kPatience = 180;

class ProgramBorders : public program_window::ProgramWindowTest {
protected:
    void move(Point p) { ASSERT_TRUE(xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)})); }
    void click(Point p) {
        move(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(xdotool({"click", "1"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        move(kGameRest);
    }

    // Both sides of the picture, left then right, as one 400x900 image.
    bool sides(const fs::path& out) const {
        const fs::path shot = home_.path() / "screen.png";
        return screenshot(shot) &&
               std::system(("convert " + shot.string() + " \\( -clone 0 -crop 200x900+0+150 \\) \\( " +
                            "-clone 0 -crop 200x900+1400+150 \\) -delete 0 +repage +append " + out.string())
                               .c_str()) == 0;
    }

    // Waits for the sides to match the golden `name`; the limit only ends a wait for borders that never come.
    void expect_sides(const std::string& name) {
        expect_capture(name, kPatience, kMaxBadSidePixels, [this](const fs::path& out) { return sides(out); });
    }

    // The choice's radio button is filled in the menu's cyan: the graphics tab shows and holds that choice.
    bool chosen(Point choice) const {
        const platform::testing::Rgb rgb = platform::testing::screenPixel(xvfb_.display(), choice.x, choice.y);
        return rgb.r < 100 && rgb.g > 150 && rgb.b > 150;
    }

    // Opens the settings over the game, picks a border choice on the graphics tab and applies it on leaving. A
    // loaded machine shows each screen late, so every step waits for what it changes: the tab and the choice are
    // clicked again until the choice's button is filled, and Apply is pressed again until the style is stored (a
    // press before the question lands on empty space of the tab, or on the game, which takes no pointer input).
    void choose_borders(Point choice, const std::string& style) {
        key("Escape");
        ASSERT_TRUE(wait_for_menu()) << "the settings never opened over the game";
        bool picked = chosen(choice);
        for (int i = 0; i < 20 && !picked; i++) {
            click(kGraphicsTab);
            click(choice);
            picked = wait_until([&] { return chosen(choice); }, 5);
        }
        ASSERT_TRUE(picked) << "the graphics tab never showed " << style << " chosen";
        key("Escape");
        // The question's veil dims the button (or the settings close).
        ASSERT_TRUE(wait_until([&] { return !chosen(choice); }, kPatience)) << "the settings were never left";
        move(kApply);
        for (int i = 0; i < 60 && saved_style() != style; i++) click(kApply);
        EXPECT_EQ(saved_style(), style);
    }

    // Waits until the settings' opaque panel covers the left border; the limit only ends a wait for a menu that
    // never opens.
    bool wait_for_menu() const {
        return wait_until(
            [this] {
                const platform::testing::Rgb rgb = platform::testing::screenPixel(xvfb_.display(), 100, 600);
                return rgb.r < 40 && rgb.g < 40 && rgb.b < 40;
            },
            kPatience);
    }

    // Waits until the left border is drawn; the limit only ends a wait for borders that never come.
    bool wait_for_left_border() const {
        return wait_until(
            [this] {
                const platform::testing::Rgb rgb = platform::testing::screenPixel(xvfb_.display(), 100, 600);
                return rgb.r + rgb.g + rgb.b > 60;
            },
            kPatience);
    }

    std::string saved_style() const {
        const std::string text = read_file(data() / "graphics.json");
        const std::string key = "\"widescreen\": \"";
        const size_t at = text.find(key);
        if (at == std::string::npos) return {};
        return text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
    }
};

TEST_F(ProgramBorders, DefaultStyleThenTheStageStyleFollowingTheBackgroundsThenAnotherStyleAndOff) {
    EXPECT_EQ(run_in_home(home_.path(), {kProgram.string(), "--install-rom", kImage.string()}, env_).exit_code, 0)
        << read_file(home_.path() / "output.txt");
    const std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "600",
                                        kProgram.string(),  "--game",          "qvc"};
    move(kGameRest);
    auto run = std::async(std::launch::async, [this, argv] { return run_in_home(home_.path(), argv, env_); });
    ASSERT_TRUE(wait_for_log("Initializing vantic heap", run)) << read_file(home_.path() / "output.txt");

    // The default style draws every screen alike.
    ASSERT_TRUE(wait_for_left_border()) << read_file(home_.path() / "output.txt");
    expect_sides("borders_program_bricks");
    ASSERT_NO_FATAL_FAILURE(choose_borders(kBordersStage, "stage"));
    expect_sides("borders_program_stage0");
    // B is held until the second stage's borders show: the game reads the pad once a frame, so a short tap on a
    // loaded machine could fall between two reads.
    move(kGameRest);
    ASSERT_TRUE(xdotool({"keydown", "Shift_L"}));
    expect_sides("borders_program_stage1");
    ASSERT_TRUE(xdotool({"keyup", "Shift_L"}));
    ASSERT_NO_FATAL_FAILURE(choose_borders(kBordersPlanks, "planks"));
    expect_sides("borders_program_planks");
    ASSERT_NO_FATAL_FAILURE(choose_borders(kBordersOff, "off"));
    expect_sides("borders_program_off");

    const long pid = pid_of_window_named(xvfb_.display(), "Quorvan Blocks");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    expect_clean_end(run);
    EXPECT_EQ(read_file(home_.path() / "output.txt").find("[widescreen]"), std::string::npos);
}

}  // namespace
