/*
 * Starts a throwaway X server and reads single pixels off its screen. The starting code forks, the
 * child turns into Xvfb, and the parent waits on a pipe for the display number, which becomes the
 * display name that callers hand to the pixel reader. The process id is kept from the fork on, so
 * the destructor ends and reaps the server even when the start failed later.
 */
#include "base/platform/testing/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/platform/process.h"

namespace platform::testing {

bool Xvfb::start(const std::string& screen) {
    const std::filesystem::path program = platform::find_program("Xvfb");
    if (program.empty()) return false;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The server goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        // The write end stays open across exec because a plain pipe sets no close-on-exec flag;
        // Xvfb is told its number as text.
        const std::string fd = std::to_string(fds[1]);
        ::execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return false;
    }
    pid_ = child;
    // The number arrives once the server accepts connections; the limit only ends a server that never comes up,
    // however loaded the machine.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (::poll(&pfd, 1, 120000) > 0) {
        char c;
        // A server that dies closes the last write end, so read returns 0 and the wait ends early.
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

Rgb screenPixel(const std::string& display, int x, int y) {
    const auto log =
        std::filesystem::temp_directory_path() / ("prismo-screenshot-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(log);
    const std::string command = "xwd -root -silent -display " + display + " | convert xwd:- -crop 1x1+" +
                                std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:-";
    const platform::ChildResult result = platform::run_child({"/bin/sh", "-c", command}, log);
    Rgb rgb;
    if (!result.started || result.exit_code != 0) return rgb;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // A pixel line such as "0,0: (12,34,56)" gives 12, 34 and 56; the header line has no ": ("
        // and is skipped.
        const size_t open = line.find(": (");
        if (open == std::string::npos) continue;
        std::sscanf(line.c_str() + open, ": (%d,%d,%d", &rgb.r, &rgb.g, &rgb.b);
    }
    std::filesystem::remove(log);
    return rgb;
}

}  // namespace platform::testing
