// Controller, rumble and audio services against scripted input and audio callbacks.
#include <gtest/gtest.h>

#include "console/os/audio.h"
#include "console/os/input.h"
#include "console/os/rdram.h"
#include "vantic_abi.h"

namespace {

TEST(StickConversion, OctagonalGate) {
    struct Case {
        float x, y;
        int sx, sy;
    };
    // Full deflection on an axis gives 82, and half gives 41. The diagonal is limited to 69 per
    // axis, so (1, 1), which lies outside the unit circle, lands on the same point as (0.7071,
    // 0.7071).
    const Case cases[] = {
        {1.0f, 0.0f, 82, 0}, {0.0f, -1.0f, 0, -82}, {0.7071f, 0.7071f, 69, 69}, {1.0f, 1.0f, 69, 69},
        {0.5f, 0.0f, 41, 0}, {-1.0f, 0.0f, -82, 0}, {0.0f, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const palimon::StickPosition p = palimon::convert_to_n64_range(c.x, c.y);
        EXPECT_EQ(p.x, c.sx);
        EXPECT_EQ(p.y, c.sy);
    }
}

std::uint64_t g_device_info[4];
std::vector<std::pair<int, bool>> g_rumble;
bool fake_get_input(int channel, std::uint16_t* buttons, float* x, float* y) {
    // Only channel 0 delivers input. Channel 1 therefore reads as not responding even though its
    // device info reports a controller.
    if (channel != 0) {
        return false;
    }
    *buttons = 0x8000;
    *x = 1.0f;
    *y = 0.0f;
    return true;
}
std::uint64_t fake_device_info(int channel) { return g_device_info[channel]; }
void fake_rumble(int channel, bool on) { g_rumble.emplace_back(channel, on); }

class Controllers : public ::testing::Test {
protected:
    void SetUp() override {
        // Controller state is global, so a channel count set by an earlier test would otherwise
        // carry over and break the check that nothing is served at first.
        palimon::reset_controllers();
        g_rumble.clear();
        // Channel 0: controller without a pack; 1: controller with a rumble pack; 2: other pack; 3: nothing.
        g_device_info[0] = 1;
        // The low half of the word says whether a controller is present, and the high half gives
        // the kind of pack.
        g_device_info[1] = 1 | (1ull << 32);
        g_device_info[2] = 1 | (2ull << 32);
        g_device_info[3] = 0;
        palimon::input::set_callbacks({nullptr, &fake_get_input, &fake_rumble, &fake_device_info});
    }
    void TearDown() override {
        palimon::input::set_callbacks({});
        palimon::reset_controllers();
    }
    std::uint8_t* rdram() { return window_.get(); }
    palimon::RdramWindow window_;
};

TEST_F(Controllers, ReadDataServesOnlyTheChannelsSet) {
    palimon::OSContPad pads[4];
    pads[0].errno_ = 0x77;
    palimon::osContGetReadData(pads);
    EXPECT_EQ(pads[0].errno_, 0x77) << "no record is filled before the channels are set";

    struct Case {
        std::uint8_t set;
        int served;
    };
    // The count is capped at the four channels, so 7 serves 4, and 0 is accepted and serves none.
    for (const Case c : {Case{7, 4}, Case{2, 2}, Case{0, 0}}) {
        palimon::osContSetCh(c.set);
        EXPECT_EQ(palimon::get_max_controllers(), c.served);
    }
    palimon::osContSetCh(2);
    palimon::OSContPad read[4];
    // A marker in the first record beyond the two served: it must survive the read, which shows
    // that the count bounds the writes.
    read[2].errno_ = 0x55;
    palimon::osContGetReadData(read);
    EXPECT_EQ(read[0].button, 0x8000);
    EXPECT_EQ(read[0].stick_x, 82);
    EXPECT_EQ(read[0].errno_, 0);
    EXPECT_EQ(read[1].errno_, palimon::kContErrorNoResponse);
    EXPECT_EQ(read[2].errno_, 0x55);
}

TEST_F(Controllers, InitFillsStatusRecordsAndTheBitPattern) {
    constexpr std::uint32_t status = 0x80001000u;
    std::uint8_t* rdram = window_.get();
    MEM_HU(12, status) = 0x1234;  // channel 3's type stays as it was
    // Starts with all bits set to prove that the pattern is overwritten, not merged: bits 0 to 2
    // stay set for the controllers present, and bit 3 is cleared.
    std::uint8_t pattern = 0xFF;
    palimon::osContInit(rdram, 0, &pattern, status);
    EXPECT_EQ(pattern, 0x07);
    EXPECT_EQ(palimon::get_max_controllers(), 4);
    // type, status, error per channel
    EXPECT_EQ(MEM_HU(0, status), 5);
    EXPECT_EQ(MEM_BU(2, status), 0);
    EXPECT_EQ(MEM_BU(3, status), 0);
    // Records are 4 bytes apart, so offset 6 is channel 1's status (4 + 2), where the pack shows
    // as 1.
    EXPECT_EQ(MEM_BU(6, status), 1);
    // Channel 3's error is at 12 + 3 = 15. Guest bytes are reversed within each 32-bit word in
    // host memory, so the raw check below finds the same byte at 15 ^ 3 = 12.
    EXPECT_EQ(MEM_BU(15, status), palimon::kContErrorNoResponse);
    EXPECT_EQ(MEM_HU(12, status), 0x1234);
    // The error byte is the host byte at the record's address.
    EXPECT_EQ(rdram[0x1000 + 12], palimon::kContErrorNoResponse);
}

TEST_F(Controllers, MotorInitResultsAndRumble) {
    std::uint8_t* rdram = window_.get();
    struct Case {
        int channel;
        std::int32_t init;
        std::int32_t start;
    };
    // Each kind of failed init has its own code: 1 without a pack, 11 for another pack, 4 without
    // a controller. Starting the motor after any of them gives 5.
    const Case cases[] = {{0, 1, 5}, {1, 0, 0}, {2, 11, 5}, {3, 4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        const std::uint32_t pfs = 0x80002000u + 0x100u * c.channel;
        EXPECT_EQ(palimon::osMotorInit(rdram, 0x80003000u, pfs, c.channel), c.init);
        // This byte is set whether or not the init succeeded.
        EXPECT_EQ(MEM_BU(0x65, pfs), 0xFF);
        EXPECT_EQ(palimon::osMotorStart(rdram, pfs), c.start);
    }
    // This is channel 1's record, 0x80002000 + 0x100, the one whose init succeeded.
    EXPECT_EQ(palimon::osMotorStop(rdram, 0x80002100u), 0);
    // Failed starts must not reach the callback, so only channel 1's on and off appear.
    EXPECT_EQ(g_rumble, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
}

std::vector<std::size_t> g_queued;
std::size_t g_frames = 0;
void fake_queue(std::int16_t*, std::size_t count) { g_queued.push_back(count); }
std::size_t fake_frames() { return g_frames; }

TEST(Audio, RemainingBytesAndBufferClamping) {
    palimon::RdramWindow window;
    palimon::set_audio_callbacks({&fake_queue, &fake_frames, nullptr});
    palimon::set_audio_frequency(32000);
    g_frames = 600;
    // 600 frames of 4 bytes are 2400. The expected figure is 533 lower, which matches 32000 / 60
    // rounded down.
    EXPECT_EQ(palimon::get_remaining_audio_bytes(), 1867u);
    g_frames = 0;
    // The result is unsigned and must stop at 0 instead of wrapping when nothing is buffered.
    EXPECT_EQ(palimon::get_remaining_audio_bytes(), 0u);

    g_queued.clear();
    palimon::queue_audio_buffer(window.get(), 0x80001000u, 1);
    // Sizes are in bytes but the callback counts 16-bit samples, so 0x1001 becomes 0x800 with the
    // odd byte dropped. The single byte above makes no whole sample and is not queued.
    palimon::queue_audio_buffer(window.get(), 0x80001000u, 0x1001);
    // A buffer that runs past the window is cut at its end.
    palimon::queue_audio_buffer(window.get(), 0x9FFFFF00u, 0x10000);
    // The window ends at this address, so nothing is queued here, while the call above keeps 0x100
    // bytes, or 0x80 samples.
    palimon::queue_audio_buffer(window.get(), 0xA0000000u, 0x100);
    EXPECT_EQ(g_queued, (std::vector<std::size_t>{0x800, 0x80}));

    palimon::set_audio_callbacks({});
    palimon::set_audio_frequency(48000);
    EXPECT_EQ(palimon::get_remaining_audio_bytes(), 0u);
    palimon::set_audio_frequency(5000);
    // Without a frames callback the result still depends on the rate: 0 at 48000, but 17 at 5000.
    EXPECT_EQ(palimon::get_remaining_audio_bytes(), 17u);
}

}  // namespace
