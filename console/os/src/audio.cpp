/*
 * Passes the game's sample rate and its sample buffers in RDRAM to the application's audio
 * callbacks, and reports how many bytes are still queued, less an allowance derived from the last
 * rate set.
 */
#include "console/os/audio.h"

#include <atomic>

#include "vantic_abi.h"

namespace palimon {
namespace {

audio_callbacks_t audio_callbacks;
std::atomic<std::uint32_t> sample_rate{48000};
constexpr double kBufferOffsetFrames = 0.5;

}  // namespace

void set_audio_callbacks(const audio_callbacks_t& callbacks) { audio_callbacks = callbacks; }

void init_audio() { set_audio_frequency(48000); }

void set_audio_frequency(std::uint32_t hz) {
    if (audio_callbacks.set_frequency != nullptr) {
        audio_callbacks.set_frequency(hz);
    }
    sample_rate.store(hz);
}

void queue_audio_buffer(std::uint8_t* rdram, std::uint32_t address, std::uint32_t byte_count) {
    if (!vantic_in_window(address, 1)) {
        return;
    }
    // A length reaching past the window is cut at its end.
    const std::uint64_t room = VANTIC_WINDOW_SIZE - (address - VANTIC_RDRAM_VRAM_BASE);
    if (byte_count > room) {
        byte_count = static_cast<std::uint32_t>(room);
    }
    // Samples are 16 bits wide, so fewer than 2 bytes hold none, and an odd length loses its last
    // byte: 7 bytes give 3 samples.
    if (byte_count < 2 || audio_callbacks.queue_samples == nullptr) {
        return;
    }
    audio_callbacks.queue_samples(reinterpret_cast<std::int16_t*>(rdram + (address - VANTIC_RDRAM_VRAM_BASE)),
                                  byte_count / 2);
}

std::uint32_t get_remaining_audio_bytes() {
    const std::uint64_t queued =
        audio_callbacks.get_frames_remaining != nullptr ? audio_callbacks.get_frames_remaining() * 4 : 100;
    // At 48000 Hz the allowance is 48000 / 60 * 1 = 800, so 500 queued frames, 2000 bytes, report
    // 1200. Smaller amounts report 0, as the unsigned subtraction would wrap.
    const auto offset =
        static_cast<std::uint64_t>(static_cast<double>(sample_rate.load() / 60) * (2 * kBufferOffsetFrames));
    return queued < offset ? 0 : static_cast<std::uint32_t>(queued - offset);
}

}  // namespace palimon
