#include "game/audio/audio_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "audio_state.h"
#include "base/platform/log.h"
#include "game/settings/user_settings.h"

namespace qvc {
namespace audio_detail {
AudioState& state() {
    static AudioState instance;
    return instance;
}
}  // namespace audio_detail

namespace {
constexpr int kBytesPerFrame = 2 * sizeof(float);
// Four frames of the previous buffer go in front of each buffer so the resampler has history to work with.
constexpr size_t kDuplicatedFloats = 8;
}  // namespace

using audio_detail::state;

void reset_audio(uint32_t frequency) {
    auto& s = state();
    SDL_AudioSpec want{};
    want.freq = int(frequency);
    want.format = AUDIO_F32LSB;
    want.channels = 2;
    want.samples = 256;
    want.callback = nullptr;
    s.audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (s.audio_device == 0) {
        platform::log::print(platform::log::Area::Untagged,
                             "SDL error opening audio device (continuing without audio): %s", SDL_GetError());
    }
    SDL_PauseAudioDevice(s.audio_device, 0);
    s.output_sample_rate = frequency;
    update_audio_converter();
}

void set_frequency(uint32_t frequency) {
    state().sample_rate = frequency;
    update_audio_converter();
}

void update_audio_converter() {
    auto& s = state();
    int result = SDL_BuildAudioCVT(&s.audio_convert, AUDIO_F32LSB, 2, int(s.sample_rate), AUDIO_F32LSB, 2,
                                   int(s.output_sample_rate));
    if (result < 0) {
        std::printf("Error creating SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error creating SDL audio converter");
    }
    s.discarded_output_frames = s.output_sample_rate * 4 / s.sample_rate;
}

void queue_samples(int16_t* samples, size_t count) {
    auto& s = state();
    size_t needed = std::max(count + kDuplicatedFloats, size_t(s.audio_convert.len_mult) * (count + kDuplicatedFloats));
    if (s.swap_buffer.size() < needed) {
        s.swap_buffer.resize(needed, 0.0f);
    }
    float* buffer = s.swap_buffer.data();
    std::memcpy(buffer, s.duplicated_sample_buffer, sizeof(s.duplicated_sample_buffer));

    // The volume is kept within 0..100, so the wave is never inverted or amplified.
    float volume = float(get_main_volume()) / 100.0f;
    constexpr float kScale = 1.0f / 65536.0f;
    for (size_t i = 0; i + 1 < count; i += 2) {
        buffer[kDuplicatedFloats + i] = samples[i + 1] * kScale * volume;
        buffer[kDuplicatedFloats + i + 1] = samples[i] * kScale * volume;
    }
    if (count % 2 != 0) {
        buffer[kDuplicatedFloats + count - 1] = 0.0f;
    }
    std::memcpy(s.duplicated_sample_buffer, buffer + count, sizeof(s.duplicated_sample_buffer));

    s.audio_convert.buf = reinterpret_cast<Uint8*>(buffer);
    s.audio_convert.len = int((count + kDuplicatedFloats) * sizeof(float));
    if (SDL_ConvertAudio(&s.audio_convert) < 0) {
        std::printf("Error using SDL audio converter: %s\n", SDL_GetError());
        throw std::runtime_error("Error using SDL audio converter");
    }

    // The first frames of the output repeat the end of the previous buffer.
    size_t skip = size_t(s.discarded_output_frames) * kBytesPerFrame;
    size_t converted = size_t(s.audio_convert.len_cvt);
    Uint8* data = reinterpret_cast<Uint8*>(buffer) + std::min(skip, converted);
    size_t bytes = converted > skip ? converted - skip : 0;

    // Backlog in tenths of a second, counted at the game's rate; every 2^k-th frame is kept so it drains.
    uint64_t queued = SDL_GetQueuedAudioSize(s.audio_device);
    uint64_t backlog_tenths = ((queued / kBytesPerFrame) * 1000000 / s.sample_rate) / 100000;
    if (backlog_tenths > 0) {
        uint32_t shift = uint32_t(backlog_tenths % 32);
        size_t frames = (bytes >> shift) / kBytesPerFrame;
        for (size_t j = 0; j < frames; j++) {
            std::memmove(data + j * kBytesPerFrame, data + (j << shift) * kBytesPerFrame, kBytesPerFrame);
        }
        // Whole frames only: a partial frame would swap left and right for the rest of the run.
        bytes = frames * kBytesPerFrame;
    }
    SDL_QueueAudio(s.audio_device, data, Uint32(bytes));
}

size_t get_frames_remaining() {
    auto& s = state();
    uint64_t queued = SDL_GetQueuedAudioSize(s.audio_device);
    uint64_t bytes = (queued * s.sample_rate * 2 / s.output_sample_rate) / 2;
    float one_frame = float(kBytesPerFrame * (s.sample_rate / 60));
    if (float(bytes) > one_frame) {
        return size_t((float(bytes) - one_frame) / kBytesPerFrame);
    }
    return 0;
}

}  // namespace qvc
