/*
 * Runs UI tests in a real window on a screen of their own, with real key presses and screenshots
 * of what was presented. SetUp opens the screen, then the device, then a swap chain on the window.
 * present() drains window events, draws one frame through draw_hook and waits for the GPU. press()
 * keeps calling present() until its key has arrived, because events are read nowhere else after
 * set-up. screenshot() captures the whole screen, so it shows the frame presented last.
 */
#include "ui_window.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "vanticui/ui_input.h"
#include "vanticui/ui_render_hooks.h"

namespace vanticui::test {

using namespace PRISMO;

void UiWindowTest::SetUp() {
    // The window covers the whole screen, so the screenshot is the window and the pointer (the screen's centre,
    // where key presses go without a window manager) is over it.
    std::string error;
    // A screen whose server cannot start skips the test, since the machine lacks what it needs. A
    // server that started but gave no usable window is a failure.
    if (!screen.open(kWidth, kHeight, error, std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24")) {
        if (!screen.serverStarted()) GTEST_SKIP() << error;
        FAIL() << error;
    }
    window = screen.window();
    VulkanTest::SetUp();
    acquired = device->createCommandSemaphore();
    swap_chain = queue->createSwapChain(window, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_NE(swap_chain, nullptr);
    // The window system may take a while to report the window's size on a loaded machine.
    for (int i = 0; i < 6000 && !swap_chain->resize(); i++) {
        // Events are drained while waiting, so the window system's news about the window is taken
        // in. 6000 rounds of 10 ms give it about a minute.
        queue_window_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(swap_chain->isEmpty());
    ASSERT_EQ(swap_chain->getWidth(), uint32_t(kWidth));
}

void UiWindowTest::TearDown() {
    // Set-up that ended before a window was taken also never reached the Vulkan set-up, so there
    // is nothing to release.
    if (window == nullptr) return;
    // The framebuffers refer to the swap chain's textures and go first; everything made from the
    // device goes before the base class takes the device down.
    framebuffers.clear();
    swap_chain.reset();
    rendered.clear();
    acquired.reset();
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
    uint32_t index = 0;
    ASSERT_TRUE(swap_chain->acquireTexture(acquired.get(), &index));
    framebuffers.resize(swap_chain->getTextureCount());
    while (rendered.size() < swap_chain->getTextureCount()) rendered.push_back(device->createCommandSemaphore());
    RenderTexture* texture = swap_chain->getTexture(index);
    // Framebuffers are made on first use and kept per swap-chain image, since the image index
    // differs from frame to frame.
    if (!framebuffers[index]) {
        const RenderTexture* attachments[] = {texture};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffers[index] = device->createFramebuffer(desc);
    }
    list->begin();
    const RenderTextureBarrier to_write{texture, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
    list->setFramebuffer(framebuffers[index].get());
    list->clearColor(0, RenderColor{clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f});
    draw_hook(list.get(), framebuffers[index].get());
    const RenderTextureBarrier to_present{texture, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_present, 1);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    RenderCommandSemaphore* waits[] = {acquired.get()};
    // The semaphore belongs to the image and not to the frame: the fence below covers the drawing,
    // but not the presentation that waits on this semaphore.
    RenderCommandSemaphore* signals[] = {rendered[index].get()};
    queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
    EXPECT_TRUE(swap_chain->present(index, signals, 1));
    // There is one command list and one acquire semaphore, so the frame must be finished before
    // the next call may use them again.
    ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
}

Picture UiWindowTest::screenshot() {
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's picture.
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
    // Sets the fourth byte of each pixel, at 3, 7, 11 and so on, to opaque, so that comparisons
    // depend on colour alone.
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
    return picture;
}

void UiWindowTest::press(const std::string& key) {
    // Taken before the key is sent, so that a key-down drained by any later present() counts as
    // its arrival.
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
