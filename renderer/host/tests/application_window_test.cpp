// The window glue on a real SDL window of a private X server: the event filter's lazy installation, its place in
// front of the filter that was there before, its removal, the window of its own and borderless full screen.
#include "renderer/host/application_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/platform/testing/sdl_test_window.h"

namespace PRISMO {
namespace {

using platform::testing::SdlTestWindow;

// Wants the filter when told to and consumes the event types it is given.
struct FakeListener final : ApplicationWindow::Listener {
    bool wantsFilter = true;
    std::set<uint32_t> consumed;
    std::vector<uint32_t> seen;

    bool usesWindowMessageFilter() override { return wantsFilter; }
    bool sdlEventFilter(SDL_Event* event) override {
        seen.push_back(event->type);
        return consumed.count(event->type) != 0;
    }
};

// The filter that was installed before the window glue; `keep` is what it answers.
struct PreviousFilter {
    int keep = 1;
    std::vector<uint32_t> seen;

    static int filter(void* userdata, SDL_Event* event) {
        auto* self = static_cast<PreviousFilter*>(userdata);
        self->seen.push_back(event->type);
        return self->keep;
    }
};

// Pushes a user event of the given type; true when the filters kept it.
bool push(uint32_t type) {
    SDL_Event event{};
    event.type = type;
    return SDL_PushEvent(&event) == 1;
}

class ApplicationWindowTest : public ::testing::Test {
protected:
    // A screen larger than the glue's own window, so that its centring shows.
    static constexpr int ScreenWidth = 1920, ScreenHeight = 1080;

    void SetUp() override {
        std::string error;
        if (!screen.open(320, 240, error, std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24")) {
            if (!screen.serverStarted()) GTEST_SKIP() << error;
            FAIL() << error;
        }
        first = SDL_RegisterEvents(3);
        ASSERT_NE(first, uint32_t(-1));
    }
    void TearDown() override { SDL_SetEventFilter(nullptr, nullptr); }

    struct Installed {
        SDL_EventFilter filter = nullptr;
        void* userdata = nullptr;
    };
    static Installed installed() {
        Installed now;
        if (SDL_GetEventFilter(&now.filter, &now.userdata) != SDL_TRUE) return {};
        return now;
    }

    SdlTestWindow screen;
    FakeListener listener;
    PreviousFilter previous;
    // Three event types of the test's own: consumed by the listener, passed on, and a spare.
    uint32_t first = 0;
};

TEST_F(ApplicationWindowTest, FilterInstallsOnceWhenWantedAndChainsToThePreviousFilter) {
    SDL_SetEventFilter(&PreviousFilter::filter, &previous);
    const uint32_t consumed = first, passed = first + 1;
    listener.consumed = {consumed};
    {
        ApplicationWindow window;
        window.setup(screen.window(), &listener);

        // Not wanted yet: the previous filter stays alone.
        listener.wantsFilter = false;
        window.sdlCheckFilterInstallation();
        EXPECT_EQ(installed().filter, &PreviousFilter::filter);
        EXPECT_TRUE(push(passed));
        EXPECT_TRUE(listener.seen.empty());

        // Wanted: installed in front, and a second check must not install it over itself.
        listener.wantsFilter = true;
        window.sdlCheckFilterInstallation();
        window.sdlCheckFilterInstallation();
        EXPECT_EQ(installed().filter, &ApplicationWindow::sdlEventFilter);
        EXPECT_EQ(installed().userdata, &window);

        previous.seen.clear();
        EXPECT_FALSE(push(consumed)) << "a consumed event is dropped";
        EXPECT_TRUE(previous.seen.empty()) << "a consumed event does not reach the previous filter";
        EXPECT_TRUE(push(passed));
        EXPECT_EQ(previous.seen, std::vector<uint32_t>{passed}) << "passed on once, with the filter's own userdata";
        previous.keep = 0;
        EXPECT_FALSE(push(passed)) << "the previous filter's answer is SDL's answer";
        EXPECT_EQ(listener.seen, (std::vector<uint32_t>{consumed, passed, passed}));
    }
    // Destroyed: the previous filter is back with its userdata and sees events on its own.
    EXPECT_EQ(installed().filter, &PreviousFilter::filter);
    EXPECT_EQ(installed().userdata, &previous);
    previous.keep = 1;
    previous.seen.clear();
    listener.seen.clear();
    EXPECT_TRUE(push(first));
    EXPECT_EQ(previous.seen, std::vector<uint32_t>{first});
    EXPECT_TRUE(listener.seen.empty());
}

TEST_F(ApplicationWindowTest, WithoutPreviousFilterUnconsumedEventsAreKeptAndRemovalLeavesNone) {
    listener.consumed = {first};
    ApplicationWindow window;
    window.setup(screen.window(), &listener);
    window.sdlCheckFilterInstallation();
    EXPECT_FALSE(push(first));
    EXPECT_TRUE(push(first + 1));
    window.removeSdlEventFilter();
    EXPECT_EQ(installed().filter, nullptr);
    EXPECT_TRUE(push(first)) << "after removal the listener consumes nothing";
    EXPECT_EQ(listener.seen, (std::vector<uint32_t>{first, first + 1}));
}

TEST_F(ApplicationWindowTest, NoFilterWithoutWindowOrListener) {
    struct Case {
        const char* name;
        bool window;
        bool listener;
    };
    for (const Case& c : {Case{"no window", false, true}, Case{"no listener", true, false}}) {
        ApplicationWindow window;
        window.setup(c.window ? screen.window() : nullptr, c.listener ? &listener : nullptr);
        window.sdlCheckFilterInstallation();
        EXPECT_EQ(installed().filter, nullptr) << c.name;
    }
}

TEST_F(ApplicationWindowTest, OwnWindowIsCentredAndTracksItsMoves) {
    ApplicationWindow window;
    window.setup("own window", &listener);
    ASSERT_NE(window.sdlWindow, nullptr);
    screen.pump();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowSize(window.sdlWindow, &w, &h);
    SDL_GetWindowPosition(window.sdlWindow, &x, &y);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // (1920 - 1280) / 2 and (1080 - 720) / 2; the private X server has no window manager to add a frame.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 180);

    EXPECT_TRUE(window.detectWindowMoved()) << "the first call always reports a move";
    EXPECT_FALSE(window.detectWindowMoved());
    SDL_SetWindowPosition(window.sdlWindow, 100, 50);
    screen.pump();
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
}

// A window's rectangle once the X server has applied a change: SDL learns of it from the server's events.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};
Rect settledRect(SDL_Window* window, SdlTestWindow& screen, const Rect& expected) {
    Rect now;
    // A loaded machine may take long for the round trip; the limit only ends a wait for a change that never comes.
    for (int i = 0; i < 3000; i++) {
        screen.pump();
        SDL_GetWindowPosition(window, &now.x, &now.y);
        SDL_GetWindowSize(window, &now.w, &now.h);
        if (now == expected) break;
        SDL_Delay(10);
    }
    return now;
}

TEST_F(ApplicationWindowTest, FullScreenCoversTheDisplayAndGivesTheRectangleBack) {
    ApplicationWindow window;
    window.setup("own window", &listener);
    ASSERT_NE(window.sdlWindow, nullptr);
    const Rect placed{200, 100, 640, 360};
    SDL_SetWindowSize(window.sdlWindow, placed.w, placed.h);
    SDL_SetWindowPosition(window.sdlWindow, placed.x, placed.y);
    ASSERT_EQ(settledRect(window.sdlWindow, screen, placed), placed);

    const Rect display{0, 0, ScreenWidth, ScreenHeight};
    window.setFullScreen(true);
    EXPECT_EQ(settledRect(window.sdlWindow, screen, display), display);
    EXPECT_NE(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    window.setFullScreen(true);
    EXPECT_EQ(settledRect(window.sdlWindow, screen, display), display) << "a second request changes nothing";

    window.setFullScreen(false);
    EXPECT_EQ(settledRect(window.sdlWindow, screen, placed), placed);
    EXPECT_EQ(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    window.setFullScreen(false);
    EXPECT_EQ(settledRect(window.sdlWindow, screen, placed), placed);
}

}  // namespace
}  // namespace PRISMO
