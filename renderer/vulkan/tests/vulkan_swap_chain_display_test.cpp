#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <string>
#include <vector>

#include "base/platform/testing/sdl_test_window.h"
#include "base/platform/testing/xvfb_display.h"
#include "renderer/interface/testing/swap_chain_presenter.h"
#include "vulkan_backend.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

using platform::testing::Rgb;
using platform::testing::screenPixel;
using platform::testing::SdlTestWindow;

class SwapChainDisplayTest : public VulkanTest {
protected:
    void SetUp() override {
        std::string error;
        if (!screen.open(320, 240, error)) {
            if (!screen.serverStarted()) GTEST_SKIP() << error;
            FAIL() << error;
        }
        window = screen.window();
        VulkanTest::SetUp();
    }
    void TearDown() override {
        if (window == nullptr) return;
        presenter.reset();
        VulkanTest::TearDown();
    }
    void pump() { screen.pump(); }
    bool waitForDrawableSize(int width, int height) { return screen.waitForDrawableSize(width, height); }

    // Acquires, clears the image and presents it; false when no image could be acquired.
    bool presentFrame(RenderSwapChain& swapChain, RenderColor color) {
        const auto outcome = presenter->presentNext(swapChain, color);
        if (outcome.acquired) EXPECT_TRUE(outcome.finished);
        return outcome.presented;
    }

    // Clears an acquired image and presents it (the acquire semaphore is consumed here).
    bool renderAndPresent(RenderSwapChain& swapChain, uint32_t index, RenderColor color,
                          RenderCommandSemaphore* acquiredSemaphore = nullptr) {
        const auto outcome = presenter->present(swapChain, index, color, {}, acquiredSemaphore);
        EXPECT_TRUE(outcome.finished);
        return outcome.presented;
    }

    SdlTestWindow screen;
    SDL_Window* window = nullptr;
    std::unique_ptr<prismo_testing::SwapChainPresenter> presenter;
};

TEST_F(SwapChainDisplayTest, PresentsResizesAndSurvivesAHiddenWindow) {
    // The interface asked for every instance extension the window system needs.
    unsigned count = 0;
    ASSERT_TRUE(SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr));
    EXPECT_GE(count, 2u);

    presenter = std::make_unique<prismo_testing::SwapChainPresenter>(*device, *queue, *list, *fence);
    auto swapChain = queue->createSwapChain(window, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swapChain, nullptr);
    EXPECT_EQ(swapChain->getWindow(), window);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);

    int presented = 0;
    for (int frame = 0; frame < 100; frame++) {
        const float t = float(frame) / 99.0f;
        if (presentFrame(*swapChain, RenderColor{t, 1.0f - t, 0.5f, 1.0f})) presented++;
    }
    EXPECT_EQ(presented, 100);
    const Rgb last = screenPixel(screen.display(), 160, 120);
    EXPECT_EQ(last.r, 255);
    EXPECT_EQ(last.g, 0);
    EXPECT_NEAR(last.b, 128, 1);

    // A new window size asks for a new chain; the old one may already be out of date.
    SDL_SetWindowSize(window, 400, 300);
    ASSERT_TRUE(waitForDrawableSize(400, 300));
    EXPECT_TRUE(swapChain->needsResize());
    uint32_t index = 0;
    if (!swapChain->acquireTexture(presenter->acquiredSemaphore(), &index)) {
        EXPECT_TRUE(swapChain->needsResize());
    } else {
        // Suboptimal images count as acquired; give this one back through a present.
        renderAndPresent(*swapChain, index, RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    }
    presenter->forgetFramebuffers();
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 400u);
    EXPECT_EQ(swapChain->getHeight(), 300u);
    EXPECT_FALSE(swapChain->needsResize());
    ASSERT_TRUE(presentFrame(*swapChain, RenderColor{0.0f, 0.0f, 1.0f, 1.0f}));
    const Rgb blue = screenPixel(screen.display(), 390, 290);
    EXPECT_EQ(blue.r, 0);
    EXPECT_EQ(blue.g, 0);
    EXPECT_EQ(blue.b, 255);

    // A window with no area to show keeps its chain and asks for nothing until it has one again.
    SDL_HideWindow(window);
    pump();
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    SDL_ShowWindow(window);
    pump();
    EXPECT_TRUE(swapChain->needsResize());
    presenter->forgetFramebuffers();
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_TRUE(presentFrame(*swapChain, RenderColor{0.0f, 1.0f, 0.0f, 1.0f}));

    // Vsync off takes effect at the next rebuild, and only where the surface can present immediately.
    swapChain->setVsyncEnabled(false);
    const bool immediate = swapChain->needsResize();
    if (immediate) {
        presenter->forgetFramebuffers();
        ASSERT_TRUE(swapChain->resize());
        EXPECT_FALSE(swapChain->isVsyncEnabled());
        EXPECT_TRUE(presentFrame(*swapChain, RenderColor{1.0f, 1.0f, 0.0f, 1.0f}));
    } else {
        EXPECT_TRUE(swapChain->isVsyncEnabled());
    }

    // Asking for more images than the engine can hand out at once returns instead of waiting forever.
    auto* vulkanDevice = static_cast<VulkanDevice*>(device.get());
    vulkanDevice->acquireTimeoutNanoseconds = 1000000;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> semaphores;
    std::vector<uint32_t> held;
    for (uint32_t i = 0; i <= swapChain->getTextureCount(); i++) {
        semaphores.push_back(device->createCommandSemaphore());
        uint32_t next = 0;
        if (!swapChain->acquireTexture(semaphores.back().get(), &next)) {
            semaphores.pop_back();
            break;
        }
        held.push_back(next);
    }
    EXPECT_LT(held.size(), size_t(swapChain->getTextureCount()) + 1);
    for (size_t i = 0; i < held.size(); i++) {
        renderAndPresent(*swapChain, held[i], RenderColor{0.5f, 0.5f, 0.5f, 1.0f}, semaphores[i].get());
    }

    presenter->forgetFramebuffers();
    swapChain.reset();
    presenter.reset();
}

}  // namespace prismo_test
