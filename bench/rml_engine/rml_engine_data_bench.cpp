// Data views: an update with one dirty variable against one with all 200 dirty, in one run with the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "ratio_reporter.h"
#include "ui/engine/context.h"
#include "ui/engine/data_model.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/style.h"
#include "ui/engine/system.h"

namespace {

// Measures how much dirty tracking saves when one of many bound variables changes. Each variable
// feeds one row of a generated document, and the benchmarks change values, mark them dirty through
// the handle and then update either the model alone or the whole context. main sets the two
// one-dirty times against their all-dirty counterparts. Nothing is rendered, as the system is
// created without a render interface.
constexpr int kViews = 200;

// The model is given the addresses of the elements of values, so the fixture must stay where it
// was built; the static in fixture() sees to that. Variables are bound before the document that
// names them is loaded. Row 7 holds the expression v7 + 1 and first reads "Value 1 of 7".
struct Fixture {
    qrml::System system{nullptr};
    std::unique_ptr<qrml::Context> context;
    qrml::Document* doc = nullptr;
    qrml::DataModelHandle handle;
    int values[kViews] = {};
    std::string names[kViews];

    Fixture() {
        system.fonts().load_face("/usr/share/fonts/truetype/lato/Lato-Regular.ttf");
        context = std::make_unique<qrml::Context>(system, "main", qrml::Vec2i{1920, 1080});
        qrml::DataModelConstructor c = context->create_data_model("bench");
        std::string body;
        for (int i = 0; i < kViews; ++i) {
            names[i] = "v" + std::to_string(i);
            c.bind(names[i], &values[i]);
            body += "<div class='row'>Value {{ " + names[i] + " + 1 }} of " + std::to_string(i) + "</div>";
        }
        handle = c.get_model_handle();
        doc = context->load_document_from_memory(
            "<rml><head><style>body { font-family: Lato; font-size: 14px; } .row { display: block; height: 5px; }"
            "</style></head><body data-model='bench'>" +
                body + "</body></rml>",
            "bench.rml");
        doc->show();
        context->update();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Only the model's views (what the dirty tracking saves).
void BM_ViewsOneDirty(benchmark::State& state) {
    Fixture& f = fixture();
    qrml::DataModel* m = f.context->get_data_model("bench");
    for (auto _ : state) {
        // The value really changes on each pass, so the view has a new text to produce. Writing to
        // the int does not tell the model anything; the dirty call does.
        ++f.values[0];
        f.handle.dirty_variable(f.names[0]);
        m->update();
    }
}
BENCHMARK(BM_ViewsOneDirty)->Unit(benchmark::kMicrosecond);

void BM_ViewsAllDirty(benchmark::State& state) {
    Fixture& f = fixture();
    qrml::DataModel* m = f.context->get_data_model("bench");
    for (auto _ : state) {
        for (int& v : f.values) ++v;
        f.handle.dirty_all_variables();
        m->update();
    }
}
BENCHMARK(BM_ViewsAllDirty)->Unit(benchmark::kMicrosecond);

// The whole context update a frame pays: views, then style, layout and geometry of what they changed.
void BM_FrameOneDirty(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        ++f.values[0];
        f.handle.dirty_variable(f.names[0]);
        // Unlike m->update() above, this also pays for the work that the changed text causes in
        // the document.
        f.context->update();
    }
}
BENCHMARK(BM_FrameOneDirty)->Unit(benchmark::kMicrosecond);

void BM_FrameAllDirty(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (int& v : f.values) ++v;
        f.handle.dirty_all_variables();
        f.context->update();
    }
}
BENCHMARK(BM_FrameAllDirty)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Installed before the first benchmark builds the fixture, so messages from loading the
    // document are caught too. They go to stderr and stay out of the figures on stdout.
    qrml::set_message_handler([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.per_iteration;
    auto ratio = [&](const char* a, const char* b) { return t.count(a) && t.count(b) ? t[a] / t[b] : -1.0; };
    double views = ratio("BM_ViewsOneDirty", "BM_ViewsAllDirty");
    double frame = ratio("BM_FrameOneDirty", "BM_FrameAllDirty");
    std::printf("\n%d bound views\n", kViews);
    // The test for views >= 0 makes the -1 of a benchmark that was filtered out print as MISSED.
    // With 3 us against 60 us the line shows 5.00 % and met.
    std::printf("views update, one dirty / all dirty: %.2f %% (goal <= 10 %%) %s\n", views * 100,
                views >= 0 && views <= 0.10 ? "met" : "MISSED");
    std::printf("whole frame update, one dirty / all dirty: %.2f %%\n", frame * 100);
    return 0;
}
