// The overlay on the software driver with the validation layer on, drawing into a real swap chain of a window
// on a private X server: frames, the first recording, a fresh context on reopening, the events it keeps, copied text
// handed to the window's thread, pasted text read from the window's thread's copy and the back end's error line. The
// window of the first test is saved as inspector_frames.png in the test's folder.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/platform/clipboard.h"
#include "base/platform/testing/xvfb_display.h"
#include "overlay_window_fixture.h"
#include "renderer/overlay/inspector.h"

namespace prismo_test {
namespace {

using platform::testing::Rgb;
using platform::testing::screenPixel;
using GraphicsAPI = UserConfiguration::GraphicsAPI;

constexpr int kWidth = 320, kHeight = 240;
const RenderColor kClear{0.0f, 0.5f, 0.0f, 1.0f};

class InspectorDisplayTest : public OverlayWindowTest {
protected:
    InspectorDisplayTest() : OverlayWindowTest(kWidth, kHeight) {}
    void open(GraphicsAPI api = GraphicsAPI::Vulkan) {
        inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), api, screen.window());
        inspector->setIniPath(std::filesystem::path(testing::TempDir()) / "prismo-imgui.ini");
    }
    // One overlay frame with a window at a fixed place.
    // `during` runs inside the frame, where ImGui answers for its input.
    void overlayFrame(const std::function<void()>& during = {}) {
        inspector->newFrame();
        if (during) during();
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        ImGui::Begin("Overlay");
        ImGui::TextUnformatted("Developer overlay");
        ImGui::Button("A button");
        ImGui::End();
        inspector->endFrame();
    }
    bool present() {
        const auto outcome = presenter->presentNext(
            *swapChain, kClear,
            [&](RenderCommandList* commandList, RenderFramebuffer*) { inspector->draw(commandList); });
        return outcome.presented && outcome.finished;
    }
};

void expectColor(const Rgb& rgb, int r, int g, int b, int tolerance, const char* what) {
    EXPECT_NEAR(rgb.r, r, tolerance) << what;
    EXPECT_NEAR(rgb.g, g, tolerance) << what;
    EXPECT_NEAR(rgb.b, b, tolerance) << what;
}

TEST_F(InspectorDisplayTest, AHundredFramesDrawOverThePresentedImage) {
    open();
    for (int frame = 0; frame < 100; frame++) {
        overlayFrame();
        ASSERT_TRUE(present()) << frame;
    }
    EXPECT_EQ(inspector->gizmos().frameCount(), 100u);
    const std::string saved = (std::filesystem::current_path() / "inspector_frames.png").string();
    EXPECT_EQ(std::system(("xwd -root -silent -display " + screen.display() + " | convert xwd:- -crop " +
                           std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+0+0 png:" + saved)
                              .c_str()),
              0);
    // The dark style's focused title bar (0.16, 0.29, 0.48) and window body (0.06 at 94 % over the clear colour);
    // outside the window the clear colour stays.
    expectColor(screenPixel(screen.display(), 150, 25), 41, 74, 122, 2, "title bar");
    expectColor(screenPixel(screen.display(), 190, 120), 14, 22, 14, 2, "window body");
    expectColor(screenPixel(screen.display(), 300, 200), 0, 128, 0, 1, "outside");
}

std::string clipboard() {
    char* text = SDL_GetClipboardText();
    std::string copied = text != nullptr ? text : "";
    SDL_free(text);
    return copied;
}

// Text the overlay copies in a frame built on another thread reaches the clipboard only when the window's thread
// delivers it; the last copy before that wins, and nothing is left for a second delivery.
TEST_F(InspectorDisplayTest, CopiedTextReachesTheClipboardFromTheWindowsThread) {
    open();
    ASSERT_EQ(SDL_SetClipboardText("before"), 0);
    std::thread([this] {
        inspector->newFrame();
        ImGui::SetClipboardText("first");
        ImGui::SetClipboardText("0000000000c0ffee");
        inspector->endFrame();
    }).join();
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(platform::deliver_clipboard_text());
    EXPECT_EQ(clipboard(), "0000000000c0ffee");
    EXPECT_FALSE(platform::deliver_clipboard_text());
}

// Pasting in a frame built on another thread never asks the window system: it reads the text the window's thread
// last took, which it takes again when the clipboard may have changed (an update, the window focused again) and which
// a copy of our own replaces.
TEST_F(InspectorDisplayTest, PastingReadsTheClipboardTheWindowsThreadLastSaw) {
    open();
    const auto pasteOnTheOverlaysThread = [this] {
        std::string pasted;
        std::thread([&] {
            inspector->newFrame();
            pasted = ImGui::GetClipboardText();
            inspector->endFrame();
        }).join();
        return pasted;
    };
    const auto windowTurnAfter = [](SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        EXPECT_FALSE(platform::deliver_clipboard_text());
    };
    SDL_Event update{};
    update.type = SDL_CLIPBOARDUPDATE;
    SDL_Event focused{};
    focused.type = SDL_WINDOWEVENT;
    focused.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;

    ASSERT_EQ(SDL_SetClipboardText("outside"), 0);
    windowTurnAfter(update);
    EXPECT_EQ(pasteOnTheOverlaysThread(), "outside");
    ASSERT_EQ(SDL_SetClipboardText("changed unseen"), 0);
    EXPECT_EQ(pasteOnTheOverlaysThread(), "outside");
    windowTurnAfter(focused);
    EXPECT_EQ(pasteOnTheOverlaysThread(), "changed unseen");

    std::thread([this] {
        inspector->newFrame();
        ImGui::SetClipboardText("copied here");
        inspector->endFrame();
    }).join();
    EXPECT_TRUE(platform::deliver_clipboard_text());
    EXPECT_EQ(pasteOnTheOverlaysThread(), "copied here");
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(InspectorDisplayTest, NothingIsRecordedBeforeTheFirstFrameEnds) {
    open();
    ASSERT_TRUE(present());
    expectColor(screenPixel(screen.display(), 150, 25), 0, 128, 0, 1, "no overlay yet");
    overlayFrame();
    ASSERT_TRUE(present());
    expectColor(screenPixel(screen.display(), 150, 25), 41, 74, 122, 2, "the first frame");
}

TEST_F(InspectorDisplayTest, ReopeningStartsFromAFreshContext) {
    open();
    overlayFrame();
    overlayFrame();
    ASSERT_TRUE(present());
    const ImGuiContext* first = ImGui::GetCurrentContext();
    EXPECT_EQ(ImGui::GetFrameCount(), 2);
    inspector.reset();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    open();
    EXPECT_NE(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(ImGui::GetFrameCount(), 0);
    (void)first;
    ASSERT_TRUE(present());
    overlayFrame();
    ASSERT_TRUE(present());
    expectColor(screenPixel(screen.display(), 150, 25), 41, 74, 122, 2, "drawn again");
}

// F1 may close the overlay while the present thread's last recording of it is still on the queue.
TEST_F(InspectorDisplayTest, ClosingWithAFrameInFlightWaitsForIt) {
    open();
    overlayFrame();
    ASSERT_TRUE(presenter
                    ->presentNext(
                        *swapChain, kClear,
                        [&](RenderCommandList* commandList, RenderFramebuffer*) { inspector->draw(commandList); },
                        false)
                    .presented);
    inspector.reset();
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

TEST_F(InspectorDisplayTest, WithAnotherGraphicsAPITheFramesAreBuiltButNeverRecorded) {
    open(GraphicsAPI::D3D12);
    overlayFrame();
    ASSERT_TRUE(present());
    expectColor(screenPixel(screen.display(), 150, 25), 0, 128, 0, 1, "nothing recorded");
    EXPECT_EQ(ImGui::GetFrameCount(), 1);
}

TEST_F(InspectorDisplayTest, TextInputIsNeverKeptFromTheGame) {
    open();
    overlayFrame();
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "a");
    EXPECT_FALSE(inspector->handleSdlEvent(&text));
    // Nothing of the overlay is under the mouse or edited: the game keeps the wheel and the keys.
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    EXPECT_FALSE(inspector->handleSdlEvent(&wheel));
    SDL_Event key{};
    key.type = SDL_KEYUP;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    EXPECT_FALSE(inspector->handleSdlEvent(&key));
}

// The frame reads the mouse from the window's events alone: a motion places it, a click between two frames still
// holds the button for one, and leaving the window takes the position away.
TEST_F(InspectorDisplayTest, TheMouseFollowsTheWindowsEvents) {
    open();
    const uint32_t id = SDL_GetWindowID(screen.window());
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 150;
    motion.motion.y = 25;
    inspector->handleSdlEvent(&motion);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = id;
    press.button.button = SDL_BUTTON_MIDDLE;
    press.button.x = 150;
    press.button.y = 25;
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    inspector->handleSdlEvent(&press);
    inspector->handleSdlEvent(&release);
    overlayFrame();
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 150.0f);
    EXPECT_EQ(ImGui::GetIO().MousePos.y, 25.0f);
    EXPECT_TRUE(ImGui::GetIO().MouseDown[2]);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, float(kWidth));
    overlayFrame();
    EXPECT_FALSE(ImGui::GetIO().MouseDown[2]);
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.windowID = id;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    inspector->handleSdlEvent(&leave);
    overlayFrame();
    EXPECT_FALSE(ImGui::IsMousePosValid());
}

// A key pressed and released between two frames reads as pressed in the next one; a key held across frames stays
// down until its release.
TEST_F(InspectorDisplayTest, AKeyTappedBetweenFramesCountsAsPressedOnce) {
    open();
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.windowID = SDL_GetWindowID(screen.window());
    down.key.keysym.scancode = SDL_SCANCODE_F4;
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    inspector->handleSdlEvent(&down);
    inspector->handleSdlEvent(&up);
    bool pressed = false;
    overlayFrame([&] { pressed = ImGui::IsKeyPressed(SDL_SCANCODE_F4, true); });
    EXPECT_TRUE(pressed);
    overlayFrame([&] { pressed = ImGui::IsKeyDown(SDL_SCANCODE_F4); });
    EXPECT_FALSE(pressed);
    inspector->handleSdlEvent(&down);
    overlayFrame();
    overlayFrame([&] { pressed = ImGui::IsKeyDown(SDL_SCANCODE_F4); });
    EXPECT_TRUE(pressed);
    inspector->handleSdlEvent(&up);
    overlayFrame([&] { pressed = ImGui::IsKeyDown(SDL_SCANCODE_F4); });
    EXPECT_FALSE(pressed);
}

}  // namespace

TEST(OverlayEventTest, MouseEventsWhenTheOverlayWantsTheMouseAndKeysWhenItWantsTheKeyboard) {
    const struct {
        uint32_t type;
        bool taken, wantsMouse, wantsKeyboard, consumed;
    } cases[] = {
        {SDL_MOUSEWHEEL, true, true, false, true},    {SDL_MOUSEWHEEL, true, false, true, false},
        {SDL_MOUSEWHEEL, false, true, true, false},   {SDL_MOUSEBUTTONDOWN, true, true, false, true},
        {SDL_MOUSEBUTTONUP, true, true, false, true}, {SDL_MOUSEMOTION, true, true, false, true},
        {SDL_MOUSEMOTION, false, true, false, false}, {SDL_KEYUP, true, false, true, true},
        {SDL_KEYUP, true, true, false, false},        {SDL_KEYDOWN, true, false, true, true},
        {SDL_KEYDOWN, false, false, true, false},     {SDL_TEXTINPUT, true, true, true, false},
        {SDL_WINDOWEVENT, true, true, true, false},   {SDL_CONTROLLERBUTTONDOWN, true, true, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlayConsumesEvent(c.type, c.taken, c.wantsMouse, c.wantsKeyboard), c.consumed)
            << std::hex << c.type << " taken " << c.taken << " mouse " << c.wantsMouse << " keys " << c.wantsKeyboard;
    }
}

TEST(OverlayEventTest, VulkanResultsPrintOnlyWhenTheyFail) {
    const struct {
        int32_t result;
        const char* printed;
    } cases[] = {
        {0, ""},
        {-4, "ImGui Vulkan Backend failed with error code 0xFFFFFFFC.\n"},
        {-1000001004, "ImGui Vulkan Backend failed with error code 0xC4653214.\n"},
        {5, "ImGui Vulkan Backend failed with error code 0x5.\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        Inspector::checkVulkanResult(c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.result;
    }
}

}  // namespace prismo_test
