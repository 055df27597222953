// A render interface over the validated software device, frames drawn into a B8G8R8A8 target and read back as
// RGBA, and golden comparison: each channel may differ by `tolerance`, at most `max_bad` pixels beyond it. On a
// mismatch "<name>.actual.png" and "<name>.diff.png" are written next to the test binary; with
// UI_UPDATE_GOLDENS set the golden is rewritten instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../src/ui_render_interface_impl.h"
#include "ui/framework/ui_render_interface.h"
#include "vulkan_test_fixture.h"

namespace vanticui::test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Rgba at(int x, int y) const;
};

// Where the hooks find their assets in tests: the faces in the build's "assets" folder, the rest in the tests' own.
std::filesystem::path ui_test_asset(const std::string& name);
// Reads a PNG file as RGBA; false when it cannot be read or decoded.
bool load_png(const std::string& path, Picture& out);
// A PNG file's bytes holding `picture`.
std::vector<char> encode_png(const Picture& picture);
std::string compare_golden(const Picture& actual, const std::string& golden_path, int tolerance, int max_bad);
bool near(Rgba got, Rgba want, int tolerance);

class GpuFrameTest : public prismo_test::VulkanTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Rebuilds the render interface with a forced sample count (0: the device's choice).
    void init_interface(uint32_t sample_count);
    // Clears the target to `clear`, runs start, `draw` and end, submits, and reads the target back.
    Picture frame(int width, int height, Rgba clear, const std::function<void()>& draw);
    // The same around `record`, which gets the list with the target bound and the target's framebuffer.
    Picture frame_with(int width, int height, Rgba clear,
                       const std::function<void(PRISMO::RenderCommandList&, PRISMO::RenderFramebuffer&)>& record);
    RmlRenderInterface_PRISMO_impl& impl() { return *ui.impl(); }

    RmlRenderInterface_PRISMO ui;
    std::unique_ptr<PRISMO::RenderTexture> target;
    std::unique_ptr<PRISMO::RenderFramebuffer> framebuffer;
    int target_width = 0, target_height = 0;
};

}  // namespace vanticui::test
