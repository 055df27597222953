#pragma once
// The real program on an X server of the test's own with lavapipe and the validation layer, driven by xdotool
// clicks and keys. A stand-in zenity answers every file dialog with the files last given to `answer_file_dialogs`
// and records any other box in "boxes.txt".
// Screens are compared whole with goldens (ImageMagick's compare, per-channel fuzz 3 %, at most 0.2 % of the pixels
// off); on a mismatch "<name>.actual.png" and "<name>.diff.png" stay in the test's working directory.
// Regenerate (then look at every picture): QVC_UPDATE_GOLDENS=1 ctest -R <the test>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/testing/xvfb_display.h"
#include "program_support.h"

namespace program_window {

namespace fs = std::filesystem;

constexpr int kFuzzPercent = 3;
constexpr long kMaxBadPixels = 1600 * 1200 / 500;

// A point on the 1600x1200 screen, where the program's window covers 0,150 to 1600,1049.
struct Point {
    int x, y;
};
// Inside the window (keys go to the window under the pointer) over none of the screens' controls or rows.
constexpr Point kRest{950, 990};

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.start("1600x1200x24")) << "Xvfb could not be started";
        const fs::path bin = home_.path() / "bin";
        fs::create_directories(bin);
        const std::string boxes = (home_.path() / "boxes.txt").string();
        qvc::testing::write_file(bin / "zenity", "#!/bin/sh\nif [ \"$1\" = --file-selection ]; then cat '" +
                                                     answer_file().string() +
                                                     "'; exit 0; fi\nfor a in \"$@\"; do "
                                                     "echo \"$a\"; done >> '" +
                                                     boxes + "'\necho '--- end of box' >> '" + boxes + "'\n");
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        answer_file_dialogs({});
        const char* path = std::getenv("PATH");
        env_ = {"DISPLAY=" + xvfb_.display(),
                "SDL_VIDEODRIVER=x11",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                "PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"),
                "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.json",
                "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                "VK_LOADER_DEBUG=layer"};
    }

    // A failed test leaves its screenshots and the program's output beside the golden differences, named for it.
    void TearDown() override {
        if (!HasFailure()) return;
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(home_.path(), ignored)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".png" || entry.path().filename() == "output.txt")
                fs::copy_file(entry.path(), fs::current_path() / (test + "." + entry.path().filename().string()),
                              fs::copy_options::overwrite_existing, ignored);
        }
    }

    fs::path data() const { return data_folder(home_); }
    fs::path log() const { return data() / "logs" / "latest.log"; }
    fs::path answer_file() const { return home_.path() / "dialog_answer.txt"; }

    // The files the next file dialogs answer with, one per line as zenity gives several; none is a cancel.
    void answer_file_dialogs(const std::vector<fs::path>& files) {
        std::string lines;
        for (const fs::path& file : files) lines += file.string() + "\n";
        qvc::testing::write_file(answer_file(), lines);
    }

    // Starts the program with the test's environment; its output goes to home / "output.txt".
    std::future<platform::ChildResult> start(const fs::path& program) {
        const std::vector<std::string> argv{"/usr/bin/timeout", "--kill-after=10", "600", program.string()};
        return std::async(std::launch::async, [this, argv] { return run_in_home(home_.path(), argv, env_); });
    }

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

    // Waits up to `seconds` of the clock for `ready`, a quarter of a second apart.
    template <class Ready>
    static bool wait_until(Ready ready, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return ready();
    }

    // Waits for the screen to match the golden `name`; the limit only ends a wait for a screen that never comes.
    void expect_screen(const std::string& name, int seconds = 60) {
        expect_capture(name, seconds, kMaxBadPixels, [this](const fs::path& out) { return screenshot(out); });
    }

    // The same for a picture made from the screen by `capture` (it writes a PNG), with at most `max_bad` pixels off.
    void expect_capture(const std::string& name, int seconds, long max_bad,
                        const std::function<bool(const fs::path&)>& capture) {
        expect_named_capture(name, seconds, max_bad,
                             [&](const fs::path& out) { return capture(out) ? name : std::string(); });
    }

    // A moving picture repeats with the game's frames: pauses of one length could keep meeting it in the same few
    // frames, so they vary.
    static std::chrono::milliseconds pause_between_captures(int round) {
        return std::chrono::milliseconds(250 + (round * 97) % 200);
    }

    // The same for a picture that has several goldens: `capture` writes a PNG and names the golden it must match, or
    // names none when the screen does not show what it takes yet. Regenerating waits for `goldens` different names.
    void expect_named_capture(const std::string& what, int seconds, long max_bad,
                              const std::function<std::string(const fs::path&)>& capture, std::size_t goldens = 1) {
        const fs::path dir = QVC_GOLDEN_DIR;
        const fs::path actual = fs::current_path() / (what + ".actual.png");
        if (std::getenv("QVC_UPDATE_GOLDENS") != nullptr) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            fs::create_directories(dir);
            std::set<std::string> taken;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) * goldens;
            for (int i = 0; std::chrono::steady_clock::now() < deadline && taken.size() < goldens; i++) {
                const std::string name = capture(actual);
                if (!name.empty() && taken.insert(name).second) {
                    fs::copy_file(actual, dir / (name + ".png"), fs::copy_options::overwrite_existing);
                }
                std::this_thread::sleep_for(pause_between_captures(i));
            }
            fs::remove(actual);
            EXPECT_EQ(taken.size(), goldens) << what;
            return;
        }
        const fs::path diff = fs::current_path() / (what + ".diff.png");
        const fs::path count = fs::current_path() / (what + ".count");
        long bad = -1;
        int rounds = 0;
        std::string last;
        // A deadline, not a count of rounds: on a loaded machine one screenshot and comparison takes seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string name = capture(actual);
            if (!name.empty()) {
                last = name;
                std::system(("compare -fuzz " + std::to_string(kFuzzPercent) + "% -metric AE " +
                             (dir / (name + ".png")).string() + " " + actual.string() + " " + diff.string() + " 2>" +
                             count.string())
                                .c_str());
                bad = count_in(count);
                if (bad >= 0 && bad <= max_bad) {
                    fs::remove(actual);
                    fs::remove(diff);
                    fs::remove(count);
                    return;
                }
            }
            std::this_thread::sleep_for(pause_between_captures(rounds++));
        }
        ADD_FAILURE() << what << ": " << bad << " pixels differ from " << (last.empty() ? what : last) << " (limit "
                      << max_bad << "), see " << actual << " and " << diff;
    }

    bool wait_for_log(const std::string& line, std::future<platform::ChildResult>& run) const {
        for (int i = 0; i < 3000; i++) {
            if (qvc::testing::read_file(log()).find(line) != std::string::npos) return true;
            if (run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return false;
        }
        return false;
    }

    // Waits until the launcher's opaque backdrop, rgba(8, 7, 13, 1), fills the window; the bare X screen above it
    // stays black. The limit only ends a wait for a window that never comes.
    void expect_launcher_drawn() {
        platform::testing::Rgb backdrop;
        for (int i = 0; i < 600 && !(backdrop.r == 8 && backdrop.g == 7 && backdrop.b == 13); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            backdrop = platform::testing::screenPixel(xvfb_.display(), 300, 300);
        }
        EXPECT_EQ((std::vector<int>{backdrop.r, backdrop.g, backdrop.b}), (std::vector<int>{8, 7, 13}));
        const platform::testing::Rgb outside = platform::testing::screenPixel(xvfb_.display(), 10, 10);
        EXPECT_EQ((std::vector<int>{outside.r, outside.g, outside.b}), (std::vector<int>{0, 0, 0}));
    }

    // Waits for the started program's launcher to be drawn, the pointer back at rest.
    void wait_for_launcher(std::future<platform::ChildResult>& run) {
        ASSERT_TRUE(wait_for_log("[renderer] graphics API: Vulkan", run))
            << qvc::testing::read_file(home_.path() / "output.txt");
        rest();
        expect_launcher_drawn();
    }

    // What every run must end with: a normal exit, the validation layer loaded and silent, no box, no crash file.
    void expect_clean_end(std::future<platform::ChildResult>& run) {
        const platform::ChildResult result = run.get();
        const std::string output = qvc::testing::read_file(home_.path() / "output.txt");
        EXPECT_EQ(result.exit_code, 0) << output;
        EXPECT_NE(qvc::testing::read_file(log()).find("\n[note] normal exit\n"), std::string::npos)
            << qvc::testing::read_file(log());
        EXPECT_NE(output.find("Inserted device layer \"VK_LAYER_KHRONOS_validation\""), std::string::npos) << output;
        EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
        EXPECT_EQ(output.find("Validation"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(home_.path() / "boxes.txt")) << qvc::testing::read_file(home_.path() / "boxes.txt");
        EXPECT_TRUE(crash_files(data() / "logs").empty());
    }

    platform::testing::Xvfb xvfb_;
    qvc::testing::TestFolder home_;
    std::vector<std::string> env_;
};

}  // namespace program_window
