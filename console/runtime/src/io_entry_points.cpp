// Library entry points of the cartridge, controller, rumble, signal-processor, audio and video families.
#include <cstdio>
#include <string>

#include "base/platform/log.h"
#include "console/os/audio.h"
#include "console/os/error_handling.h"
#include "console/os/input.h"
#include "console/os/rsp.h"
#include "console/os/vi.h"
#include "console/runtime/cartridge_dma.h"
#include "console/runtime/io_library_calls.h"
#include "io_entry_args.h"
#include "vantic_abi.h"

using vantic::detail::arg_u32;
using vantic::detail::set_result_signed;
using vantic::detail::set_result_unsigned;
using vantic::detail::stack_arg_u32;

namespace {

// Fills only the type byte, the byte at 9 and the base word. Of these, the transfer calls below
// read just the base, at offset 12.
void write_pi_handle(std::uint8_t* rdram, std::uint32_t handle, std::uint8_t type, std::uint32_t base) {
    MEM_BU(4, handle) = type;
    MEM_BU(9, handle) = 0;
    MEM_WU(12, handle) = base;
}

// Being noreturn rests on quick_exit never coming back.
[[noreturn]] void raw_dma_stub(const char* name, int line) {
    std::string message = std::string("Stub `") + name +
                          "` function called!\n\n"
                          "Games do not call this function directly, so the library function that uses it was not "
                          "identified.\n\n"
                          "Please check that every library function of the game is identified. If they are, report "
                          "the game and the steps to reproduce this to the runtime project.\n\n"
                          "The application will close now, bye and good luck!";
    palimon::error_handling::message_box(message.c_str());
    palimon::error_handling::quick_exit(__FILE__, line, name, 1);
}

}  // namespace

extern "C" {

// The first two arguments are not read. Indices 4, 5 and 6 are the stack words at sp + 16, sp + 20
// and sp + 24.
void osPiStartDma_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    const std::uint32_t direction = arg_u32(ctx, 2);
    const std::uint32_t device_address = arg_u32(ctx, 3);
    const std::uint32_t ram_address = stack_arg_u32(rdram, ctx, 4);
    const std::uint32_t size = stack_arg_u32(rdram, ctx, 5);
    const std::uint32_t queue = stack_arg_u32(rdram, ctx, 6);
    // Keeps the low 28 bits and moves them to the ROM base, so 0x00001000 and 0xB0001000 both
    // become 0x10001000. This call therefore reaches ROM only, never save memory.
    vantic::do_dma(rdram, queue, ram_address, (device_address & 0x0FFFFFFFu) | 0x10000000u, size, direction);
    // do_dma returns nothing, so the guest sees 0 even for a dropped request; only the queue
    // message tells that the transfer was made.
    set_result_signed(ctx, 0);
}

// The request lies in guest memory: the message holds the queue at 4, the RAM address at 8, the
// device address at 12 and the size at 16.
void osEPiStartDma_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    const std::uint32_t handle = arg_u32(ctx, 0);
    const std::uint32_t message = arg_u32(ctx, 1);
    const std::uint32_t direction = arg_u32(ctx, 2);
    // Set first so that the early return reports 0 as well.
    set_result_signed(ctx, 0);
    // The sizes cover the last word read from each structure: bytes 12 to 15 of the handle and 16
    // to 19 of the message.
    if (!vantic_in_window(handle, 16) || !vantic_in_window(message, 20)) {
        platform::log::print(platform::log::Area::Warn, "PI DMA request outside RDRAM ignored");
        return;
    }
    // The OR accepts a device address with or without the handle's base in it, and the mask drops
    // the top three bits: 0xB0000000 with 0x1000 gives 0x10001000. Unlike osPiStartDma_vantic,
    // this can reach save memory, when the result falls between 0x08000000 and the ROM base.
    const std::uint32_t physical = (MEM_WU(12, message) | MEM_WU(12, handle)) & 0x1FFFFFFFu;
    vantic::do_dma(rdram, MEM_WU(4, message), MEM_WU(8, message), physical, MEM_WU(16, message), direction);
}

// Reads one word at once and posts no message. If the handle is outside the window or the address
// is below the ROM base, the result word keeps its old value and the call still returns 0.
void osEPiReadIo_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    const std::uint32_t handle = arg_u32(ctx, 0);
    const std::uint32_t device_address = arg_u32(ctx, 1);
    const std::uint32_t result = arg_u32(ctx, 2);
    set_result_signed(ctx, 0);
    if (!vantic_in_window(handle, 16)) {
        return;
    }
    const std::uint32_t physical = (MEM_WU(12, handle) | device_address) & 0x1FFFFFFFu;
    // The image's first word is readable too.
    if (physical >= 0x10000000u) {
        vantic::do_rom_pio(rdram, result, physical);
    }
}

// The handle has a fixed guest address, so repeated calls rewrite the same fields and return the
// same pointer.
void osCartRomInit_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    write_pi_handle(rdram, vantic::kCartHandleAddress, 0, 0xB0000000u);
    set_result_signed(ctx, static_cast<std::int32_t>(vantic::kCartHandleAddress));
}

void osDriveRomInit_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    // This base masks to 0x06000000, below save memory, so do_dma logs and drops a transfer at the
    // start of the drive's range.
    write_pi_handle(rdram, vantic::kDriveHandleAddress, 1, 0xA6000000u);
    set_result_signed(ctx, static_cast<std::int32_t>(vantic::kDriveHandleAddress));
}

// do_dma has moved the bytes by the time it returns, so these four have no pending transfer to
// report or guard and simply answer 0.
void osPiGetStatus_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 0); }
void osCreatePiManager_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 0); }
void __osPiGetAccess_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 0); }
void __osPiRelAccess_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 0); }

void osPiRawStartDma_vantic(std::uint8_t*, vantic_context*) { raw_dma_stub("osPiRawStartDma_vantic", 381); }
void osEPiRawStartDma_vantic(std::uint8_t*, vantic_context*) { raw_dma_stub("osEPiRawStartDma_vantic", 398); }

void osVirtualToPhysical_vantic(std::uint8_t*, vantic_context* ctx) {
    set_result_unsigned(ctx, palimon::osVirtualToPhysical(arg_u32(ctx, 0)));
}

void vantic_measure_latency(std::uint8_t*, vantic_context*) { palimon::measure_input_latency(); }

void osContInit_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    std::uint8_t bit_pattern = 0;
    const std::int32_t result = palimon::osContInit(rdram, arg_u32(ctx, 0), &bit_pattern, arg_u32(ctx, 2));
    // The OS layer fills a host byte, which is copied only when the guest's pointer is inside the
    // window; the result is returned either way.
    if (vantic_in_window(arg_u32(ctx, 1), 1)) {
        MEM_BU(0, arg_u32(ctx, 1)) = bit_pattern;
    }
    set_result_signed(ctx, result);
}

void osContReset_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, palimon::osContReset(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1)));
}

void osContStartReadData_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, palimon::osContStartReadData(rdram, arg_u32(ctx, 0)));
}

void osContGetReadData_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    // Records the OS layer does not fill count as not responding, so they leave the guest's records alone.
    palimon::OSContPad pads[4];
    for (auto& pad : pads) {
        pad.errno_ = palimon::kContErrorNoResponse;
    }
    // Called before the guest's pointer is checked, so the OS layer's read happens even when the
    // records cannot be delivered.
    palimon::osContGetReadData(pads);
    const std::uint32_t records = arg_u32(ctx, 0);
    if (!vantic_in_window(records, 6 * 4)) {
        return;
    }
    for (std::uint32_t i = 0; i < 4; i++) {
        if (pads[i].errno_ != 0) {
            continue;
        }
        // Records are 6 bytes apart: the buttons at 0, the stick at 2 and 3 and the error byte at
        // 4, so the third controller's record starts at records + 12. Byte 5 is left as it was.
        const std::uint32_t record = records + 6 * i;
        MEM_HU(0, record) = pads[i].button;
        MEM_B(2, record) = pads[i].stick_x;
        MEM_B(3, record) = pads[i].stick_y;
        // Only records without an error get this far, so this clears an error left from an earlier
        // read.
        MEM_BU(4, record) = 0;
    }
}

void osContStartQuery_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, palimon::osContStartQuery(rdram, arg_u32(ctx, 0)));
}

// Sets no result register, unlike the query start above; the answer is in guest memory.
void osContGetQuery_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    palimon::osContGetQuery(rdram, arg_u32(ctx, 0));
}

void osContSetCh_vantic(std::uint8_t*, vantic_context* ctx) {
    // Only the low byte of the argument counts: 0x104 is taken as 4.
    set_result_signed(ctx, palimon::osContSetCh(static_cast<std::uint8_t>(arg_u32(ctx, 0))));
}

void __osMotorAccess_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, palimon::__osMotorAccess(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1)));
}

void osMotorInit_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx,
                      palimon::osMotorInit(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), static_cast<int>(arg_u32(ctx, 2))));
}

void osMotorStart_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, palimon::osMotorStart(rdram, arg_u32(ctx, 0)));
}

void osMotorStop_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    set_result_signed(ctx, palimon::osMotorStop(rdram, arg_u32(ctx, 0)));
}

// Nothing to do here: osSpTaskStartGo_vantic receives the task's address itself and submits the
// task from there.
void osSpTaskLoad_vantic(std::uint8_t*, vantic_context*) {}

void osSpTaskStartGo_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    palimon::submit_rsp_task(rdram, arg_u32(ctx, 0));
}

void osSpTaskYield_vantic(std::uint8_t*, vantic_context*) {}
// Yield requests do nothing, so the answer is always 0, meaning that the task did not yield.
void osSpTaskYielded_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 0); }
void __osSpSetPc_vantic(std::uint8_t*, vantic_context*) {}

void osAiSetFrequency_vantic(std::uint8_t*, vantic_context* ctx) {
    const std::uint32_t frequency = arg_u32(ctx, 0);
    // Reports the requested rate back unchanged, with no rounding to what a hardware divider could
    // reach.
    set_result_unsigned(ctx, frequency);
    palimon::set_audio_frequency(frequency);
}

void osAiSetNextBuffer_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    palimon::queue_audio_buffer(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1));
    // Always 0, so the guest never learns of a refused buffer from this result.
    set_result_signed(ctx, 0);
}

void osAiGetLength_vantic(std::uint8_t*, vantic_context* ctx) {
    set_result_unsigned(ctx, palimon::get_remaining_audio_bytes());
}

void osAiGetStatus_vantic(std::uint8_t*, vantic_context* ctx) { set_result_signed(ctx, 0); }

// The scale is a float argument and arrives in f12, where arg_u32 does not look.
void osViSetYScale_vantic(std::uint8_t*, vantic_context* ctx) { palimon::osViSetYScale(ctx->f12.fl); }
void osViSetXScale_vantic(std::uint8_t*, vantic_context* ctx) { palimon::osViSetXScale(ctx->f12.fl); }
void osCreateViManager_vantic(std::uint8_t*, vantic_context*) {}

void osViBlack_vantic(std::uint8_t*, vantic_context* ctx) {
    // Narrowed to a byte before the test, so 0x100 counts as false and 0x101 as true.
    palimon::osViBlack(static_cast<std::uint8_t>(arg_u32(ctx, 0)) != 0);
}

void osViRepeatLine_vantic(std::uint8_t*, vantic_context* ctx) {
    palimon::osViRepeatLine(static_cast<std::uint8_t>(arg_u32(ctx, 0)) != 0);
}

void osViSetSpecialFeatures_vantic(std::uint8_t*, vantic_context* ctx) {
    palimon::osViSetSpecialFeatures(arg_u32(ctx, 0));
}

void osViGetCurrentFramebuffer_vantic(std::uint8_t*, vantic_context* ctx) {
    // Goes through the signed setter so that an address with the top bit set is sign-extended:
    // 0x80200000 becomes 0xFFFFFFFF80200000.
    set_result_signed(ctx, static_cast<std::int32_t>(palimon::osViGetCurrentFramebuffer()));
}

void osViGetNextFramebuffer_vantic(std::uint8_t*, vantic_context* ctx) {
    set_result_signed(ctx, static_cast<std::int32_t>(palimon::osViGetNextFramebuffer()));
}

void osViSwapBuffer_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    palimon::osViSwapBuffer(rdram, arg_u32(ctx, 0));
}

void osViSetMode_vantic(std::uint8_t* rdram, vantic_context* ctx) { palimon::osViSetMode(rdram, arg_u32(ctx, 0)); }

// The queue comes first here, while osSetEventMesg_vantic takes the event first and the queue
// second; both pass their registers on in the guest's order.
void osViSetEvent_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    palimon::osViSetEvent(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2));
}

void osSetEventMesg_vantic(std::uint8_t* rdram, vantic_context* ctx) {
    palimon::osSetEventMesg(rdram, arg_u32(ctx, 0), arg_u32(ctx, 1), arg_u32(ctx, 2));
}

}  // extern "C"
