// Costs of the interface engine on a 1,000-element settings-sized document, with the ratios our goals name
// printed at the end of one run:
//   a frame with nothing changed     <= 5 % of a full style + layout + geometry pass
//   a frame with one changed text    <= 25 % of a full pass
//   shaping a paragraph from cache   >= 10x faster than shaping it the first time
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench_support/null_rml_render.h"
#include "ratio_reporter.h"
#include "ui/engine/context.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/system.h"

namespace {

// Measures what a frame costs the interface engine when everything, nothing or one text has
// changed, and what shaping a paragraph costs with and without its cache. The benchmarks share one
// document, generated in memory from this sheet and laid out once before timing starts, and work
// on it in place, so each leaves its state to the next. RatioReporter collects their times, and
// main divides them after the run, because the goals are relative and not tied to one machine's
// speed.
const char* kSheet = R"(
body { font-family: Lato; font-size: 16dp; color: #f2f2f2; display: flex; flex-direction: column; }
.tabs { display: flex; flex-direction: row; gap: 8dp; height: 48dp; }
.tab { padding: 8dp 16dp; border-bottom: 2dp #00000000; }
.tab:hover { border-bottom-color: #17d6e8; }
.list { flex: 1 1 auto; overflow-y: auto; padding: 16dp; }
.row { display: flex; flex-direction: row; align-items: center; padding: 8dp; margin-bottom: 4dp;
       border-radius: 6dp; background-color: #ffffff0c; }
.row:hover { background-color: #ffffff20; }
.label { width: 40%; }
.label .title { font-size: 20dp; font-weight: bold; }
.label .hint { font-size: 14dp; color: #cccccc; }
.options { display: flex; flex-direction: row; flex: 1; justify-content: flex-end; gap: 6dp; }
.option { padding: 4dp 10dp; border: 1dp #f2f2f2a0; border-radius: 4dp; }
.option[checked] { background-color: #1a1820; }
.value { width: 60dp; text-align: right; }
scrollbarvertical { width: 8dp; } sliderbar { background-color: #ffffff40; border-radius: 4dp; }
)";

// Builds the markup by plain concatenation. Row 45, for example, gets the checked attribute on
// choice 1 (45 % 4), the id v45 and the value 135 (45 * 3). BM_OneTextChanged looks that id up, so
// the ids must keep this form.
std::string settings_document() {
    std::string body = "<div class='tabs'>";
    for (int t = 0; t < 6; ++t) body += "<div class='tab'>Tab " + std::to_string(t) + "</div>";
    body += "</div><div class='list'>";

    // 100 rows of ten elements each: about 1,000 elements with the tabs.
    for (int r = 0; r < 100; ++r) {
        body += "<div class='row'><div class='label'><div class='title'>Setting number " + std::to_string(r) +
                "</div><div class='hint'>What this option changes in the game, in a short line</div></div>"
                "<div class='options'>";
        for (int o = 0; o < 4; ++o) {
            body += std::string("<div class='option'") + (o == r % 4 ? " checked" : "") + ">Choice " +
                    std::to_string(o) + "</div>";
        }
        body += "</div><div class='value' id='v" + std::to_string(r) + "'>" + std::to_string(r * 3) + "</div></div>";
    }
    body += "</div>";
    return std::string("<rml><head><style>") + kSheet + "</style></head><body>" + body + "</body></rml>";
}

// The order of the members matters: system takes the address of render and context is built on
// system, so construction runs downwards and destruction upwards. The fonts are loaded before the
// document, whose layout needs their metrics. The closing update and render take the first-time
// work out of the measurements.
struct Fixture {
    bench_support::NullRmlRender render;
    qrml::System system{&render};
    std::unique_ptr<qrml::Context> context;
    qrml::Document* doc = nullptr;
    Fixture() {
        for (const char* f : {"Lato-Regular", "Lato-Italic", "Lato-Bold", "Lato-BoldItalic"}) {
            system.fonts().load_face(std::string("/usr/share/fonts/truetype/lato/") + f + ".ttf");
        }
        context = std::make_unique<qrml::Context>(system, "main", qrml::Vec2i{1920, 1080});
        doc = context->load_document_from_memory(settings_document(), "settings.rml");
        doc->show();
        context->update();
        context->render();
    }
};

// Built on the first call and kept until exit. The library may call a benchmark function several
// times while it settles on an iteration count, and this keeps the document from being rebuilt
// each time.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FullPass(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Without this call the update would find nothing changed and the loop would measure the
        // same as BM_UnchangedFrame.
        f.doc->invalidate();
        f.context->update();
        f.context->render();
    }
}
BENCHMARK(BM_FullPass)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& state) {
    Fixture& f = fixture();
    // Takes up changes still pending from earlier work, so the timed updates start from a settled
    // document.
    f.context->update();
    for (auto _ : state) {
        f.context->update();
        f.context->render();
    }
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_OneTextChanged(benchmark::State& state) {
    Fixture& f = fixture();
    qrml::Element* text = f.doc->get_element_by_id("v45")->child(0);
    int n = 0;
    for (auto _ : state) {
        // Alternates between 100 and 101, so the text differs from the previous one on every pass
        // while its length stays at three digits.
        text->set_text(std::to_string(100 + (n++ & 1)));
        f.context->update();
        f.context->render();
    }
}
BENCHMARK(BM_OneTextChanged)->Unit(benchmark::kMicrosecond);

const char* kParagraph =
    "Quorvan Blocks keeps your settings in one place: graphics, sound, controls and mods. Every option shows what it "
    "changes before you apply it, and nothing is written until you leave the menu.";

void BM_ShapeFirst(benchmark::State& state) {
    Fixture& f = fixture();
    int face = f.system.fonts().match("Lato", false, 400);
    for (auto _ : state) {
        // Clearing lies inside the timed loop, so its cost is part of the figure. It has to happen
        // on every pass, since the first shape call would otherwise serve the later ones from the
        // cache.
        f.system.fonts().clear_shape_cache();
        benchmark::DoNotOptimize(f.system.fonts().shape(kParagraph, face, 16, 0).width);
    }
}
BENCHMARK(BM_ShapeFirst)->Unit(benchmark::kMicrosecond);

void BM_ShapeCached(benchmark::State& state) {
    Fixture& f = fixture();
    int face = f.system.fonts().match("Lato", false, 400);
    // Fills the cache before timing, which matters when a filter runs this benchmark alone. The
    // arguments must match those in the loop, or the first timed call would shape the text anew.
    f.system.fonts().shape(kParagraph, face, 16, 0);
    for (auto _ : state) benchmark::DoNotOptimize(f.system.fonts().shape(kParagraph, face, 16, 0).width);
}
BENCHMARK(BM_ShapeCached)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.per_iteration;
    // Times are stored in each benchmark's own unit, so both sides of a ratio must be registered
    // with the same one. The count checks keep operator[] from inserting a zero entry for a
    // benchmark that did not run; -1 stands for that case.
    auto ratio = [&](const char* a, const char* b) { return t.count(a) && t.count(b) ? t[a] / t[b] : -1.0; };
    // Walks the tree with an explicit stack, starting at the document itself. Text nodes are
    // visited but add 0, so only elements count.
    std::printf("\nelements in the document: %zu\n", [] {
        size_t n = 0;
        std::vector<qrml::Element*> stack{fixture().doc};
        while (!stack.empty()) {
            qrml::Element* e = stack.back();
            stack.pop_back();
            n += !e->is_text();
            for (size_t i = 0; i < e->child_count(); ++i) stack.push_back(e->child(i));
        }
        return n;
    }());
    double unchanged = ratio("BM_UnchangedFrame", "BM_FullPass");
    double text = ratio("BM_OneTextChanged", "BM_FullPass");
    // Here the slower case is on top, so larger is better: 50 us first and 2 us cached give 25.0x.
    double shape = ratio("BM_ShapeFirst", "BM_ShapeCached");
    std::printf("unchanged frame / full pass: %.2f %% (goal <= 5 %%) %s\n", unchanged * 100,
                unchanged <= 0.05 ? "met" : "MISSED");
    std::printf("one changed text / full pass: %.2f %% (goal <= 25 %%) %s\n", text * 100,
                text <= 0.25 ? "met" : "MISSED");
    std::printf("first shaping / cached shaping: %.1fx (goal >= 10x) %s\n", shape, shape >= 10 ? "met" : "MISSED");
    return 0;
}
