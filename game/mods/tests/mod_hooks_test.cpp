// Running hook slots: entry callbacks in load order and return callbacks in reverse, registers put back after
// each callback, nesting, the result getters, events fired from a return hook, several threads, and the fatal
// end for a slot beyond the table.
#include "game/mods/mod_hooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/runtime/overlays.h"
#include "game/mods/mod_events.h"
#include "three_mods_fixture.h"

namespace {

using mods_test::note;
using mods_test::trace;

// Runs one getter the way a return hook would and hands back the registers it wrote. `hooked`
// becomes the saved context through run_hook, while the getter writes into the separate `out`.
// Giving it the callback's own context would lose the answer, because run_hook puts the registers
// back after each callback.
vantic_context getter_result(const char* name, const vantic_context& hooked) {
    vantic_func_t getter = vantic::overlays::get_base_export(name);
    EXPECT_NE(getter, nullptr) << name;
    vantic_context seen{};
    // Marker values: a register the getter leaves alone still holds them afterwards, so a stray
    // write shows up in the caller's comparison.
    seen.r2 = seen.r3 = 0x5555;
    // The two halves differ, so a getter that writes only the low word of f0 can be told from one
    // that writes all 64 bits.
    seen.f0.u64 = 0x1111222233334444ull;
    // The hooked function's registers, as a return hook sees them through the saved context.
    static thread_local vantic_context out;
    // The lambda below captures nothing, so it reaches the getter and the result through these
    // statics. They outlive the call and must be set again each time.
    static thread_local vantic_func_t call;
    call = getter;
    out = seen;
    vantic::mods::setup_hooks(1);
    vantic::mods::register_hook(0, 0, [](std::uint8_t* rdram, vantic_context*) { call(rdram, &out); });
    vantic_context ctx = hooked;
    // The memory pointer is null, so a getter run here has to work from the saved registers alone.
    vantic::mods::run_hook(nullptr, &ctx, 0);
    // Empties the table so that the next call can set up slot 0 afresh.
    vantic::mods::reset_hooks();
    return out;
}

class ModHooks : public mods_test::ThreeMods {
protected:
    void SetUp() override {
        ThreeMods::SetUp();
        vantic::overlays::reset_overlays();
        vantic::mods::register_hook_getters();
    }
    // Hooks, events and overlays live in global tables that outlast the fixture, so each test has
    // to leave them empty for the next.
    void TearDown() override {
        vantic::mods::reset_hooks();
        vantic::mods::reset_events();
        vantic::overlays::reset_overlays();
    }
};

TEST_F(ModHooks, EntryCallbacksRunInLoadOrderReturnCallbacksReversedAndRegistersComeBack) {
    vantic::mods::setup_hooks(2);
    // Slot 0 keeps the entry type it has by default; only slot 1 runs as a return hook.
    vantic::mods::set_hook_type(1, true);
    for (std::uint64_t slot : {0u, 1u}) {
        // The middle argument is the mod's place in the load order. Registering 2, 0, 1 keeps the
        // expected a, b, c from coming out merely by order of registration.
        vantic::mods::register_hook(slot, 2, &note<'c'>);
        vantic::mods::register_hook(slot, 0, &note<'a'>);
        vantic::mods::register_hook(slot, 1, &note<'b'>);
    }
    // Comes after the last registration, since the callbacks of all mods must be known before they
    // can be put in order.
    vantic::mods::finish_hook_setup(context_);
    vantic_context ctx{};
    ctx.r4 = 1;
    ctx.r2 = 3;
    vantic::mods::run_hook(rdram_.get(), &ctx, 0);
    trace += "| ";
    vantic::mods::run_hook(rdram_.get(), &ctx, 1);
    EXPECT_EQ(trace, "a1 b1 c1 | c1 b1 a1 ");
    EXPECT_EQ(ctx.r4, 1u);
    EXPECT_EQ(ctx.r2, 3u);
}

TEST_F(ModHooks, GettersReadTheHookedFunctionsResult) {
    // v0, v1 and f0 are what the hooked function left; the want_ fields are what the getter's
    // caller should then hold.
    struct Row {
        const char* name;
        std::uint64_t v0, v1, f0;
        std::uint64_t want_v0, want_v1, want_f0;
    };
    const std::uint64_t untouched = 0x5555, f_untouched = 0x1111222233334444ull;
    // Example: s32 keeps the low word of 0x123480000000, which is 0x80000000, and sign-extends it
    // to 0xFFFFFFFF80000000. u32 sign-extends too, as MIPS does with 32-bit values in 64-bit
    // registers, whereas u16 and u8 zero-extend. The 64-bit getters return a pair, high word in v0
    // and low word in v1, each cut to 32 bits: 0x100000002 gives 2.
    const Row rows[] = {
        {"vantichook_get_return_s32", 0x123480000000ull, 0, 0, 0xFFFFFFFF80000000ull, untouched, f_untouched},
        {"vantichook_get_return_u32", 0x80000001ull, 0, 0, 0xFFFFFFFF80000001ull, untouched, f_untouched},
        {"vantichook_get_return_ptr", 0x7FFFFFFFull, 0, 0, 0x7FFFFFFFull, untouched, f_untouched},
        {"vantichook_get_return_s16", 0x18000ull, 0, 0, 0xFFFFFFFFFFFF8000ull, untouched, f_untouched},
        {"vantichook_get_return_u16", 0x18000ull, 0, 0, 0x8000ull, untouched, f_untouched},
        {"vantichook_get_return_s8", 0x1F0ull, 0, 0, 0xFFFFFFFFFFFFFFF0ull, untouched, f_untouched},
        {"vantichook_get_return_u8", 0x1F0ull, 0, 0, 0xF0ull, untouched, f_untouched},
        {"vantichook_get_return_s64", 0x100000002ull, 0x80000003ull, 0, 2, 0xFFFFFFFF80000003ull, f_untouched},
        {"vantichook_get_return_u64", 0x7ull, 0x9ull, 0, 7, 9, f_untouched},
        // Single precision: the low word only, the upper half of f0 stays.
        {"vantichook_get_return_float", 0, 0, 0xAAAAAAAA3F800000ull, untouched, untouched, 0x111122223F800000ull},
        {"vantichook_get_return_double", 0, 0, 0x400921FB54442D18ull, untouched, untouched, 0x400921FB54442D18ull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vantic_context hooked{};
        hooked.r2 = row.v0;
        hooked.r3 = row.v1;
        hooked.f0.u64 = row.f0;
        const vantic_context seen = getter_result(row.name, hooked);
        EXPECT_EQ(seen.r2, row.want_v0);
        EXPECT_EQ(seen.r3, row.want_v1);
        EXPECT_EQ(seen.f0.u64, row.want_f0);
    }
    // Outside any hook the getters read the zero-filled bottom context.
    vantic_context outside{};
    // A nonzero start shows that the getter really writes 0 and does not just leave the register
    // alone.
    outside.r2 = 99;
    vantic::overlays::get_base_export("vantichook_get_return_s32")(rdram_.get(), &outside);
    EXPECT_EQ(outside.r2, 0u);
}

// The inner hooked function's callback sees the inner context; back in the outer callback, the getter reads the
// outer hooked function's saved context again.
vantic_func_t inner_body;
void outer_callback(std::uint8_t* rdram, vantic_context* ctx) {
    // Works on a copy, so the nested call's result of 20 never enters the outer callback's own
    // registers.
    vantic_context inner = *ctx;
    inner.r2 = 20;
    inner_body(rdram, &inner);
    // Has to follow the nested call: it gives 10 only if the inner saved context was dropped when
    // that run ended.
    vantic::overlays::get_base_export("vantichook_get_return_s32")(rdram, ctx);
    trace += "outer" + std::to_string(ctx->r2) + " ";
}
void inner_callback(std::uint8_t* rdram, vantic_context* ctx) {
    vantic::overlays::get_base_export("vantichook_get_return_s32")(rdram, ctx);
    trace += "inner" + std::to_string(ctx->r2) + " ";
}

TEST_F(ModHooks, ACallbackThatRunsAnotherHookedFunctionSeesBothContextsInTurn) {
    vantic::mods::setup_hooks(2);
    vantic::mods::set_hook_type(0, true);
    vantic::mods::set_hook_type(1, true);
    vantic::mods::register_hook(0, 0, &outer_callback);
    vantic::mods::register_hook(1, 1, &inner_callback);
    vantic::mods::finish_hook_setup(context_);
    // Stands for a second hooked function that has just finished: it runs slot 1 with the caller's
    // registers as the result.
    inner_body = [](std::uint8_t* rdram, vantic_context* ctx) { vantic::mods::run_hook(rdram, ctx, 1); };
    vantic_context ctx{};
    ctx.r2 = 10;
    vantic::mods::run_hook(rdram_.get(), &ctx, 0);
    EXPECT_EQ(trace, "inner20 outer10 ");
    EXPECT_EQ(ctx.r2, 10u);
}

// The event's callbacks run inside this call, while the hook's saved context is still the current
// one, which is how they can read 31.
void fires_event(std::uint8_t* rdram, vantic_context* ctx) { vantic_trigger_event(rdram, ctx, 0); }
void event_reads_result(std::uint8_t* rdram, vantic_context* ctx) {
    vantic::overlays::get_base_export("vantichook_get_return_s32")(rdram, ctx);
    trace += "event" + std::to_string(ctx->r2) + " ";
}

TEST_F(ModHooks, AnEventFiredFromAReturnHookGivesItsCallbacksTheHookedResult) {
    vantic::mods::setup_hooks(1);
    vantic::mods::set_hook_type(0, true);
    vantic::mods::register_hook(0, 0, &fires_event);
    vantic::mods::setup_events(1);
    vantic::mods::register_event_callback(0, 1, &event_reads_result);
    vantic_context ctx{};
    ctx.r2 = 31;
    vantic::mods::run_hook(rdram_.get(), &ctx, 0);
    EXPECT_EQ(trace, "event31 ");
}

// Each thread keeps its own saved contexts: getters on one thread never see another thread's hooked result.
TEST_F(ModHooks, HooksOnSeveralThreadsKeepTheirOwnSavedContexts) {
    // The table is filled before the threads start and they only run the slot, so what they could
    // mix up is the saved contexts.
    vantic::mods::setup_hooks(1);
    vantic::mods::set_hook_type(0, true);
    vantic::mods::register_hook(0, 0, [](std::uint8_t* rdram, vantic_context* ctx) {
        const std::uint64_t expected = ctx->r2;
        // Reading many times within one callback gives the other threads time to enter their own
        // hooks in between.
        for (int i = 0; i < 50; ++i) {
            vantic_context probe{};
            vantic::overlays::get_base_export("vantichook_get_return_s32")(rdram, &probe);
            if (probe.r2 != expected) trace += "mixed ";
        }
    });
    std::vector<std::thread> threads;
    std::vector<std::string> traces(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                vantic_context ctx{};
                // Thread t uses t * 1000 to t * 1000 + 199, for example 2000 to 2199 for t = 2, so
                // no two threads share a result and a mix-up cannot go unnoticed.
                ctx.r2 = static_cast<std::uint64_t>(t * 1000 + i);
                vantic::mods::run_hook(rdram_.get(), &ctx, 0);
            }
            // `traces` has its full size before the threads start and each writes its own element,
            // so no lock is needed.
            traces[t] = trace;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : traces) EXPECT_EQ(text, "");
}

TEST_F(ModHooks, ASlotAtTheEndOfTheTableEndsTheProcess) {
    // Three slots make 0 to 2 valid; 3 is the first index past the end.
    vantic::mods::setup_hooks(3);
    vantic_context ctx{};
    // The statement runs in a child process, so the exit does not end the test run. Only stderr is
    // matched, hence the dup2 that sends stdout there too; `(.|\n)*` lets the match span the lines
    // between both messages.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            vantic::mods::run_hook(rdram_.get(), &ctx, 3);
        },
        ::testing::ExitedWithCode(1),
        "Hook slot 3 triggered, but only 3 hook slots have been registered!\n(.|\n)*Encountered an error with "
        "loaded mods: hook slot out of bounds");
}

}  // namespace
