// Prints the wall time from the program's process start to its first drawn launcher frame, against 1 s: the shipped
// program on an X server of this benchmark's own (Xvfb), drawing with the software Vulkan driver. The first run starts
// with a fresh home (no data folder, empty driver shader cache), as a first start does; the later runs keep it, as
// the player's later starts do. The frame counts as drawn when the launcher's backdrop (8, 7, 13) is on the screen,
// read with XGetImage every 2 ms; the time to the renderer's start line in its output is printed beside it. Usage:
// menus_program_start_bench [runs]   (default 5; prints each run, the first and the later runs' median)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform/testing/xvfb_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProbeX = 300;
constexpr int kProbeY = 300;
constexpr unsigned long kBackdrop = 0x08070D;
constexpr double kLimitSeconds = 120.0;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t start_program(const fs::path& home, const std::string& display) {
    const std::vector<std::string> args{"/usr/bin/env",
                                        "HOME=" + home.string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(),
                                        "DISPLAY=" + display,
                                        "SDL_VIDEODRIVER=x11",
                                        "SDL_AUDIODRIVER=dummy",
                                        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.json",
                                        QVC_PROGRAM_PATH};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (home / "output.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool backdrop_shown(Display* display) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == kBackdrop;
}

struct Run {
    double to_renderer = -1;
    double to_launcher = -1;
};

Run one_run(const fs::path& home, const std::string& display_name, Display* display) {
    fs::remove(home / "output.txt");
    // The program's own output, not the run log: until the program rotates it, that still holds the last run's.
    const fs::path log = home / "output.txt";
    Run run;
    const auto start = Clock::now();
    const pid_t pid = start_program(home, display_name);
    if (pid <= 0) return run;
    while (ms_between(start, Clock::now()) < kLimitSeconds * 1000.0) {
        if (run.to_renderer < 0 && read_text(log).find("[renderer] graphics API") != std::string::npos) {
            run.to_renderer = ms_between(start, Clock::now());
        }
        if (backdrop_shown(display)) {
            run.to_launcher = ms_between(start, Clock::now());
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) return run;
        usleep(2000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    platform::testing::Xvfb xvfb;
    if (!xvfb.start("1600x1200x24")) {
        std::printf("Xvfb could not be started\n");
        return 1;
    }
    Display* display = XOpenDisplay(xvfb.display().c_str());
    if (display == nullptr) {
        std::printf("cannot open %s\n", xvfb.display().c_str());
        return 1;
    }
    const fs::path home = fs::temp_directory_path() / ("qvc-start-bench-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    std::vector<double> launcher, renderer;
    for (int i = 0; i < runs; i++) {
        const Run run = one_run(home, xvfb.display(), display);
        std::printf("run %d: process start to renderer line %8.1f ms, to first launcher frame %8.1f ms\n", i + 1,
                    run.to_renderer, run.to_launcher);
        if (run.to_launcher < 0) {
            std::printf("the launcher never showed\n");
            break;
        }
        if (i == 0) {
            std::printf("first start: first launcher frame %.1f ms (goal 1000 ms, ratio %.2f)\n", run.to_launcher,
                        run.to_launcher / 1000.0);
            continue;
        }
        launcher.push_back(run.to_launcher);
        renderer.push_back(run.to_renderer);
    }
    if (!launcher.empty()) {
        const double m = median(launcher);
        std::printf(
            "later starts, median: renderer line %.1f ms, first launcher frame %.1f ms (goal 1000 ms, ratio %.2f)\n",
            median(renderer), m, m / 1000.0);
    }
    XCloseDisplay(display);
    fs::remove_all(home);
    return 0;
}
