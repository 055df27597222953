// Prints the time from the interface's start (fonts, models, documents) to the first drawn launcher frame, and
// from there to the first drawn settings menu, against the goals of 300 ms and 50 ms. One cold run per process;
// run it a few times and take the smallest figures.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "qrml/context.h"
#include "qrml/controls.h"
#include "qrml/font_engine.h"
#include "qrml/system.h"
#include "vanticui/menus/config_menu.h"
#include "vanticui/menus/launcher.h"
#include "vanticui/ui_event_listeners.h"

namespace {

// Accepts everything and draws nothing, so the figures are the menus' and the engine's own work.
class NullRender : public qrml::RenderInterface {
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
        h = 2;
        return true;
    }
    void release_texture(qrml::TextureHandle) override {}
    void set_transform(const float*) override {}
};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::string assets = QVC_ASSETS_DIR;
    NullRender render;
    vanticui::UiEventListenerInstancer instancer;
    auto start = std::chrono::steady_clock::now();
    qrml::System system(&render);
    for (const char* face : {"Lato-Regular.ttf", "Lato-Bold.ttf"}) {
        system.fonts().load_face(std::string("/usr/share/fonts/truetype/lato/") + face);
    }
    system.set_event_listener_instancer(&instancer);
    vanticui::register_launcher_events(instancer);
    vanticui::register_config_events(instancer);
    auto context = std::make_unique<qrml::Context>(system, "main", qrml::Vec2i{1920, 1080});
    vanticui::make_launcher_bindings(*context);
    vanticui::make_config_bindings(*context);
    qrml::Document* launcher = context->load_document(assets + "/launcher.rml");
    qrml::Document* config = context->load_document(assets + "/config_menu.rml");
    if (!launcher || !config) {
        std::printf("documents missing under %s\n", assets.c_str());
        return 1;
    }
    launcher->show();
    context->update();
    context->render();
    double to_launcher = ms_since(start);

    auto open = std::chrono::steady_clock::now();
    launcher->hide();
    config->show();
    context->update();
    context->render();
    double to_settings = ms_since(open);

    std::printf("start to first launcher frame: %8.2f ms (goal 300 ms, ratio %.2f)\n", to_launcher,
                to_launcher / 300.0);
    std::printf("launcher to first settings frame: %8.2f ms (goal 50 ms, ratio %.2f)\n", to_settings,
                to_settings / 50.0);
    context.reset();
    return 0;
}
