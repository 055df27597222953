// Prints the time from the interface's start (fonts, models, documents) to the first drawn launcher frame, and
// from there to the first drawn settings menu, against the goals of 300 ms and 50 ms. One cold run per process;
// run it a few times and take the smallest figures.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_support/null_rml_render.h"
#include "bench_support/timing.h"
#include "ui/core/ui_event_listeners.h"
#include "ui/engine/context.h"
#include "ui/engine/controls.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/system.h"
#include "ui/menus/config_menu.h"
#include "ui/menus/launcher.h"

int main() {
    const std::string assets = QVC_ASSETS_DIR;
    bench_support::NullRmlRender render;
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
    double to_launcher = bench_support::msSince(start);

    auto open = std::chrono::steady_clock::now();
    launcher->hide();
    config->show();
    context->update();
    context->render();
    double to_settings = bench_support::msSince(open);

    std::printf("start to first launcher frame: %8.2f ms (goal 300 ms, ratio %.2f)\n", to_launcher,
                to_launcher / 300.0);
    std::printf("launcher to first settings frame: %8.2f ms (goal 50 ms, ratio %.2f)\n", to_settings,
                to_settings / 50.0);
    context.reset();
    return 0;
}
