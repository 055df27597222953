/*
 * Copies the video interface registers into a plain struct through the core's pointers, all of
 * which must be set beforehand because none is checked for null.
 */
#include "renderer/host/core.h"

namespace PRISMO {

VIRegisters Core::decodeVI() const {
    VIRegisters vi;
    vi.status = *viStatusReg;
    // Keeps the low 24 bits, so 0x80123456 becomes 0x123456.
    vi.origin = *viOriginReg & 0xFFFFFFu;
    vi.width = *viWidthReg & 0xFFFu;
    vi.intr = *viIntrReg & 0x3FFu;
    vi.vCurrentLine = *viCurrentLineReg & 0x3FFu;
    vi.burst = *viBurstReg;
    vi.vSync = *viVSyncReg & 0x3FFu;
    vi.hSync = *viHSyncReg;
    vi.leap = *viLeapReg;
    vi.hStart = *viHStartReg;
    vi.vStart = *viVStartReg;
    vi.vBurst = *viVBurstReg;
    vi.xScale = *viXScaleReg;
    vi.yScale = *viYScaleReg;
    return vi;
}

}  // namespace PRISMO
