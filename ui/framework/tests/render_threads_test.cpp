// The draw hook presenting frames on this thread while a mod thread, through the exports, builds and shows a
// context and creates, shows and destroys textures. Run under ThreadSanitizer by the "tsan" label.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "console/os/rdram.h"
#include "console/runtime/heap.h"
#include "gpu_frame.h"
#include "ui/core/ui_state.h"
#include "ui/framework/ui_api.h"
#include "ui/framework/ui_render_hooks.h"

namespace vanticui::test {
namespace {

// Guest address of the pixel data handed to the texture exports. Subtracting 0x80000000 gives its
// offset in rdram, here 0x100000.
constexpr uint32_t kPixels = 0x80100000;
constexpr uint32_t kHeap = 0x80300000;

void no_box(const char*, const char*) {}

class RenderThreadsTest : public GpuFrameTest {
protected:
    // The hook services must be set before the test body calls init_hook, and the heap must exist
    // before the mod thread makes its first export call.
    void SetUp() override {
        GpuFrameTest::SetUp();
        set_message_box_backend(&no_box);
        UiHookServices services;
        services.sample_count = 1;
        set_ui_hook_services(services);
        rdram = palimon::reserve_rdram();
        ASSERT_NE(rdram, nullptr);
        vantic::init_heap(rdram, kHeap);
        // A 2x2 RGBA texture takes 2 * 2 * 4 = 16 bytes. With every byte 0xFF, the byte order
        // inside a word makes no difference.
        for (uint32_t i = 0; i < 16; ++i) rdram[kPixels - 0x80000000u + i] = 0xFF;
    }
    void TearDown() override {
        deinit_hook();
        set_ui_hook_services({});
        set_message_box_backend(nullptr);
        palimon::release_rdram(rdram);
        GpuFrameTest::TearDown();
    }
    // Arguments go into the registers from r4 on, which relies on r0 and its successors lying next
    // to each other in the context. Each value is sign-extended from 32 bits, so 0x80100000
    // becomes a negative 64-bit number.
    static void call(vantic_func_t f, uint8_t* rdram, vantic_context& ctx, std::initializer_list<uint32_t> args) {
        int n = 4;
        for (uint32_t v : args) (&ctx.r0)[n++] = int64_t(int32_t(v));
        f(rdram, &ctx);
    }
    // What a mod does on its own thread: a context with an image, then textures swapped under it.
    void mod_thread(std::atomic<bool>& done) {
        vantic_context ctx{};
        call(&vanticui_create_context, rdram, ctx, {});
        const uint32_t context = uint32_t(ctx.r2);
        call(&vanticui_create_texture_rgba32, rdram, ctx, {kPixels, 2, 2});
        uint32_t texture = uint32_t(ctx.r2);
        call(&vanticui_open_context, rdram, ctx, {context});
        // 0xFFFFFFFE is the id that stands for the context's root element, so the image view goes
        // directly under the root.
        call(&vanticui_create_imageview, rdram, ctx, {context, 0xFFFFFFFE, texture});
        const uint32_t image = uint32_t(ctx.r2);
        call(&vanticui_close_context, rdram, ctx, {context});
        call(&vanticui_show_context, rdram, ctx, {context});
        for (int i = 0; i < 20; ++i) {
            call(&vanticui_create_texture_rgba32, rdram, ctx, {kPixels, 2, 2});
            const uint32_t next = uint32_t(ctx.r2);
            call(&vanticui_open_context, rdram, ctx, {context});
            call(&vanticui_set_imageview_texture, rdram, ctx, {image, next});
            call(&vanticui_close_context, rdram, ctx, {context});
            // The old texture is destroyed only after the image view has been pointed at the new
            // one. The frame thread may still be drawing with the old one at this moment, which is
            // the overlap the test is after.
            call(&vanticui_destroy_texture, rdram, ctx, {texture});
            texture = next;
            std::this_thread::yield();
        }
        // This comes last, so the frame loop keeps drawing for as long as exports are being
        // called.
        done = true;
    }

    uint8_t* rdram = nullptr;
};

TEST_F(RenderThreadsTest, DrawHookAgainstContextsAndTexturesFromAModThread) {
    init_hook(renderInterface.get(), device.get());
    std::atomic<bool> done{false};
    std::thread mod([&] { mod_thread(done); });
    int frames = 0;
    // The minimum of three frames makes the hook draw even when the mod thread finishes before the
    // first frame.
    while (!done || frames < 3) {
        frame_with(32, 32, {0, 0, 0, 255},
                   [](PRISMO::RenderCommandList& l, PRISMO::RenderFramebuffer& f) { draw_hook(&l, &f); });
        ++frames;
    }
    // The thread uses rdram and the local flag, so it must end before this body returns and
    // TearDown releases the memory.
    mod.join();
    EXPECT_TRUE(is_any_context_shown());
}

}  // namespace
}  // namespace vanticui::test
