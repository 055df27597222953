// The present thread on a real swap chain: an SDL window on a private X server shows a hundred screen updates of
// changing colours, survives being hidden and follows a new window size; screenshots through xwd read the colour.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <gtest/gtest.h>

#include "base/platform/testing/sdl_test_window.h"
#include "base/platform/testing/xvfb_display.h"
#include "queue_fixture.h"

namespace prismo_test {

using platform::testing::Rgb;
using platform::testing::screenPixel;
using platform::testing::SdlTestWindow;
namespace {

constexpr uint32_t FbAddress = 0x100000;

// Console colour of step i and its 8-bit expansion.
uint16_t stepColour(uint32_t i) { return uint16_t((i % 32) << 11 | (31 - i % 32) << 6 | 16 << 1 | 1); }
int widen(uint32_t five) { return int(five << 3 | five >> 2); }

class PresentDisplayTest : public QueueTest {
protected:
    void SetUp() override {
        std::string error;
        if (!screen.open(320, 240, error)) {
            if (!screen.serverStarted()) GTEST_SKIP() << error;
            FAIL() << error;
        }
        sdlWindow = screen.window();
        QueueTest::SetUp();
    }
    void TearDown() override {
        if (sdlWindow == nullptr) return;
        stopQueues();
        chain.reset();
        QueueTest::TearDown();
    }
    void pump() { screen.pump(); }
    bool waitForDrawableSize(int width, int height) { return screen.waitForDrawableSize(width, height); }
    void showStep(uint64_t id, uint32_t step) {
        PresentRecord record;
        record.vi = visibleVI(FbAddress);
        record.framebufferBytes = ramPicture(320, 240, [&](uint32_t, uint32_t) { return stepColour(step); });
        record.presentId = id;
        showAndWait(record);
        pump();
    }
    void expectStepOnScreen(uint32_t step, int x, int y) {
        const Rgb pixel = screenPixel(screen.display(), x, y);
        EXPECT_EQ(pixel.r, widen(step % 32)) << x << "," << y;
        EXPECT_EQ(pixel.g, widen(31 - step % 32)) << x << "," << y;
        EXPECT_EQ(pixel.b, widen(16)) << x << "," << y;
    }

    SdlTestWindow screen;
    SDL_Window* sdlWindow = nullptr;
    std::unique_ptr<RenderSwapChain> chain;
};

TEST_F(PresentDisplayTest, HundredScreenUpdatesHideAndResize) {
    chain = queue->createSwapChain(sdlWindow, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(chain, nullptr);
    startQueuesOn(chain.get(), nullptr);
    uint64_t id = 0;
    for (uint32_t step = 0; step < 100; ++step) showStep(++id, step);
    EXPECT_EQ(shared->threads.presentedId.value(), 100u);
    EXPECT_EQ(shared->configuration.inputs().swapChainWidth, 320u);
    expectStepOnScreen(99, 160, 120);

    // Hidden, the window has nothing to show: screen updates are counted and not drawn.
    SDL_HideWindow(sdlWindow);
    pump();
    showStep(++id, 5);
    showStep(++id, 6);
    EXPECT_EQ(shared->threads.presentedId.value(), id);
    SDL_ShowWindow(sdlWindow);
    pump();
    showStep(++id, 7);
    showStep(++id, 8);
    expectStepOnScreen(8, 160, 120);

    // A new size is taken at the next screen update and handed to the render thread.
    SDL_SetWindowSize(sdlWindow, 400, 300);
    ASSERT_TRUE(waitForDrawableSize(400, 300));
    showStep(++id, 9);
    showStep(++id, 10);
    EXPECT_EQ(shared->configuration.inputs().swapChainWidth, 400u);
    EXPECT_EQ(shared->configuration.inputs().swapChainHeight, 300u);
    expectStepOnScreen(10, 390, 290);
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
