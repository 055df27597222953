// The UI in a real window: a private X server started and stopped by the test, an SDL window filling its screen, a
// swap chain on the validated software device, and frames that clear, run the draw hook and present, with the
// window's events queued for the UI as the program does. Screenshots come from the X server (xwd), key presses
// from xdotool.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "base/platform/testing/sdl_test_window.h"
#include "gpu_frame.h"
#include "renderer/interface/testing/swap_chain_presenter.h"
#include "vulkan_test_fixture.h"

namespace vanticui::test {

class UiWindowTest : public prismo_test::VulkanTest {
protected:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 540;

    void SetUp() override;
    void TearDown() override;
    // Queues the window's pending events, then clears an image to `clear`, runs the draw hook over it and presents.
    void present(Rgba clear = {0, 0, 0, 255});
    // The X server's screen as the viewer sees it (alpha 255).
    Picture screenshot();
    // Presses and releases `key` (an X key name such as "Down") and presents until the window has seen it.
    void press(const std::string& key);

    platform::testing::SdlTestWindow screen;
    SDL_Window* window = nullptr;
    std::unique_ptr<PRISMO::RenderSwapChain> swap_chain;
    int key_downs_seen = 0;

private:
    void queue_window_events();

    std::unique_ptr<prismo_testing::SwapChainPresenter> presenter;
};

}  // namespace vanticui::test
