// Prints the wall time of the menus as the program shows them: the UI's init hook with the real menus (fonts,
// models, documents, prompt) plus the draw hook's first launcher frame, against 300 ms; then, after a second launcher
// frame (no click comes sooner), opening the settings from the launcher plus the draw hook's first settings frame,
// against 50 ms. Drawn on the software driver at 1920x1080 with the device's default samples, as the program does;
// the GPU's share of each frame is printed apart. One cold start per process; run it a few times.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support/timing.h"
#include "bench_support/vulkan_device.h"
#include "renderer/interface/render_interface.h"
#include "ui/framework/ui_drop_files.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/menus/launcher.h"
#include "ui/menus/menu_controller.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class Target {
public:
    explicit Target(PRISMO::RenderDevice& device) {
        queue = device.createCommandQueue(PRISMO::RenderCommandListType::DIRECT);
        list = queue->createCommandList(PRISMO::RenderCommandListType::DIRECT);
        fence = device.createCommandFence();
        texture = device.createTexture(PRISMO::RenderTextureDesc::Texture2D(
            kWidth, kHeight, 1, PRISMO::RenderFormat::B8G8R8A8_UNORM, PRISMO::RenderTextureFlag::RENDER_TARGET));
        const PRISMO::RenderTexture* attachments[] = {texture.get()};
        PRISMO::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer = device.createFramebuffer(desc);
    }

    // Runs the draw hook into a cleared target; returns the GPU's milliseconds (submission to the fence).
    double frame() {
        list->begin();
        const PRISMO::RenderTextureBarrier to_write{texture.get(), PRISMO::RenderTextureLayout::COLOR_WRITE};
        list->barriers(PRISMO::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, PRISMO::RenderColor{0, 0, 0, 1});
        vanticui::draw_hook(list.get(), framebuffer.get());
        list->end();
        const auto submitted = std::chrono::steady_clock::now();
        const PRISMO::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
        return bench_support::msSince(submitted);
    }

private:
    std::unique_ptr<PRISMO::RenderCommandQueue> queue;
    std::unique_ptr<PRISMO::RenderCommandList> list;
    std::unique_ptr<PRISMO::RenderCommandFence> fence;
    std::unique_ptr<PRISMO::RenderTexture> texture;
    std::unique_ptr<PRISMO::RenderFramebuffer> framebuffer;
};

}  // namespace

int main() {
    bench_support::VulkanDevice vulkan;
    if (!vulkan.device) {
        std::printf("no Vulkan device\n");
        return 0;
    }
    vanticui::UiHookServices hooks;
    hooks.asset_path = [](const std::string& name) { return std::filesystem::path(QVC_ASSETS_DIR) / name; };
    vanticui::DropFileServices drops;
    vanticui::add_menu_services(hooks, drops, {}, {});
    vanticui::set_ui_hook_services(hooks);
    {
        Target target(*vulkan.device);
        const auto start = std::chrono::steady_clock::now();
        vanticui::init_hook(vulkan.renderInterface.get(), vulkan.device.get());
        const double launcher_gpu = target.frame();
        const double to_launcher = bench_support::msSince(start) - launcher_gpu;
        // No click lands before the launcher has been on the screen a while: one more frame, as the program draws.
        const auto second = std::chrono::steady_clock::now();
        const double second_gpu = target.frame();
        const double second_frame = bench_support::msSince(second) - second_gpu;

        const auto open = std::chrono::steady_clock::now();
        vanticui::launcher_open_tab(0);
        const double opening = bench_support::msSince(open);
        const double settings_gpu = target.frame();
        const double to_settings = bench_support::msSince(open) - settings_gpu;

        std::printf("init hook to first launcher frame:  %8.2f ms (goal 300 ms, ratio %.2f), GPU %.2f ms\n",
                    to_launcher, to_launcher / 300.0, launcher_gpu);
        std::printf("second launcher frame:               %8.2f ms, GPU %.2f ms\n", second_frame, second_gpu);
        std::printf("settings opened to their first frame: %6.2f ms (goal 50 ms, ratio %.2f), GPU %.2f ms\n",
                    to_settings, to_settings / 50.0, settings_gpu);
        std::printf("  of which opening %.2f ms, the draw hook %.2f ms\n", opening, to_settings - opening);
        vanticui::deinit_hook();
    }
    vanticui::set_ui_hook_services({});
    return 0;
}
