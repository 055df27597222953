/*
 * Draws test frames on the GPU, brings them back to memory as RGBA pictures and judges them
 * against PNG files. A frame is recorded into a target that is kept as long as the size stays the
 * same, then read back and reordered from BGRA. The comparison answers with text: empty means a
 * match, anything else is the failure message for the test to print. The fixture has to initialise
 * the render interface before a frame is drawn and releases its GPU objects before the base class
 * ends.
 */
#include "gpu_frame.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "renderer/texture_cache/image_data.h"

namespace vanticui::test {

using namespace PRISMO;

// Rows are packed without padding, four bytes a pixel. In a picture 200 wide, (130, 35) starts at
// byte (35 * 200 + 130) * 4 = 28520. The coordinates are not checked, so callers must stay inside
// the picture.
Rgba Picture::at(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The channels are ints, so differences can be negative before abs() is taken. Alpha counts like
// the colours, and a difference equal to the tolerance still passes.
bool near(Rgba got, Rgba want, int tolerance) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}

std::filesystem::path ui_test_asset(const std::string& name) {
    if (name.ends_with(".ttf")) return std::filesystem::path(UI_FONT_DIR) / name;
    return std::filesystem::path(UI_TEST_DIR) / "assets" / name;
}

bool load_png(const std::string& path, Picture& out) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    uint32_t width = 0, height = 0;
    // On failure the width and height of `out` keep their old values, so a caller must not use the
    // picture after a false.
    if (!decodePng(bytes.data(), bytes.size(), out.rgba, width, height)) return false;
    out.width = int(width);
    out.height = int(height);
    return true;
}

namespace {

bool save_png(const Picture& picture, const std::string& path) {
    return stbi_write_png(path.c_str(), picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4) != 0;
}

// For example "goldens/boxes.png" becomes "boxes". A name without a dot is kept whole, since
// substr() then runs to the end.
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.rfind('.'));
}

}  // namespace

std::vector<char> encode_png(const Picture& picture) {
    std::vector<char> bytes;
    // The writer may hand over its output in several pieces, so each is added at the end.
    // `context` is the vector passed as `&bytes` below.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<char>*>(context);
        out->insert(out->end(), static_cast<char*>(data), static_cast<char*>(data) + size);
    };
    stbi_write_png_to_func(append, &bytes, picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4);
    return bytes;
}

std::string compare_golden(const Picture& actual, const std::string& golden_path, int tolerance, int max_bad) {
    // It is enough that the variable exists, whatever its value. Nothing is compared in this mode,
    // so a pass says only that the file was written.
    if (std::getenv("UI_UPDATE_GOLDENS") != nullptr) {
        return save_png(actual, golden_path) ? "" : "could not write " + golden_path;
    }
    Picture golden;
    if (!load_png(golden_path, golden)) return "no golden " + golden_path;
    // The loops below index both pictures with the size of `actual`, so a golden of another size
    // must be turned away first.
    if (golden.width != actual.width || golden.height != actual.height) return "size differs from " + golden_path;
    // Copied only for its size; each pixel is overwritten below, opaque black where the pictures
    // agree and opaque red where they do not.
    Picture diff = actual;
    int bad = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const bool same = near(actual.at(x, y), golden.at(x, y), tolerance);
            bad += same ? 0 : 1;
            uint8_t* p = &diff.rgba[(size_t(y) * diff.width + x) * 4];
            p[0] = same ? 0 : 255;
            p[1] = p[2] = 0;
            p[3] = 255;
        }
    }
    // The limit is inclusive: with 40 allowed, 40 bad pixels pass and 41 fail. The two pictures
    // are written only after a failure, to relative paths.
    if (bad <= max_bad) return "";
    const std::string name = base_name(golden_path);
    save_png(actual, name + ".actual.png");
    save_png(diff, name + ".diff.png");
    return std::to_string(bad) + " pixels differ from " + golden_path + " (see " + name + ".diff.png)";
}

void GpuFrameTest::SetUp() {
    VulkanTest::SetUp();
    init_interface(0);
}

void GpuFrameTest::TearDown() {
    // The interface and both render objects were created from the device, so they go before the
    // base class tears it down. The framebuffer goes before the texture it refers to.
    ui.reset();
    framebuffer.reset();
    target.reset();
    VulkanTest::TearDown();
}

void GpuFrameTest::init_interface(uint32_t sample_count) {
    ASSERT_TRUE(ui.init(renderInterface.get(), device.get(), sample_count));
}

Picture GpuFrameTest::frame(int width, int height, Rgba clear, const std::function<void()>& draw) {
    return frame_with(width, height, clear, [&](RenderCommandList& l, RenderFramebuffer& f) {
        ui.start(&l, width, height);
        draw();
        ui.end(&l, &f);
    });
}

Picture GpuFrameTest::frame_with(int width, int height, Rgba clear,
                                 const std::function<void(RenderCommandList&, RenderFramebuffer&)>& record) {
    // The target is reused while the size stays the same. On a change the old framebuffer is
    // dropped first, because it refers to the texture about to be replaced.
    if (width != target_width || height != target_height) {
        framebuffer.reset();
        target = makeTexture(uint32_t(width), uint32_t(height), RenderFormat::B8G8R8A8_UNORM,
                             RenderTextureFlag::RENDER_TARGET);
        const RenderTexture* attachments[] = {target.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(desc);
        target_width = width;
        target_height = height;
    }
    run([&](RenderCommandList& l) {
        // The target has to be in the colour-write layout before it is bound and cleared. This is
        // repeated each frame, since the readback uses the texture in between.
        const RenderTextureBarrier barrier{target.get(), RenderTextureLayout::COLOR_WRITE};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        l.setFramebuffer(framebuffer.get());
        l.clearColor(0, RenderColor{clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f});
        record(l, *framebuffer);
    });
    std::vector<uint8_t> bgra =
        readTexture(target.get(), uint32_t(width), uint32_t(height), RenderFormat::B8G8R8A8_UNORM);
    Picture picture{width, height, std::move(bgra)};
    // Swaps blue and red in place, as the target stores B, G, R, A and Picture promises R, G, B,
    // A.
    for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) std::swap(picture.rgba[i], picture.rgba[i + 2]);
    return picture;
}

}  // namespace vanticui::test
