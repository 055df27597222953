#pragma once
// Sound out through one queued SDL device: the game's 16-bit stereo buffers are converted to 32-bit float at the
// device rate with the main volume applied; a long backlog is thinned so that it drains.
#include <cstddef>
#include <cstdint>

namespace qvc {

// (Re)opens the output device at `frequency`; without a device every other call still works and queues nothing.
void reset_audio(uint32_t frequency);
// The game's sample rate.
void set_frequency(uint32_t frequency);
// Throws std::runtime_error when SDL cannot convert between the two rates.
void update_audio_converter();
// `count` 16-bit samples as they lie in RDRAM (the two samples of each pair swapped).
void queue_samples(int16_t* samples, size_t count);
// Frames still queued, at the game's rate, less one 60 Hz video frame's worth.
size_t get_frames_remaining();

}  // namespace qvc
