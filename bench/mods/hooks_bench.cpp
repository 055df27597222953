// The cost of one hook slot and one event, each with one empty callback, next to two copies of the register
// context measured in the same run (the goal: at most 1.5 times that), and the allocations per call after the
// first (the goal: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "game/mods/mod_events.h"
#include "game/mods/mod_hooks.h"

namespace {

std::atomic<std::size_t> allocations{0};

void empty_callback(std::uint8_t*, vantic_context* ctx) { benchmark::DoNotOptimize(ctx); }

void report_allocations(benchmark::State& state, std::size_t before) {
    state.counters["allocations_per_call"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_TwoContextCopies(benchmark::State& state) {
    vantic_context ctx{};
    vantic_context saved{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(&ctx);
        saved = ctx;
        benchmark::ClobberMemory();
        ctx = saved;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwoContextCopies);

void BM_RunHookOneEmptyCallback(benchmark::State& state) {
    vantic::mods::setup_hooks(1);
    vantic::mods::register_hook(0, 0, &empty_callback);
    vantic_context ctx{};
    vantic::mods::run_hook(nullptr, &ctx, 0);
    const std::size_t before = allocations.load();
    for (auto _ : state) vantic::mods::run_hook(nullptr, &ctx, 0);
    report_allocations(state, before);
    vantic::mods::reset_hooks();
}
BENCHMARK(BM_RunHookOneEmptyCallback);

void BM_TriggerEventOneEmptyCallback(benchmark::State& state) {
    vantic::mods::setup_events(1);
    vantic::mods::register_event_callback(0, 0, &empty_callback);
    vantic_context ctx{};
    vantic_trigger_event(nullptr, &ctx, 0);
    const std::size_t before = allocations.load();
    for (auto _ : state) vantic_trigger_event(nullptr, &ctx, 0);
    report_allocations(state, before);
    vantic::mods::reset_events();
}
BENCHMARK(BM_TriggerEventOneEmptyCallback);

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
