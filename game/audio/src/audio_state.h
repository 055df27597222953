#pragma once
// The audio output's module state, visible to its tests.
#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

namespace qvc::audio_detail {

struct AudioState {
    uint32_t sample_rate = 48000;
    uint32_t output_sample_rate = 48000;
    SDL_AudioDeviceID audio_device = 0;
    SDL_AudioCVT audio_convert{};
    uint32_t discarded_output_frames = 4;
    std::vector<float> swap_buffer;
    float duplicated_sample_buffer[8] = {};
};

AudioState& state();

}  // namespace qvc::audio_detail
