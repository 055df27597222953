// Firing mod events: callback order by load order, registers restored after each callback, nesting, and the
// fatal end for an index beyond the table.
#include "game/mods/mod_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "three_mods_fixture.h"

namespace {

using mods_test::trace;

// Each callback notes its name and the a0 it sees, then clobbers registers and writes RDRAM.
template <char Name>
void note_and_write(std::uint8_t* rdram, vantic_context* ctx) {
    mods_test::note<Name>(rdram, ctx);
    const auto value = static_cast<std::uint32_t>(Name);
    std::memcpy(rdram + 0x100, &value, 4);  // guest address 0x80000100
}

void nests(std::uint8_t* rdram, vantic_context* ctx) {
    trace += "n ";
    // The new a0 is the entry value of the inner event, so its callbacks see 5. When the trigger
    // returns, a0 must be 5 again, whatever those callbacks did to it.
    ctx->r4 = 5;
    vantic_trigger_event(rdram, ctx, 1);
    trace += "back" + std::to_string(ctx->r4) + " ";
}

class ModEvents : public mods_test::ThreeMods {
protected:
    // The event table outlives a single test, so it is emptied before the next one sets up its
    // own.
    void TearDown() override { vantic::mods::reset_events(); }
};

TEST_F(ModEvents, CallbacksRunInLoadOrderAndEachSeesTheEntryRegisters) {
    vantic::mods::setup_events(2);
    // Mod 2 registers before mod 0, so plain registration order would run c first; the trace must
    // show a first.
    vantic::mods::register_event_callback(1, 2, &note_and_write<'c'>);
    vantic::mods::register_event_callback(1, 0, &note_and_write<'a'>);
    vantic::mods::finish_event_setup(context_);
    vantic_context ctx{};
    ctx.r4 = 1;
    ctx.r2 = 3;
    vantic_trigger_event(rdram_.get(), &ctx, 1);
    EXPECT_EQ(trace, "a1 c1 ");
    EXPECT_EQ(ctx.r4, 1u);
    EXPECT_EQ(ctx.r2, 3u);
    std::uint32_t written;
    std::memcpy(&written, rdram_.get() + 0x100, 4);
    // Only registers are restored. What a callback writes to RDRAM stays, so the later c has
    // replaced a.
    EXPECT_EQ(written, static_cast<std::uint32_t>('c'));
    trace.clear();
    vantic_trigger_event(rdram_.get(), &ctx, 0);  // no callbacks
    EXPECT_EQ(trace, "");
}

TEST_F(ModEvents, ANestedEventRunsToTheEndAndTheOuterOneGoesOnRestored) {
    vantic::mods::setup_events(2);
    vantic::mods::register_event_callback(0, 0, &nests);
    vantic::mods::register_event_callback(0, 1, &note_and_write<'b'>);
    vantic::mods::register_event_callback(1, 2, &note_and_write<'c'>);
    vantic::mods::register_event_callback(1, 0, &note_and_write<'a'>);
    vantic::mods::finish_event_setup(context_);
    vantic_context ctx{};
    ctx.r4 = 9;
    vantic_trigger_event(rdram_.get(), &ctx, 0);
    // nests logs n and sets a0 to 5, the inner event runs a and c with 5, nests logs back5, and b
    // then sees the outer entry value 9 again.
    EXPECT_EQ(trace, "n a5 c5 back5 b9 ");
    EXPECT_EQ(ctx.r4, 9u);
}

TEST_F(ModEvents, AnIndexAtTheEndOfTheTableEndsTheProcess) {
    vantic::mods::setup_events(2);
    vantic_context ctx{};
    // The statement runs in a child process and gtest matches the pattern against its stderr
    // alone, so stdout is redirected there first.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            vantic_trigger_event(rdram_.get(), &ctx, 2);
        },
        ::testing::ExitedWithCode(1),
        "Event 2 triggered, but only 2 events have been registered!\n(.|\n)*Encountered an error with loaded mods: "
        "event index out of bounds");
    // The exit above happened in the child, so the table here keeps its two events until this
    // reset. Afterwards even index 0 is out of range.
    vantic::mods::reset_events();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            vantic_trigger_event(rdram_.get(), &ctx, 0);
        },
        ::testing::ExitedWithCode(1), "Event 0 triggered, but only 0 events have been registered!");
}

}  // namespace
