// Prints the CPU time of the UI's draw hook for a settings-sized context built in code (tabs, sixteen option rows
// of sliders, radio groups, toggles and buttons, a description and a footer) on a 1920×1080 target, the ratio of
// an unchanged frame to the first one against the goal of 20 %, and the buffers and textures the device was asked
// for by the first frame and by the unchanged ones (goal: none).
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/platform/system_info.h"
#include "bench_support/counting_device.h"
#include "bench_support/vulkan_device.h"
#include "renderer/interface/render_interface.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui/framework/ui_widgets.h"

namespace {

using namespace vanticui;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kUnchangedFrames = 200;

// Global because build_settings takes no arguments and the launcher callback in main captures
// nothing; they share the context through it.
ContextId g_settings = ContextId::null();

// Adds one line with a label and a control chosen by row % 4, so sixteen rows hold four of each
// kind. Row 5 becomes "Option 6" with a radio group.
void add_option(ContextId& ctx, Element* list, int row) {
    auto* line = ctx.create_element<Container>(list, FlexDirection::Row, JustifyContent::SpaceBetween);
    line->set_padding(8);
    ctx.create_element<Label>(line, "Option " + std::to_string(row + 1), LabelStyle::Normal);
    switch (row % 4) {
        case 0:
            // Rows 0, 4, 8 and 12 get the values 0, 40, 80 and 20.
            ctx.create_element<Slider>(line, SliderType::Percent)->set_value(10.0 * (row % 10));
            break;
        case 1: {
            auto* radio = ctx.create_element<Radio>(line);
            for (const char* option : {"Off", "Low", "High"}) radio->add_option(option);
            break;
        }
        case 2:
            ctx.create_element<Toggle>(line);
            break;
        default:
            ctx.create_element<Button>(line, "Change", ButtonStyle::Secondary);
            break;
    }
}

// Registered in main as the create_menus service. It stores the new context in g_settings first,
// then adds all the elements between open and close.
void build_settings() {
    g_settings = create_context();
    g_settings.open();
    auto* page = g_settings.create_element<Container>(g_settings.get_root_element(), FlexDirection::Column,
                                                      JustifyContent::FlexStart);
    page->set_padding(32);
    auto* tabs = g_settings.create_element<Container>(page, FlexDirection::Row, JustifyContent::FlexStart);
    for (const char* tab : {"General", "Controls", "Graphics", "Sound", "Mods"}) {
        g_settings.create_element<Button>(tabs, tab, ButtonStyle::Secondary);
    }
    auto* list = g_settings.create_element<ScrollContainer>(page, ScrollDirection::Vertical);
    for (int row = 0; row < 16; ++row) add_option(g_settings, list, row);
    g_settings.create_element<Label>(page,
                                     "Changes apply at once; the game keeps them for the next start. Press Escape "
                                     "to go back to the game or the launcher.",
                                     LabelStyle::Small);
    auto* footer = g_settings.create_element<Container>(page, FlexDirection::Row, JustifyContent::FlexEnd);
    g_settings.create_element<Button>(footer, "Reset", ButtonStyle::Secondary);
    g_settings.create_element<Button>(footer, "Close", ButtonStyle::Primary);
    g_settings.close();
}

// Only the style sheet has a path of its own; any other name is looked up in the font folder.
std::filesystem::path asset(const std::string& name) {
    if (name == "vantic.rcss") return UI_SHEET;
    return std::filesystem::path(UI_FONT_DIR) / name;
}

// Members are destroyed in reverse order, so the framebuffer goes before the texture it was
// created from.
struct Target {
    std::unique_ptr<PRISMO::RenderTexture> texture;
    std::unique_ptr<PRISMO::RenderFramebuffer> framebuffer;
};

// Result of one frame. main also uses it to gather the unchanged frames, where the time is a mean
// but the counts are totals.
struct Frame {
    double hook_seconds = 0;
    int buffers = 0;
    int textures = 0;
};

// Owns the off-screen target and the command objects and keeps the draw hook initialised for its
// lifetime. One command list and one fence serve all frames, which works because frame() waits for
// the GPU before it returns.
class Bench {
public:
    Bench(PRISMO::RenderInterface& interface, bench_support::CountingDevice& device) : device(device) {
        queue = device.createCommandQueue(PRISMO::RenderCommandListType::DIRECT);
        list = queue->createCommandList(PRISMO::RenderCommandListType::DIRECT);
        fence = device.createCommandFence();
        target.texture = device.createTexture(PRISMO::RenderTextureDesc::Texture2D(
            kWidth, kHeight, 1, PRISMO::RenderFormat::B8G8R8A8_UNORM, PRISMO::RenderTextureFlag::RENDER_TARGET));
        // The description only points at this array, so the array must live until
        // createFramebuffer has returned.
        const PRISMO::RenderTexture* attachments[] = {target.texture.get()};
        PRISMO::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        target.framebuffer = device.createFramebuffer(desc);
        // The hook receives the counting device, so what it creates through that device shows up
        // in the counters.
        init_hook(&interface, &device);
    }
    // The destructor body runs before the members are destroyed, so the hook shuts down while the
    // queue, list and target still exist.
    ~Bench() { deinit_hook(); }

    // One presented frame: the hook's CPU time and what the device was asked to create while the frame ran.
    Frame frame() {
        // The counters keep running from frame to frame, so the frame's share is the difference
        // between their values after and before.
        const int buffers = device.buffers, textures = device.textures;
        list->begin();
        // The texture must be in the colour-write layout before it is cleared and drawn to.
        const PRISMO::RenderTextureBarrier to_write{target.texture.get(), PRISMO::RenderTextureLayout::COLOR_WRITE};
        list->barriers(PRISMO::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
        list->setFramebuffer(target.framebuffer.get());
        list->clearColor(0, PRISMO::RenderColor{0, 0, 0, 1});
        // Only draw_hook lies between the two clock readings; the clear, the submission and the
        // wait are left out. The clock counts the CPU time of this thread, so sleeping and work on
        // other threads do not show.
        const double start = platform::thread_cpu_seconds();
        draw_hook(list.get(), target.framebuffer.get());
        const double hook = platform::thread_cpu_seconds() - start;
        list->end();
        const PRISMO::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // The next call records into the same list and signals the same fence, so the GPU must
        // have finished with both.
        queue->waitForCommandFence(fence.get());
        return {hook, device.buffers - buffers, device.textures - textures};
    }

private:
    // Not owned: the device must outlive the Bench, and main therefore declares it first.
    bench_support::CountingDevice& device;
    std::unique_ptr<PRISMO::RenderCommandQueue> queue;
    std::unique_ptr<PRISMO::RenderCommandList> list;
    std::unique_ptr<PRISMO::RenderCommandFence> fence;
    Target target;
};

}  // namespace

int main() {
    bench_support::VulkanDevice vulkan;
    // A machine without Vulkan skips the benchmark with exit code 0 instead of reporting a
    // failure.
    if (!vulkan.device) {
        std::printf("no Vulkan device\n");
        return 0;
    }
    bench_support::CountingDevice device(vulkan.device.get());
    UiHookServices services;
    services.asset_path = &asset;
    services.create_menus = &build_settings;
    // Reads g_settings at the time of the call, so it returns the null id until build_settings has
    // run.
    services.launcher_context_id = [] { return g_settings; };
    set_ui_hook_services(services);
    {
        // The inner scope ends the Bench, and with it the hook, before the services are cleared
        // and the device goes away.
        Bench bench(*vulkan.renderInterface, device);
        // Measured apart from the loop, as this frame bears the set-up cost the later ones are
        // compared with.
        const Frame first = bench.frame();
        Frame unchanged;
        for (int i = 0; i < kUnchangedFrames; ++i) {
            const Frame f = bench.frame();
            // Each time is divided before it is added, which yields the mean directly. The counts
            // stay sums, so a single buffer created in any of the 200 frames remains visible.
            unchanged.hook_seconds += f.hook_seconds / kUnchangedFrames;
            unchanged.buffers += f.buffers;
            unchanged.textures += f.textures;
        }
        // For example, 0.5 ms against a first frame of 4 ms gives 0.125, printed as 12.5 %.
        const double ratio = unchanged.hook_seconds / first.hook_seconds;
        std::printf("draw hook, first frame:     %8.3f ms CPU, %d buffers and %d textures created\n",
                    first.hook_seconds * 1e3, first.buffers, first.textures);
        std::printf("draw hook, unchanged frame: %8.3f ms CPU (mean of %d), %d buffers and %d textures created\n",
                    unchanged.hook_seconds * 1e3, kUnchangedFrames, unchanged.buffers, unchanged.textures);
        std::printf("unchanged / first: %.1f %% (goal at most 20 %%)\n", ratio * 100.0);
    }
    set_ui_hook_services({});
    // The goals are only printed; missing them does not change the exit code.
    return 0;
}
