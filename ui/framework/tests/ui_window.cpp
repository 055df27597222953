#include "ui_window.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/platform/process.h"
#include "ui/framework/ui_input.h"
#include "ui/framework/ui_render_hooks.h"

namespace vanticui::test {

using namespace PRISMO;

void UiWindowTest::SetUp() {
    // The window covers the whole screen, so the screenshot is the window and the pointer (the screen's centre,
    // where key presses go without a window manager) is over it.
    std::string error;
    if (!screen.open(kWidth, kHeight, error, std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24")) {
        if (!screen.serverStarted()) GTEST_SKIP() << error;
        FAIL() << error;
    }
    window = screen.window();
    VulkanTest::SetUp();
    presenter = std::make_unique<prismo_testing::SwapChainPresenter>(*device, *queue, *list, *fence);
    swap_chain = queue->createSwapChain(window, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swap_chain, nullptr);
    // The window system may take a while to report the window's size on a loaded machine.
    for (int i = 0; i < 6000 && !swap_chain->resize(); i++) {
        queue_window_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(swap_chain->isEmpty());
    ASSERT_EQ(swap_chain->getWidth(), uint32_t(kWidth));
}

void UiWindowTest::TearDown() {
    if (window == nullptr) return;
    if (presenter) presenter->forgetFramebuffers();
    swap_chain.reset();
    presenter.reset();
    VulkanTest::TearDown();
}

void UiWindowTest::queue_window_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN) key_downs_seen++;
        queue_event(event);
    }
}

void UiWindowTest::present(Rgba clear) {
    queue_window_events();
    const RenderColor color{clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f};
    const auto outcome = presenter->presentNext(*swap_chain, color, draw_hook);
    ASSERT_TRUE(outcome.acquired);
    EXPECT_TRUE(outcome.presented);
    ASSERT_TRUE(outcome.finished);
}

Picture UiWindowTest::screenshot() {
    const auto png =
        std::filesystem::temp_directory_path() / ("vanticui-window-" + std::to_string(::getpid()) + ".png");
    const auto log = std::filesystem::path(png).replace_extension(".txt");
    const std::string command =
        "xwd -root -silent -display " + screen.display() + " | convert xwd:- png:" + png.string();
    const platform::ChildResult result = platform::run_child({"/bin/sh", "-c", command}, log);
    Picture picture;
    EXPECT_TRUE(result.started && result.exit_code == 0) << command;
    EXPECT_TRUE(load_png(png.string(), picture)) << png;
    std::filesystem::remove(png);
    std::filesystem::remove(log);
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
    return picture;
}

void UiWindowTest::press(const std::string& key) {
    const int before = key_downs_seen;
    const auto log = std::filesystem::temp_directory_path() / ("vanticui-xdotool-" + std::to_string(::getpid()));
    const platform::ChildResult result = platform::run_child({"/usr/bin/xdotool", "key", key}, log);
    std::filesystem::remove(log);
    ASSERT_TRUE(result.started && result.exit_code == 0) << "xdotool key " << key;
    // The limit, about a minute, only ends a wait for a key that never comes.
    for (int i = 0; i < 6000 && key_downs_seen == before; i++) {
        present();
        if (key_downs_seen == before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(key_downs_seen, before) << key << " never reached the window";
    // The frame that drained the key moved the focus; the next one draws the restyled elements.
    present();
    present();
}

}  // namespace vanticui::test
