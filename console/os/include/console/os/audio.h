#pragma once
// The audio interface: the game's sample buffers go to the application's queue.
#include <cstddef>
#include <cstdint>

namespace palimon {

struct audio_callbacks_t {
    void (*queue_samples)(std::int16_t* samples, std::size_t count) = nullptr;
    std::size_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(std::uint32_t hz) = nullptr;
};

void set_audio_callbacks(const audio_callbacks_t& callbacks);
void init_audio();
void set_audio_frequency(std::uint32_t hz);
// Buffers outside the RDRAM window are clipped to it.
void queue_audio_buffer(std::uint8_t* rdram, std::uint32_t address, std::uint32_t byte_count);
std::uint32_t get_remaining_audio_bytes();

}  // namespace palimon
