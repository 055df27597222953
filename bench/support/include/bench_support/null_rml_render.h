#pragma once
// Accepts everything and draws nothing, so the figures are the interface engine's and the menus' own work.
#include <string>

#include "ui/engine/render_interface.h"

namespace bench_support {

class NullRmlRender : public qrml::RenderInterface {
public:
    void render_geometry(const qrml::Vertex*, int, const int*, int, qrml::TextureHandle, qrml::Vec2) override {}
    void enable_scissor(bool) override {}
    void set_scissor(int, int, int, int) override {}
    bool load_texture(qrml::TextureHandle& h, qrml::Vec2i& d, const std::string&) override {
        h = 1;
        d = {64, 64};
        return true;
    }
    bool generate_texture(qrml::TextureHandle& h, const uint8_t*, qrml::Vec2i) override {
        h = ++next;
        return true;
    }
    void release_texture(qrml::TextureHandle) override {}
    void set_transform(const float*) override {}

private:
    qrml::TextureHandle next = 1;
};

}  // namespace bench_support
