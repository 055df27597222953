// Test-only renderer: rasterises the render contract on the CPU (bilinear sampling, straight-alpha blending,
// scissor) into an RGBA8 image that can be saved as PNG.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/engine/render_interface.h"

namespace qrml::test {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Colour at(int x, int y) const;
    bool save_png(const std::string& path) const;
    static bool load_png(const std::string& path, Image& out);
};

class CpuRaster : public RenderInterface {
public:
    CpuRaster(int width, int height, Colour clear);

    void render_geometry(const Vertex* vertices, int vertex_count, const int* indices, int index_count,
                         TextureHandle texture, Vec2 translation) override;
    void enable_scissor(bool enable) override { scissor_on_ = enable; }
    void set_scissor(int x, int y, int width, int height) override;
    bool load_texture(TextureHandle& handle, Vec2i& dimensions, const std::string& source) override;
    bool generate_texture(TextureHandle& handle, const uint8_t* rgba, Vec2i dimensions) override;
    void release_texture(TextureHandle handle) override;
    void set_transform(const float* matrix) override { (void)matrix; }

    void clear(Colour c);
    // Images that load_texture answers by source name.
    void provide(const std::string& source, Image image) { named_[source] = std::move(image); }
    const Image& target() const { return target_; }

    std::vector<std::string> load_requests;
    int generated = 0;
    int released = 0;
    int draw_calls = 0;

private:
    Colour sample(const Image& tex, float u, float v) const;
    Image target_;
    std::map<std::string, Image> named_;
    std::map<TextureHandle, Image> textures_;
    TextureHandle next_ = 1;
    bool scissor_on_ = false;
    int sx_ = 0, sy_ = 0, sw_ = 0, sh_ = 0;
};

// Compares with a checked-in PNG: each channel may differ by `tolerance`, and at most `max_bad` pixels beyond it.
// Writes "<name>.actual.png" and "<name>.diff.png" next to the test binary on failure, and rewrites the golden
// instead when QRML_UPDATE_GOLDENS is set. Returns an empty string on success, else what went wrong.
std::string compare_golden(const Image& actual, const std::string& golden_path, int tolerance, int max_bad);

}  // namespace qrml::test
