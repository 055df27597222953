#pragma once
// A private X server for window tests and a reader of its screen's pixels (xwd and ImageMagick).
#include <sys/types.h>

#include <string>

namespace platform::testing {

// An X server of the test's own; the server picks a free display number itself and reports it.
class Xvfb {
public:
    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH of screen 0.
    bool start(const std::string& screen = "800x600x24");
    ~Xvfb();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// Reads one pixel of the whole X screen; -1 channels when it could not be read.
Rgb screenPixel(const std::string& display, int x, int y);

}  // namespace platform::testing
