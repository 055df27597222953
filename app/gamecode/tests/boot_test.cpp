// The prepared test cartridge boots through the runtime's start with a renderer context that records every
// display list: its threads run, retraces pace it, its lists match what it builds, a controller button reaches it,
// and its sound reaches the audio callback. Its background loads reach the host's border hook: the first stage's
// at start, the second stage's when B is pressed.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/startup/game_callbacks.h"
#include "app/widescreen/widescreen.h"
#include "base/contracts/console_records.h"
#include "boot_test_support.h"
#include "cartridge_layout.h"
#include "cartridge_lists.h"
#include "cartridge_symbols.h"
#include "console/os/lifecycle.h"
#include "console/runtime/runtime.h"
#include "game/input/input.h"
#include "runtime_test_support.h"
#include "virtual_pad.h"

extern "C" {
#include "display_list.h"
}

namespace {

namespace fs = std::filesystem;
using namespace qvc::gamecode::testing;

struct Recorded {
    std::mutex lock;
    std::vector<std::vector<std::uint32_t>> lists;
    std::size_t samples = 0;
    std::size_t nonzero_samples = 0;
    std::uint32_t frequency = 0;
    int screen_updates = 0;
};
Recorded recorded;

class RecordingContext final : public runtime_test::NullRendererContext {
public:
    explicit RecordingContext(std::uint8_t* rdram) : rdram_(rdram) {}
    void send_dl(const OSTask* task) override {
        std::vector<std::uint32_t> words = list_words(rdram_, task, task->data_size / 4);
        std::lock_guard guard(recorded.lock);
        recorded.lists.push_back(std::move(words));
    }
    void update_screen() override {
        std::lock_guard guard(recorded.lock);
        recorded.screen_updates++;
    }

private:
    std::uint8_t* rdram_;
};

std::unique_ptr<palimon::renderer::RendererContext> create_recording_context(std::uint8_t* rdram,
                                                                             palimon::renderer::WindowHandle, bool) {
    return std::make_unique<RecordingContext>(rdram);
}

void queue_samples(std::int16_t* samples, std::size_t count) {
    std::lock_guard guard(recorded.lock);
    recorded.samples += count;
    for (std::size_t i = 0; i < count; i++) {
        recorded.nonzero_samples += samples[i] != 0;
    }
}
std::size_t frames_remaining() { return 0; }
void set_frequency(std::uint32_t hz) {
    std::lock_guard guard(recorded.lock);
    recorded.frequency = hz;
}
void message_box(const char* text) { ADD_FAILURE() << "message box: " << text; }

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same checksum the program makes over the data it reads by DMA.
std::uint32_t asset_checksum(const std::vector<std::uint8_t>& image) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < CARTRIDGE_ASSET_SIZE; i += 4) {
        const std::size_t at = CARTRIDGE_ASSET_OFFSET + i;
        const std::uint32_t word = (std::uint32_t(image[at]) << 24) | (std::uint32_t(image[at + 1]) << 16) |
                                   (std::uint32_t(image[at + 2]) << 8) | image[at + 3];
        sum = sum * 31u + word;
    }
    return sum;
}

// The program's periodic timer has ticked at least this often before the program ends.
constexpr std::uint32_t kTimerTicks = 8;
constexpr std::uint32_t kButtonB = 0x4000;

struct Progress {
    std::size_t lists = 0;
    bool pressed_seen = false;
    bool pressed_b_seen = false;
    bool ticks_seen = false;
    std::size_t samples = 0;
    int screen_updates = 0;
};

Progress progress() {
    std::lock_guard guard(recorded.lock);
    Progress p;
    p.lists = recorded.lists.size();
    p.samples = recorded.samples;
    p.screen_updates = recorded.screen_updates;
    for (const auto& list : recorded.lists) {
        DlFrameValues v{};
        if (read_frame_values(list.data(), static_cast<std::uint32_t>(list.size()), &v)) {
            p.pressed_seen = p.pressed_seen || (v.buttons & DL_BUTTON_A) != 0;
            p.pressed_b_seen = p.pressed_b_seen || (v.buttons & kButtonB) != 0;
            p.ticks_seen = p.ticks_seen || v.timer_ticks >= kTimerTicks;
        }
    }
    return p;
}

// What the driver asks of the main thread, which alone talks to SDL and to the video state.
VirtualPad pad;

void update_gfx(void* data) {
    qvc::update_gfx(data);
    pad.update();
}

template <typename Condition>
Progress wait_for(Condition condition) {
    Progress p = progress();
    while (!condition(p) && !palimon::is_exited()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        p = progress();
    }
    return p;
}

// The border screens the cartridge's background loads selected: before the press of B and once a list shows it.
std::string screen_before_b;
std::string screen_after_b;

// Presses A and B after a few frames and ends the program once everything was seen, with the game still running:
// its retraces and its timer keep coming until the runtime shuts down. The program reads the pad, loads a
// background on a new press of B, then builds the frame's list, so a list with B follows the load.
void drive() {
    wait_for([](const Progress& p) { return p.lists >= 10; });
    screen_before_b = qvc::widescreen::current_screen();
    pad.requestPress();
    pad.requestPressB();
    wait_for([](const Progress& p) {
        return p.lists >= 30 && p.pressed_seen && p.pressed_b_seen && p.ticks_seen && p.samples > 0;
    });
    screen_after_b = qvc::widescreen::current_screen();
    palimon::quit();
}

TEST(GamecodeGameBoot, PreparedTestCartridgeRunsOnTheRuntime) {
    ASSERT_NO_FATAL_FAILURE(prepare_test_cartridge());
    // What start-up hands the runtime, with a renderer that records and a sound output that counts.
    vantic::Configuration config;
    ASSERT_NO_FATAL_FAILURE(boot_configuration("gamecode_boot_test", config));
    config.renderer_callbacks.create_render_context = create_recording_context;
    config.audio_callbacks = {queue_samples, frames_remaining, set_frequency};
    config.gfx_callbacks.update_gfx = update_gfx;
    config.error_handling_callbacks.message_box = message_box;

    std::thread driver(drive);
    const int status = vantic::start(config);
    driver.join();
    pad.close();
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(pad.pressed());
    ASSERT_TRUE(pad.pressedB());
    EXPECT_EQ(screen_before_b, "stage0");
    EXPECT_EQ(screen_after_b, "stage1");

    const std::uint32_t checksum = asset_checksum(read_bytes(QVC_TEST_CARTRIDGE_IMAGE));
    std::lock_guard guard(recorded.lock);
    ASSERT_GE(recorded.lists.size(), 30u);
    std::uint32_t previous_frame = 0;
    std::uint32_t previous_ticks = 0;
    bool pressed_seen = false;
    for (std::size_t i = 0; i < recorded.lists.size(); i++) {
        const auto& list = recorded.lists[i];
        DlFrameValues values{};
        ASSERT_TRUE(read_frame_values(list.data(), static_cast<std::uint32_t>(list.size()), &values)) << i;
        // One list per retrace, in order, each exactly as the program builds it.
        if (i > 0) {
            EXPECT_EQ(values.frame, previous_frame + 1);
        }
        previous_frame = values.frame;
        EXPECT_GE(values.timer_ticks, previous_ticks) << "frame " << values.frame;
        previous_ticks = values.timer_ticks;
        EXPECT_EQ(list, expected_list(values)) << "frame " << values.frame;
        EXPECT_EQ(values.dma_checksum, checksum);
        pressed_seen = pressed_seen || (values.buttons & DL_BUTTON_A) != 0;
    }
    EXPECT_EQ(recorded.lists.front().at(1), 0u);
    EXPECT_TRUE(pressed_seen);
    EXPECT_GE(recorded.lists.back()[2 * 3 + 1], kTimerTicks) << "timer ticks";
    EXPECT_GT(recorded.lists.back()[2 * 5 + 1], 0u) << "audio buffers";
    EXPECT_EQ(recorded.frequency, 32000u);
    EXPECT_GT(recorded.nonzero_samples, 0u);
    EXPECT_GT(recorded.screen_updates, 0);
}

}  // namespace
