#pragma once
// Controllers and rumble packs, served from the application's input callbacks.
#include <cstdint>

namespace palimon::input {

struct callbacks_t {
    void (*poll_input)() = nullptr;
    // True when the channel delivered input.
    bool (*get_input)(int channel, std::uint16_t* buttons, float* x, float* y) = nullptr;
    void (*set_rumble)(int channel, bool on) = nullptr;
    // Low 32 bits: device (0 none, 1 controller); high 32 bits: pack (0 none, 1 rumble pack).
    std::uint64_t (*get_connected_device_info)(int channel) = nullptr;
};

void set_callbacks(const callbacks_t& callbacks);

}  // namespace palimon::input

namespace palimon {

// One controller's state as the OS layer hands it to the library entry point.
struct OSContPad {
    std::uint16_t button = 0;
    std::int8_t stick_x = 0;
    std::int8_t stick_y = 0;
    std::uint8_t errno_ = 0;
    std::uint8_t spare = 0;
};

struct StickPosition {
    std::int8_t x;
    std::int8_t y;
};
// Host stick position (the unit circle is full deflection) to the console's octagonal range.
StickPosition convert_to_n64_range(float x, float y);

inline constexpr std::uint8_t kContErrorNoResponse = 8;

std::int32_t osContInit(std::uint8_t* rdram, std::uint32_t queue, std::uint8_t* bit_pattern, std::uint32_t status);
std::int32_t osContGetQuery(std::uint8_t* rdram, std::uint32_t status);
std::int32_t osContStartQuery(std::uint8_t* rdram, std::uint32_t queue);
std::int32_t osContStartReadData(std::uint8_t* rdram, std::uint32_t queue);
std::int32_t osContSetCh(std::uint8_t channels);
std::int32_t osContReset(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t status);
void osContGetReadData(OSContPad* pads);
int get_max_controllers();
// Back to program start: no channels served.
void reset_controllers();

std::int32_t osMotorInit(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t pfs, int channel);
std::int32_t osMotorStart(std::uint8_t* rdram, std::uint32_t pfs);
std::int32_t osMotorStop(std::uint8_t* rdram, std::uint32_t pfs);
std::int32_t __osMotorAccess(std::uint8_t* rdram, std::uint32_t pfs, std::uint32_t on);

void measure_input_latency();

}  // namespace palimon
