/*
 * Checks the audio output by comparing what an SDL device writes to a file with frames computed
 * here. The fixture resets the module state; a test then opens the device paused, queues buffers
 * while the queue size holds still, and lets play_out run the queue and search the file for the
 * expected bytes. The expected frames repeat the swap, scale and volume of queue_samples. The last
 * test shuts the audio subsystem and makes the same calls with no device.
 */
#include "game/audio/audio_output.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio_state.h"
#include "game/settings/user_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes as_bytes(const std::vector<float>& floats) {
    Bytes bytes(floats.size() * sizeof(float));
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    return bytes;
}

// What the device should play for one game buffer at equal rates: each pair swapped, scaled by 1/65536 and the
// volume.
std::vector<float> expected_frames(const std::vector<int16_t>& samples, float volume) {
    std::vector<float> out;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        // Scaling by a power of two is exact in float, so dividing here and multiplying by 1/65536
        // in the output give the same bits, which the byte comparison needs.
        out.push_back(samples[i + 1] / 65536.0f * volume);
        out.push_back(samples[i] / 65536.0f * volume);
    }
    return out;
}

std::vector<int16_t> ramp(size_t count, int16_t start) {
    std::vector<int16_t> samples(count);
    // Even positions rise by 37 per step and odd ones fall, so the two samples of a pair differ
    // and a missing swap shows: ramp(4, 100) gives 100, 63, 174, -11.
    for (size_t i = 0; i < count; i++) samples[i] = int16_t(start + int(i) * 37 * (i % 2 ? -1 : 1));
    return samples;
}

class AudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = std::filesystem::temp_directory_path() /
                ("qvc-audio-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw");
        // SDL's disk audio driver takes its output path from this variable, so it is set before a
        // device opens.
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        // The state is one static object for the process; without the reset, rates and repeated
        // frames from an earlier test would carry over.
        qvc::audio_detail::state() = qvc::audio_detail::AudioState{};
        qvc::set_main_volume(100);
    }
    void TearDown() override {
        SDL_Quit();
        std::filesystem::remove(file_);
    }

    // Opens the device and pauses it, so nothing drains while the test queues.
    SDL_AudioDeviceID open_paused() {
        qvc::reset_audio(48000);
        SDL_AudioDeviceID device = qvc::audio_detail::state().audio_device;
        EXPECT_NE(device, 0u) << SDL_GetError();
        SDL_PauseAudioDevice(device, 1);
        return device;
    }

    // Plays the queue out and returns the non-silent stretch the device wrote, checking that only silence
    // surrounds it.
    Bytes play_out(SDL_AudioDeviceID device, const Bytes& expected) {
        SDL_PauseAudioDevice(device, 0);
        // The loop gives up after 20000 delays of 1 ms, so a stalled device ends in a failed
        // search instead of a hang.
        for (int waited = 0; SDL_GetQueuedAudioSize(device) > 0 && waited < 20000; waited++) SDL_Delay(1);
        SDL_CloseAudioDevice(device);
        std::ifstream in(file_, std::ios::binary);
        Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto at = std::search(written.begin(), written.end(), expected.begin(), expected.end());
        if (at == written.end()) {
            ADD_FAILURE() << "expected bytes not found in " << written.size() << " written bytes";
            return {};
        }
        EXPECT_TRUE(std::all_of(written.begin(), at, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(at + expected.size(), written.end(), [](uint8_t b) { return b == 0; }));
        return Bytes(at, at + expected.size());
    }

    std::filesystem::path file_;
};

}  // namespace

TEST_F(AudioOutputTest, SwapsChannelsScalesAndDropsTheRepeatedFrames) {
    SDL_AudioDeviceID device = open_paused();
    auto first = ramp(64, 1000);
    auto second = ramp(32, -3000);
    first[0] = 32767;
    first[1] = -32768;
    qvc::queue_samples(first.data(), first.size());
    // The input is 32 new frames plus 4 repeated ones; at equal rates the output drops 4, leaving
    // 32 frames of 8 bytes.
    EXPECT_EQ(SDL_GetQueuedAudioSize(device), 32u * 8) << "each buffer queues exactly its own frames";
    qvc::set_main_volume(50);
    qvc::queue_samples(second.data(), second.size());

    auto expected = expected_frames(first, 1.0f);
    auto half = expected_frames(second, 0.5f);
    expected.insert(expected.end(), half.begin(), half.end());
    EXPECT_EQ(expected[0], -0.5f);
    EXPECT_EQ(expected[1], 32767 / 65536.0f);
    play_out(device, as_bytes(expected));
}

TEST_F(AudioOutputTest, VolumeZeroQueuesSilenceOfFullLength) {
    SDL_AudioDeviceID device = open_paused();
    auto marker = ramp(16, 500);
    // These samples are all positive, the lowest being 9000 - 199 * 37 = 1637. A negative one
    // times zero gives -0.0f, whose sign bit is set and would not match the zero bytes expected.
    auto loud = ramp(200, 9000);
    qvc::queue_samples(marker.data(), marker.size());
    qvc::set_main_volume(0);
    qvc::queue_samples(loud.data(), loud.size());
    qvc::set_main_volume(100);
    qvc::queue_samples(marker.data(), marker.size());

    auto expected = expected_frames(marker, 1.0f);
    // The markers on both sides fix the length of the silence at 200 floats, or 100 frames; alone
    // it could not be told from the device's own.
    expected.resize(expected.size() + loud.size(), 0.0f);
    auto tail = expected_frames(marker, 1.0f);
    expected.insert(expected.end(), tail.begin(), tail.end());
    play_out(device, as_bytes(expected));
}

TEST_F(AudioOutputTest, NegativeVolumeNeverInvertsTheWave) {
    SDL_AudioDeviceID device = open_paused();
    auto samples = ramp(16, 700);
    qvc::set_main_volume(-100);
    qvc::queue_samples(samples.data(), samples.size());
    qvc::set_main_volume(300);
    qvc::queue_samples(samples.data(), samples.size());
    // The first buffer is silence (an inverted wave would show before the second), the second plays at full.
    play_out(device, as_bytes(expected_frames(samples, 1.0f)));
}

TEST_F(AudioOutputTest, LongBacklogKeepsEvery2PowKthWholeFrame) {
    SDL_AudioDeviceID device = open_paused();
    // 0.2 s of queued sound at 48000 Hz: k = 2, every fourth frame is kept.
    std::vector<float> backlog(9600 * 2, 0.25f);
    SDL_QueueAudio(device, backlog.data(), Uint32(backlog.size() * sizeof(float)));
    auto samples = ramp(32, 2000);
    qvc::queue_samples(samples.data(), samples.size());
    auto frames = expected_frames(samples, 1.0f);
    std::vector<float> expected = backlog;
    // The 16 new frames are 128 bytes; 128 >> 2 = 32 bytes, which is 4 frames: 0, 4, 8 and 12.
    for (size_t frame = 0; frame < 16; frame += 4) {
        expected.push_back(frames[frame * 2]);
        expected.push_back(frames[frame * 2 + 1]);
    }
    EXPECT_EQ(SDL_GetQueuedAudioSize(device), expected.size() * sizeof(float));

    // Five frames shifted by 2 leave 10 bytes: only the one whole frame is queued, so left stays left.
    auto odd = ramp(10, 4000);
    uint32_t before = SDL_GetQueuedAudioSize(device);
    qvc::queue_samples(odd.data(), odd.size());
    EXPECT_EQ(SDL_GetQueuedAudioSize(device) - before, 8u);
    auto odd_frames = expected_frames(odd, 1.0f);
    expected.push_back(odd_frames[0]);
    expected.push_back(odd_frames[1]);

    // Two frames shifted by 2 leave 4 bytes: nothing is queued.
    auto tiny = ramp(4, 100);
    before = SDL_GetQueuedAudioSize(device);
    qvc::queue_samples(tiny.data(), tiny.size());
    EXPECT_EQ(SDL_GetQueuedAudioSize(device), before);

    auto last = ramp(8, 6000);
    qvc::queue_samples(last.data(), last.size());
    auto last_frames = expected_frames(last, 1.0f);
    expected.push_back(last_frames[0]);
    expected.push_back(last_frames[1]);
    play_out(device, as_bytes(expected));
}

TEST_F(AudioOutputTest, FramesRemainingAtTheGameRate) {
    SDL_AudioDeviceID device = open_paused();
    EXPECT_EQ(qvc::get_frames_remaining(), 0u);
    std::vector<float> backlog(9600 * 2, 0.25f);
    SDL_QueueAudio(device, backlog.data(), Uint32(backlog.size() * sizeof(float)));
    // 76800 bytes less one 60th of a second (800 frames).
    EXPECT_EQ(qvc::get_frames_remaining(), 8800u);
    qvc::set_frequency(32000);
    // The four repeated frames at 32000 Hz become 48000 * 4 / 32000 = 6 at the device rate.
    EXPECT_EQ(qvc::audio_detail::state().discarded_output_frames, 6u);
    // 76800 bytes at 48000 Hz are 51200 at 32000 Hz, less 8 x 533.
    EXPECT_EQ(qvc::get_frames_remaining(), (51200u - 4264u) / 8);
    // The queue must be empty for the next step: 9600 frames at 32000 Hz count as 0.3 s, which
    // would thin the new buffer to every eighth frame.
    SDL_ClearQueuedAudio(device);
    EXPECT_EQ(qvc::get_frames_remaining(), 0u);

    // Resampled output is still queued in whole frames.
    auto samples = ramp(320, 1200);
    qvc::queue_samples(samples.data(), samples.size());
    uint32_t queued = SDL_GetQueuedAudioSize(device);
    EXPECT_EQ(queued % 8, 0u);
    // 160 frames at 32000 Hz last as long as 240 at 48000 Hz; the bounds leave 40 frames each way
    // for the resampler.
    EXPECT_GT(queued, 200u * 8);
    EXPECT_LT(queued, 280u * 8);
    SDL_CloseAudioDevice(device);
}

TEST_F(AudioOutputTest, WithoutADeviceEverythingStillRuns) {
    // With the subsystem shut, opening fails and the device id is 0; the samples are still
    // converted, but nothing is queued.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    qvc::reset_audio(48000);
    EXPECT_EQ(qvc::audio_detail::state().audio_device, 0u);
    auto samples = ramp(64, 10);
    qvc::queue_samples(samples.data(), samples.size());
    EXPECT_EQ(qvc::get_frames_remaining(), 0u);
}
