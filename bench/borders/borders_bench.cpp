// Composing one canvas per built-in style: "cold" starts from an empty asset cache, "cached" reuses it.
// Run: build/bin/borders_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "game/borders/borders.h"

namespace {

// The static's initialiser runs once, on the first call, and later calls return the same object. A
// failed load aborts the process, so callers never have to check for one.
const qvcws::Rom& rom() {
    static const qvcws::Rom loaded = [] {
        qvcws::Rom r;
        std::string error;
        if (!r.load(QVC_BORDER_CARTRIDGE, error)) std::abort();
        return r;
    }();
    return loaded;
}

const qvcws::Borders& builtin() {
    static const qvcws::Borders loaded = [] {
        qvcws::Borders b;
        std::string error;
        if (!b.loadManifest(qvcws::builtinManifest(), error)) std::abort();
        return b;
    }();
    return loaded;
}

void compose(benchmark::State& state, const char* style, const char* screen, bool cold) {
    // A private copy: what composing caches stays here, and the const set behind builtin() remains
    // as loaded, ready to be copied again.
    qvcws::Borders borders = builtin();
    qvcws::Image canvas;
    std::string error;
    for (auto _ : state) {
        // Assigning the unused set over the used one drops the cached assets; the clock is stopped
        // so that this copy is not counted.
        if (cold) {
            state.PauseTiming();
            borders = builtin();
            state.ResumeTiming();
        }
        if (!borders.compose(rom(), style, screen, 0, canvas, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
}

// Each use registers a pair: (bricks, title) gives bricks_title_cold and bricks_title_cached, both
// passing "bricks" and "title" as strings. The last line has no semicolon because the use supplies
// it.
#define QVC_BORDER_BENCH(style, screen)                                                                        \
    BENCHMARK_CAPTURE(compose, style##_##screen##_cold, #style, #screen, true)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(compose, style##_##screen##_cached, #style, #screen, false)->Unit(benchmark::kMillisecond)

QVC_BORDER_BENCH(bricks, title);
QVC_BORDER_BENCH(stage, stage0);
QVC_BORDER_BENCH(planks, other);
QVC_BORDER_BENCH(characters, stage3);

}  // namespace

BENCHMARK_MAIN();
