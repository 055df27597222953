// VI register derivation, the VI calls' effect on the pending state and the retrace schedule.
#include <gtest/gtest.h>

#include <cstring>

#include "console/os/events.h"
#include "console/os/rdram.h"
#include "console/os/timers.h"
#include "console/os/vi.h"

namespace {

// KSEG0 address of the mode record, which puts it 0x30000 bytes into the window, well clear of
// both of its ends.
constexpr std::uint32_t kViModeAddress = 0x80030000u;

// The VI state lives outside the fixture and outlasts a test, so it is reset on both sides of each
// one. Without that, a mode selected by one test would make apply_pending_vi_state succeed in a
// test that expects no mode.
class ViState : public ::testing::Test {
protected:
    void SetUp() override { palimon::reset_vi_state(); }
    void TearDown() override { palimon::reset_vi_state(); }

    // Places the placeholder mode in RDRAM as a game's own record and selects it.
    void set_mode() {
        // A raw copy keeps the fields in host order, which fits the window because words are
        // stored there natively; no byte swizzling is applied.
        std::memcpy(window_.get() + (kViModeAddress - 0x80000000u), &palimon::dummy_vi_mode(),
                    sizeof(palimon::OSViMode));
        palimon::osViSetMode(window_.get(), kViModeAddress);
    }

    palimon::RdramWindow window_;
};

// No mode is copied into RDRAM here: set_dummy_vi alone is enough for the next apply to succeed.
TEST_F(ViState, RegistersFromThePlaceholderMode) {
    palimon::set_dummy_vi(false);
    ASSERT_TRUE(palimon::apply_pending_vi_state());
    palimon::ViRegisters expected;
    expected.status = 0x311E;
    // Framebuffer 0x00700000 plus 0x280, which is one line of 320 pixels (width 0x140) at 2 bytes
    // each.
    expected.origin = 0x00700280;
    expected.width = 0x140;
    expected.v_intr = 2;
    expected.v_current = 0;
    expected.burst = 0x03E52239;
    expected.v_sync = 0x20D;
    expected.h_sync = 0xC15;
    expected.leap = 0x0C150C15;
    expected.h_start = 0x006C02EC;
    expected.v_start = 0x002501FF;
    expected.v_burst = 0x000E0204;
    expected.x_scale = 0x200;
    expected.y_scale = 0x400;
    EXPECT_EQ(palimon::working_vi_regs(), expected);

    palimon::set_dummy_vi(true);
    ASSERT_TRUE(palimon::apply_pending_vi_state());
    // The other placeholder framebuffer lies 0x25800 bytes above the first, the size of 320 x 240
    // pixels at 2 bytes each.
    EXPECT_EQ(palimon::working_vi_regs().origin, 0x00725800u + 0x280u);
}

// A swap without a mode leaves nothing to apply: the call returns false, and neither the registers
// nor the current framebuffer change.
TEST_F(ViState, NothingIsDerivedBeforeAModeIsSet) {
    palimon::osViSwapBuffer(window_.get(), 0x80100000u);
    EXPECT_FALSE(palimon::apply_pending_vi_state());
    EXPECT_EQ(palimon::working_vi_regs(), palimon::ViRegisters{});
    EXPECT_EQ(palimon::osViGetCurrentFramebuffer(), 0u);
}

TEST_F(ViState, SpecialFeaturesEditThePendingControlWord) {
    // The placeholder mode's control word is 0x311E: gamma, gamma dither and divot on, anti-alias bits 0x100.
    struct Case {
        std::uint32_t features;
        std::uint32_t control;
    };
    // Where the on and off bits of a pair are both given, off wins: 0x03 clears gamma (0x8) and
    // gives 0x3116, just as 0x02 does. 0x40 clears the anti-alias bits and sets 0x10000, so 0x311E
    // becomes 0x301E and then 0x1301E.
    const Case cases[] = {
        {0x00, 0x311E}, {0x01, 0x311E}, {0x02, 0x3116},  {0x03, 0x3116}, {0x08, 0x311A}, {0x0C, 0x311A},
        {0x20, 0x310E}, {0x30, 0x310E}, {0x40, 0x1301E}, {0xC0, 0x311E},  // the dither filter off again, with the
                                                                          // mode's anti-alias bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        // Selecting the mode again restores its own control word, so each case starts from 0x311E
        // and not from the previous case's edits.
        set_mode();
        palimon::osViSetSpecialFeatures(c.features);
        // The edit shows in the pending word at once, but reaches the status register only through
        // the apply below.
        EXPECT_EQ(palimon::pending_vi_control(), c.control);
        ASSERT_TRUE(palimon::apply_pending_vi_state());
        EXPECT_EQ(palimon::working_vi_regs().status, c.control);
    }
}

TEST_F(ViState, BlackRepeatLineAndFramebuffers) {
    set_mode();
    palimon::osViSwapBuffer(window_.get(), 0xA0200000u);
    EXPECT_EQ(palimon::osViGetNextFramebuffer(), 0xA0200000u);
    // A swapped framebuffer is only the next one until the state is applied, so the current one
    // still reads 0.
    EXPECT_EQ(palimon::osViGetCurrentFramebuffer(), 0u);
    ASSERT_TRUE(palimon::apply_pending_vi_state());
    EXPECT_EQ(palimon::osViGetCurrentFramebuffer(), 0xA0200000u);
    // A KSEG1 framebuffer gives the same origin as its KSEG0 form.
    EXPECT_EQ(palimon::working_vi_regs().origin, 0x00200280u);

    palimon::osViBlack(true);
    palimon::osViRepeatLine(true);
    ASSERT_TRUE(palimon::apply_pending_vi_state());
    EXPECT_EQ(palimon::working_vi_regs().h_start, 0u);
    EXPECT_EQ(palimon::working_vi_regs().y_scale, 0u);
    // With both settings on, the origin is the bare framebuffer address, without the 0x280 line
    // offset seen above.
    EXPECT_EQ(palimon::working_vi_regs().origin, 0x00200000u);

    palimon::osViBlack(false);
    palimon::osViRepeatLine(false);
    ASSERT_TRUE(palimon::apply_pending_vi_state());
    EXPECT_EQ(palimon::working_vi_regs().h_start, 0x006C02ECu);
    EXPECT_EQ(palimon::working_vi_regs().y_scale, 0x400u);
}

TEST_F(ViState, ModeRecordsOutsideTheWindowAreIgnored) {
    // This record starts 16 bytes before the window's end at 0xA0000000 and would run past it; the
    // next one lies below the window's start. Neither counts as a selected mode, so there is
    // nothing to apply.
    palimon::osViSetMode(window_.get(), 0x9FFFFFF0u);
    palimon::osViSetMode(window_.get(), 0x00001000u);
    EXPECT_FALSE(palimon::apply_pending_vi_state());
}

// KSEG0 and KSEG1 addresses lose their segment base; addresses outside those two segments come
// back unchanged.
TEST(VirtualToPhysical, Segments) {
    EXPECT_EQ(palimon::osVirtualToPhysical(0xA4001000u), 0x04001000u);
    EXPECT_EQ(palimon::osVirtualToPhysical(0x80123456u), 0x00123456u);
    EXPECT_EQ(palimon::osVirtualToPhysical(0x00400000u), 0x00400000u);
    EXPECT_EQ(palimon::osVirtualToPhysical(0xC0000000u), 0xC0000000u);
}

}  // namespace

namespace {

// Time stands still at the value last stored in at, so the expected retrace numbers don't depend
// on how fast the test runs.
struct FixedClock final : palimon::ClockSource {
    std::chrono::steady_clock::time_point at;
    std::chrono::steady_clock::time_point now() const override { return at; }
};

TEST(SteadyRetraces, LateRetracesAreSkippedNotReplayed) {
    using namespace std::chrono;
    FixedClock clock;
    palimon::set_clock_source(&clock);
    struct Case {
        milliseconds since_start;
        std::uint64_t total_vis;
        std::uint64_t expected;
    };
    // Retraces come 60 times a second and the result is the number elapsed plus one: 2500 ms holds
    // 150, giving 151. A total of 1000 stands for about 16.7 s, some 6.7 s ahead of the 10 s
    // clock, so the count falls back to 601.
    const Case cases[] = {
        {milliseconds(10000), 5, 601},     // ten seconds late: one retrace for the whole gap
        {milliseconds(2500), 0, 151},      // the first retrace lies in the past
        {milliseconds(10000), 1000, 601},  // more than 2 s ahead: not waited for
        {milliseconds(0), 0, 1},
    };
    for (const Case& c : cases) {
        clock.at = palimon::get_start() + c.since_start;
        EXPECT_EQ(palimon::wait_for_steady_retrace(c.total_vis), c.expected) << c.since_start.count();
    }
    // The clock is a local object, so it has to be uninstalled before it goes out of scope.
    palimon::set_clock_source(nullptr);
}

}  // namespace
