#pragma once
// A window of the given size on a private X server with a two-image swap chain of the software driver (validation
// on) and a presenter for it, for tests that draw the overlay over a presented image. Skips without an X server.
#include <memory>
#include <string>

#include "base/platform/testing/sdl_test_window.h"
#include "renderer/interface/testing/swap_chain_presenter.h"
#include "renderer/overlay/inspector.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

class OverlayWindowTest : public VulkanTest {
protected:
    OverlayWindowTest(int width, int height) : width(width), height(height) {}
    void SetUp() override {
        std::string error;
        if (!screen.open(width, height, error)) {
            if (!screen.serverStarted()) GTEST_SKIP() << error;
            FAIL() << error;
        }
        VulkanTest::SetUp();
        presenter = std::make_unique<prismo_testing::SwapChainPresenter>(*device, *queue, *list, *fence);
        swapChain = queue->createSwapChain(screen.window(), 2, RenderFormat::B8G8R8A8_UNORM);
        ASSERT_NE(swapChain, nullptr);
        ASSERT_TRUE(swapChain->resize());
    }
    void TearDown() override {
        if (screen.window() == nullptr) return;
        inspector.reset();
        presenter->forgetFramebuffers();
        swapChain.reset();
        presenter.reset();
        VulkanTest::TearDown();
    }
    // Whether SetUp left a window to draw into (it skipped or failed otherwise).
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    const int width, height;
    platform::testing::SdlTestWindow screen;
    std::unique_ptr<prismo_testing::SwapChainPresenter> presenter;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<Inspector> inspector;
};

}  // namespace prismo_test
