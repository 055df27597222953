// A game-editor frame with each tab shown, against the recording host: the goal is under 1 ms per frame.
#include <benchmark/benchmark.h>

#include "fake_editor_host.h"

namespace {

// Times editor frames with the named tab open; the benchmarks below differ only in the name they
// pass. Building the harness, filling in host data and opening the tab happen before the loop, so
// they stay out of the measured time. A tab that fails to open is reported as an error instead of
// timing a frame without it.
void editorFrame(benchmark::State& bench, const char* tab) {
    PRISMO::test::EditorHarness harness;
    harness.host.facts.sampleLocations = true;
    harness.host.packList.view.directories = {{"/packs/one", ""}};
    if (!harness.openTab(tab)) {
        bench.SkipWithError("tab not drawn");
        return;
    }
    harness.setMouse(ImVec2(1999.0f, 1999.0f), false);
    for (auto _ : bench) harness.frame();
}

void BM_Configuration(benchmark::State& bench) { editorFrame(bench, "Configuration"); }
void BM_Textures(benchmark::State& bench) { editorFrame(bench, "Textures"); }
void BM_Debugger(benchmark::State& bench) { editorFrame(bench, "Debugger"); }
void BM_Render(benchmark::State& bench) { editorFrame(bench, "Render"); }

BENCHMARK(BM_Configuration)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Textures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Debugger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
