#pragma once
// The host's pointers the renderer reads and writes: the window, the console's memories and its registers.
#include <cstdint>

struct SDL_Window;

namespace PRISMO {

// The fourteen video-interface registers as read at one moment, masked to their significant bits.
struct VIRegisters {
    uint32_t status = 0, origin = 0, width = 0, intr = 0, vCurrentLine = 0, burst = 0, vSync = 0, hSync = 0, leap = 0,
             hStart = 0, vStart = 0, vBurst = 0, xScale = 0, yScale = 0;
    bool operator==(const VIRegisters&) const = default;
};

struct Core {
    SDL_Window* window = nullptr;
    uint8_t* romHeader = nullptr;
    uint8_t* rdram = nullptr;
    uint8_t* dmem = nullptr;
    uint8_t* imem = nullptr;
    uint32_t* miInterruptReg = nullptr;
    uint32_t *dpcStartReg = nullptr, *dpcEndReg = nullptr, *dpcCurrentReg = nullptr, *dpcStatusReg = nullptr,
             *dpcClockReg = nullptr, *dpcBufBusyReg = nullptr, *dpcPipeBusyReg = nullptr, *dpcTmemReg = nullptr;
    uint32_t *viStatusReg = nullptr, *viOriginReg = nullptr, *viWidthReg = nullptr, *viIntrReg = nullptr,
             *viCurrentLineReg = nullptr, *viBurstReg = nullptr, *viVSyncReg = nullptr, *viHSyncReg = nullptr,
             *viLeapReg = nullptr, *viHStartReg = nullptr, *viVStartReg = nullptr, *viVBurstReg = nullptr,
             *viXScaleReg = nullptr, *viYScaleReg = nullptr;
    void (*checkInterrupts)() = nullptr;

    // Every VI register pointer must be set.
    VIRegisters decodeVI() const;
};

}  // namespace PRISMO
