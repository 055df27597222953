/*
 * Holds the guest's display settings and turns them into registers at a retrace. There are two
 * states: the osVi setters change the pending one, and apply_pending_vi_state derives the working
 * registers from it, makes it current and starts the next pending state as a copy.
 * post_retrace_messages then goes by the current state. Messages registered for SP, DP, AI and SI
 * are kept beside the states, and the events lock guards the shared data except where
 * send_si_message reads its entry.
 */
#include <cstring>

#include "console/os/vi.h"
#include "events_context.h"
#include "vantic_abi.h"

namespace palimon {
namespace {

struct ViState {
    // Null until a mode is set, and no registers are derived before that. Points into guest memory
    // or at kDummyMode, so later changes to a guest record show at the next retrace.
    const OSViMode* mode = nullptr;
    std::uint32_t framebuffer = 0;
    std::uint32_t queue = 0;
    std::uint32_t message = 0;
    std::uint32_t flags = 0;
    std::uint32_t control = 0;
    std::uint32_t retrace_count = 1;
};

struct ViContext {
    ViState states[2];
    // Index of the state in force, 0 or 1; flipping the low bit gives the pending one.
    int current = 0;
    ViRegisters working;
    ViRegisters renderer_regs;
    // The VI thread's retrace countdown; reloaded from the current state's retrace count.
    std::uint32_t countdown = 1;
    detail::RegisteredMessage sp, dp, ai, si;
};

ViContext vi;

ViState& current_state() { return vi.states[vi.current]; }
ViState& pending_state() { return vi.states[vi.current ^ 1]; }

constexpr OSViMode kDummyMode = {
    2u << 24,
    0x311E,
    0x140,
    0x03E52239,
    0x20D,
    0xC15,
    0x0C150C15,
    0x006C02EC,
    0x200,
    0,
    {{0x280, 0x400, 0x002501FF, 0x000E0204, 2}, {0x280, 0x400, 0x002501FF, 0x000E0204, 2}},
};

const OSViMode* mode_at(std::uint8_t* rdram, std::uint32_t address) {
    return reinterpret_cast<const OSViMode*>(VANTIC_HOST_PTR(rdram, address));
}

}  // namespace

namespace detail {
detail::RegisteredMessage& registered_message(EventMessageSource source) {
    switch (source) {
        case EventMessageSource::SP:
            return vi.sp;
        case EventMessageSource::DP:
            return vi.dp;
        case EventMessageSource::AI:
            return vi.ai;
        default:
            return vi.si;
    }
}
}  // namespace detail

const OSViMode& dummy_vi_mode() { return kDummyMode; }

std::uint32_t osVirtualToPhysical(std::uint32_t address) {
    // Drops the top three bits in this range, so 0x80100000 and 0xA0100000 both give 0x00100000;
    // other addresses pass unchanged.
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        return address & 0x1FFFFFFFu;
    }
    return address;
}

void osViSetMode(std::uint8_t* rdram, std::uint32_t mode) {
    // The record is read at every retrace, so it must lie wholly in the window.
    if (!vantic_in_window(mode, sizeof(OSViMode))) {
        return;
    }
    std::lock_guard lock(detail::events_mutex());
    pending_state().mode = mode_at(rdram, mode);
    // Control restarts from the mode's own value, which drops earlier special features; those must
    // be set after the mode.
    pending_state().control = pending_state().mode->ctrl;
}

void osViSwapBuffer(std::uint8_t*, std::uint32_t framebuffer) {
    std::lock_guard lock(detail::events_mutex());
    // Takes effect when the pending state is next applied; of several swaps before that, the last
    // one counts.
    pending_state().framebuffer = framebuffer;
}

void osViSetSpecialFeatures(std::uint32_t features) {
    std::lock_guard lock(detail::events_mutex());
    ViState& state = pending_state();
    std::uint32_t c = state.control;
    // Each pair of bits in these six lines sets and clears one control bit; the clearing test
    // comes second, so it wins when both are given.
    if (features & 0x01) c |= 0x08;
    if (features & 0x02) c &= ~0x08u;
    if (features & 0x04) c |= 0x04;
    if (features & 0x08) c &= ~0x04u;
    if (features & 0x10) c |= 0x10;
    if (features & 0x20) c &= ~0x10u;
    if (features & 0x40) c = (c & ~0x10300u) | 0x10000u;
    // Undoes 0x40 by taking bits 0x300 back from the mode: control 0x311E becomes 0x1301E with
    // 0x40, and 0x80 returns it to 0x311E if that is the mode's value.
    if (features & 0x80) c = (c & ~0x10000u) | ((state.mode ? state.mode->ctrl : 0) & 0x300u);
    state.control = c;
}

void osViBlack(bool active) {
    std::lock_guard lock(detail::events_mutex());
    if (active) {
        pending_state().flags |= kViFlagBlack;
    } else {
        pending_state().flags &= ~kViFlagBlack;
    }
}

void osViRepeatLine(bool active) {
    std::lock_guard lock(detail::events_mutex());
    if (active) {
        // Makes the next derivation use a y scale of 0 and leave out the mode's origin offset.
        pending_state().flags |= kViFlagRepeatLine;
    } else {
        pending_state().flags &= ~kViFlagRepeatLine;
    }
}

void osViSetXScale(float) {}
void osViSetYScale(float) {}

void osViSetEvent(std::uint8_t*, std::uint32_t queue, std::uint32_t message, std::uint32_t retrace_count) {
    std::lock_guard lock(detail::events_mutex());
    pending_state().queue = queue;
    pending_state().message = message;
    pending_state().retrace_count = retrace_count;
}

std::uint32_t osViGetNextFramebuffer() {
    std::lock_guard lock(detail::events_mutex());
    return pending_state().framebuffer;
}

std::uint32_t osViGetCurrentFramebuffer() {
    std::lock_guard lock(detail::events_mutex());
    return current_state().framebuffer;
}

void osSetEventMesg(std::uint8_t*, std::uint32_t event, std::uint32_t queue, std::uint32_t message) {
    std::lock_guard lock(detail::events_mutex());
    detail::RegisteredMessage* target = nullptr;
    switch (event) {
        case 4:
            target = &vi.sp;
            break;
        case 5:
            target = &vi.si;
            break;
        case 6:
            target = &vi.ai;
            break;
        case 9:
            target = &vi.dp;
            break;
        default:
            // Other events have no entry here and are ignored.
            return;
    }
    *target = {queue, message};
}

void set_dummy_vi(bool odd) {
    std::lock_guard lock(detail::events_mutex());
    pending_state().mode = &kDummyMode;
    pending_state().control = kDummyMode.ctrl;
    pending_state().framebuffer = odd ? kPlaceholderFramebufferOdd : kPlaceholderFramebufferEven;
}

std::uint32_t pending_vi_control() {
    std::lock_guard lock(detail::events_mutex());
    return pending_state().control;
}

// Taken under the events lock: game threads change the pending state while the VI thread derives from it.
bool apply_pending_vi_state() {
    std::lock_guard lock(detail::events_mutex());
    const ViState& next = pending_state();
    // Without a mode nothing is swapped, and the working registers keep their values.
    if (next.mode == nullptr) {
        return false;
    }
    const OSViMode& m = *next.mode;
    const OSViFieldRegs& f = m.fld_regs[0];
    const bool repeat_line = next.flags & kViFlagRepeatLine;
    const bool black = next.flags & kViFlagBlack;
    ViRegisters& r = vi.working;
    // Framebuffer 0x80700000 with a field origin of 0x280 gives 0x00700280. Field values come from
    // the first entry alone.
    r.origin = osVirtualToPhysical(next.framebuffer) + (repeat_line ? 0 : f.origin);
    r.width = m.width;
    r.v_intr = f.v_intr;
    r.burst = m.burst;
    r.v_sync = m.v_sync;
    r.h_sync = m.h_sync;
    r.leap = m.leap;
    r.h_start = black ? 0 : m.h_start;
    r.v_start = f.v_start;
    r.v_burst = f.v_burst;
    r.x_scale = m.x_scale;
    r.y_scale = repeat_line ? 0 : f.y_scale;
    r.status = next.control;
    vi.current ^= 1;
    // The new pending state starts as a copy, so a game that only swaps buffers keeps its mode,
    // flags and message. Otherwise its next change would build on the state that has just been
    // replaced.
    pending_state() = current_state();
    return true;
}

ViRegisters working_vi_regs() {
    std::lock_guard lock(detail::events_mutex());
    return vi.working;
}

void post_retrace_messages() {
    std::lock_guard lock(detail::events_mutex());
    // The countdown starts at 1, so the first retrace posts; with a retrace count of 2 the next
    // ones are the third and the fifth.
    if (--vi.countdown == 0) {
        const ViState& state = current_state();
        if (state.queue != 0) {
            detail::post_event(state.queue, state.message, EventMessageSource::VI);
        }
        vi.countdown = state.retrace_count;
    }
    if (vi.ai.queue != 0) {
        detail::post_event(vi.ai.queue, vi.ai.message, EventMessageSource::AI);
    }
}

void sp_complete() {
    std::lock_guard lock(detail::events_mutex());
    detail::post_event(vi.sp.queue, vi.sp.message, EventMessageSource::SP);
}

void dp_complete() {
    std::lock_guard lock(detail::events_mutex());
    detail::post_event(vi.dp.queue, vi.dp.message, EventMessageSource::DP);
}

// Without the lock: controller calls come from the one running game thread.
void send_si_message() { detail::post_event(vi.si.queue, vi.si.message, EventMessageSource::SI); }

void reset_vi_state() {
    std::lock_guard lock(detail::events_mutex());
    vi.states[0] = ViState{};
    vi.states[1] = ViState{};
    vi.current = 0;
    vi.working = ViRegisters{};
    vi.renderer_regs = ViRegisters{};
    vi.countdown = 1;
    vi.sp = vi.dp = vi.ai = vi.si = {};
}

}  // namespace palimon

namespace palimon::renderer {

ViRegisters get_vi_regs() {
    std::lock_guard lock(detail::events_mutex());
    return vi.renderer_regs;
}

void set_vi_regs(const ViRegisters& regs) {
    std::lock_guard lock(detail::events_mutex());
    // Kept apart from the working registers, which the retrace derives, so neither overwrites the
    // other.
    vi.renderer_regs = regs;
}

}  // namespace palimon::renderer
