/*
 * Turns the host's controller callbacks into what the game reads: status records in RDRAM, pad
 * structs with buttons and stick, and motor results. Queries and reads come in two steps, a start
 * call that posts the SI message and a get call that fetches the data. The channel count set by
 * osContInit or osContSetCh bounds the loops of both get calls. A missing device or input callback
 * reads as a controller that does not answer.
 */
#include "console/os/input.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "console/os/vi.h"
#include "vantic_abi.h"

namespace palimon {
namespace {

input::callbacks_t input_callbacks;
std::atomic<int> max_controllers{0};

// Byte offsets into the game's pfs record, except kPfsMotorInitialized, which is a bit in its
// status word.
constexpr std::uint32_t kPfsStatus = 0x00;
constexpr std::uint32_t kPfsQueue = 0x04;
constexpr std::uint32_t kPfsChannel = 0x08;
constexpr std::uint32_t kPfsActiveBank = 0x65;
constexpr std::uint32_t kPfsMotorInitialized = 0x08;
constexpr std::uint32_t kPfsSize = 0x68;

// One OSContStatus record: type (16 bits), status (8 bits), error (8 bits), in console byte order.
void fill_status(std::uint8_t* rdram, std::uint32_t record, int channel, bool& connected) {
    // The low half is the device, the high half the pack: 0x0000000100000001 is device 1 with pack
    // 1, giving type 5 and status 1.
    const std::uint64_t info = input_callbacks.get_connected_device_info(channel);
    const std::uint32_t device = static_cast<std::uint32_t>(info);
    const std::uint32_t pack = static_cast<std::uint32_t>(info >> 32);
    connected = device != 0;
    if (connected) {
        MEM_HU(0, record) = device == 1 ? 5 : 0;
        MEM_BU(2, record) = pack != 0 ? 1 : 0;
        MEM_BU(3, record) = 0;
    } else {
        // Type and status keep their old contents here, so only the error byte tells.
        MEM_BU(3, record) = kContErrorNoResponse;
    }
}

void fill_status_array(std::uint8_t* rdram, std::uint32_t status, int count, std::uint8_t* bit_pattern) {
    if (!vantic_in_window(status, 4u * count)) {
        return;
    }
    for (int i = 0; i < count; i++) {
        const std::uint32_t record = status + 4u * i;
        if (input_callbacks.get_connected_device_info == nullptr) {
            MEM_BU(3, record) = kContErrorNoResponse;
            continue;
        }
        bool connected = false;
        fill_status(rdram, record, i, connected);
        // Channels 0 and 2 connected give the pattern 0b101.
        if (connected && bit_pattern != nullptr) {
            *bit_pattern |= static_cast<std::uint8_t>(1u << i);
        }
    }
}

}  // namespace

namespace input {
void set_callbacks(const callbacks_t& callbacks) { input_callbacks = callbacks; }
}  // namespace input

// The round host range is stretched onto an octagon: scale is the distance from the centre to its
// edge at this angle, times the deflection r. Full right gives about 82 on x; a full diagonal
// gives a scale of about 98.4, so 69 on each axis after truncation.
StickPosition convert_to_n64_range(float x, float y) {
    const float r = std::min(1.0f, std::sqrt(x * x + y * y));
    const float a = std::atan2(y, x);
    // Adding a full turn keeps fmod's operand positive, and mirroring above 45 degrees leaves m
    // within 0 to 45 degrees, as the eight edges are alike.
    float m = std::fmod(a + 6.2831855f, 1.5707964f);
    if (m > 0.7853982f) {
        m = 1.5707964f - m;
    }
    const float s = std::sin(3.1415927f - m - 1.3941457f);
    const float scale = 80.7239f / s * r;
    return {static_cast<std::int8_t>(static_cast<int>(std::cos(a) * scale)),
            static_cast<std::int8_t>(static_cast<int>(std::sin(a) * scale))};
}

std::int32_t osContInit(std::uint8_t* rdram, std::uint32_t, std::uint8_t* bit_pattern, std::uint32_t status) {
    max_controllers.store(4);
    *bit_pattern = 0;
    fill_status_array(rdram, status, 4, bit_pattern);
    return 0;
}

std::int32_t osContGetQuery(std::uint8_t* rdram, std::uint32_t status) {
    fill_status_array(rdram, status, max_controllers.load(), nullptr);
    return 0;
}

// Nothing is asked of the host yet; the message alone lets a waiting game go on to osContGetQuery.
std::int32_t osContStartQuery(std::uint8_t*, std::uint32_t) {
    send_si_message();
    return 0;
}

std::int32_t osContStartReadData(std::uint8_t*, std::uint32_t) {
    // Polled before the message goes out, so a thread woken by it reads fresh input.
    if (input_callbacks.poll_input != nullptr) {
        input_callbacks.poll_input();
    }
    send_si_message();
    return 0;
}

std::int32_t osContSetCh(std::uint8_t channels) {
    max_controllers.store(std::min<int>(channels, 4));
    return 0;
}

std::int32_t osContReset(std::uint8_t*, std::uint32_t, std::uint32_t) { return 0; }

void osContGetReadData(OSContPad* pads) {
    const int count = max_controllers.load();
    for (int i = 0; i < count; i++) {
        std::uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (input_callbacks.get_input != nullptr && input_callbacks.get_input(i, &buttons, &x, &y)) {
            const StickPosition stick = convert_to_n64_range(x, y);
            pads[i].button = buttons;
            pads[i].stick_x = stick.x;
            pads[i].stick_y = stick.y;
            pads[i].errno_ = 0;
        } else {
            // Buttons and stick keep their old values, so errno_ has to be checked before they are
            // used.
            pads[i].errno_ = kContErrorNoResponse;
        }
    }
}

int get_max_controllers() { return max_controllers.load(); }
void reset_controllers() { max_controllers.store(0); }

std::int32_t osMotorInit(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t pfs, int channel) {
    if (!vantic_in_window(pfs, kPfsSize)) {
        return 4;
    }
    MEM_WU(kPfsQueue, pfs) = queue;
    MEM_WU(kPfsChannel, pfs) = static_cast<std::uint32_t>(channel);
    MEM_BU(kPfsActiveBank, pfs) = 0xFF;
    // Cleared before the device checks below, so a failed init leaves the motor calls returning 5.
    MEM_WU(kPfsStatus, pfs) = 0;
    if (input_callbacks.get_connected_device_info == nullptr) {
        return 4;
    }
    const std::uint64_t info = input_callbacks.get_connected_device_info(channel);
    if (static_cast<std::uint32_t>(info) != 1) {
        return 4;
    }
    const std::uint32_t pack = static_cast<std::uint32_t>(info >> 32);
    if (pack == 0) {
        return 1;
    }
    if (pack != 1) {
        return 11;
    }
    MEM_WU(kPfsStatus, pfs) = kPfsMotorInitialized;
    return 0;
}

std::int32_t __osMotorAccess(std::uint8_t* rdram, std::uint32_t pfs, std::uint32_t on) {
    if (!vantic_in_window(pfs, kPfsSize) || (MEM_WU(kPfsStatus, pfs) & kPfsMotorInitialized) == 0) {
        return 5;
    }
    if (input_callbacks.set_rumble != nullptr) {
        input_callbacks.set_rumble(static_cast<int>(MEM_WU(kPfsChannel, pfs)), on != 0);
    }
    return 0;
}

std::int32_t osMotorStart(std::uint8_t* rdram, std::uint32_t pfs) { return __osMotorAccess(rdram, pfs, 1); }
std::int32_t osMotorStop(std::uint8_t* rdram, std::uint32_t pfs) { return __osMotorAccess(rdram, pfs, 0); }

void measure_input_latency() {}

}  // namespace palimon
