#pragma once
// The video interface: what the game's VI calls set, the fourteen registers derived from it at each retrace, and
// the messages registered for hardware events.
#include <array>
#include <cstdint>

#include "base/contracts/renderer_seam.h"

namespace palimon {

// The console's OSViMode record as it lies in RDRAM (host-order words).
struct OSViFieldRegs {
    std::uint32_t origin;
    std::uint32_t y_scale;
    std::uint32_t v_start;
    std::uint32_t v_burst;
    std::uint32_t v_intr;
};
struct OSViMode {
    std::uint32_t type;  // in the top byte
    std::uint32_t ctrl;
    std::uint32_t width;
    std::uint32_t burst;
    std::uint32_t v_sync;
    std::uint32_t h_sync;
    std::uint32_t leap;
    std::uint32_t h_start;
    std::uint32_t x_scale;
    std::uint32_t v_current;
    OSViFieldRegs fld_regs[2];
};
static_assert(sizeof(OSViMode) == 80);

// The placeholder mode shown before the game starts.
const OSViMode& dummy_vi_mode();

inline constexpr std::uint32_t kViFlagBlack = 0x20;
inline constexpr std::uint32_t kViFlagRepeatLine = 0x40;
inline constexpr std::uint32_t kPlaceholderFramebufferEven = 0x80700000u;
inline constexpr std::uint32_t kPlaceholderFramebufferOdd = 0x80725800u;

std::uint32_t osVirtualToPhysical(std::uint32_t address);

// The game's VI calls. Each takes the events lock and changes the pending state, which shows at the next retrace.
void osViSetMode(std::uint8_t* rdram, std::uint32_t mode);
void osViSwapBuffer(std::uint8_t* rdram, std::uint32_t framebuffer);
void osViSetSpecialFeatures(std::uint32_t features);
void osViBlack(bool active);
void osViRepeatLine(bool active);
void osViSetXScale(float scale);
void osViSetYScale(float scale);
void osViSetEvent(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count);
std::uint32_t osViGetNextFramebuffer();
std::uint32_t osViGetCurrentFramebuffer();
// Console events 4 (SP), 5 (SI), 6 (AI) and 9 (DP); others are ignored.
void osSetEventMesg(std::uint8_t* rdram, std::uint32_t event, std::uint32_t queue, std::uint32_t message);
void set_dummy_vi(bool odd);

// The pending control word; exposed so the feature bits can be checked without a retrace.
std::uint32_t pending_vi_control();

// One retrace's work on the VI side, in the VI thread's order: derive the working registers from the pending state
// and make it current (nothing while no mode was set); returns whether it did.
bool apply_pending_vi_state();
// The VI thread's working registers (the ones the next screen update carries).
ViRegisters working_vi_regs();
// Posts the retrace messages: the VI message every `retrace count` retraces, the AI message every retrace.
void post_retrace_messages();

// Posting of the registered SP, DP and SI messages.
void sp_complete();
void dp_complete();
void send_si_message();

// Back to program-start state (no mode, no messages); for processes that run the runtime more than once.
void reset_vi_state();

}  // namespace palimon

namespace palimon::renderer {
// The registers of the latest screen update, as the renderer sees them.
ViRegisters get_vi_regs();
void set_vi_regs(const ViRegisters& regs);
}  // namespace palimon::renderer
