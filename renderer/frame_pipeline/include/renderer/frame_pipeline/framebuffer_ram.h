#pragma once
// A framebuffer's pixels between RDRAM and the console byte order the native-format GPU buffers use. RDRAM keeps
// words in host order (console byte A at host offset A XOR 3); framebuffer addresses and sizes come from the game,
// so every read, write and hash is clipped to the RDRAM window: outside it nothing is read (zeros) or written.
#include <cstdint>
#include <vector>

#include "renderer/display_lists/framebuffer_manager.h"
#include "renderer/display_lists/rdram.h"

namespace PRISMO {

// start >= addressStart and end <= addressEnd: both ends inclusive.
bool framebufferContains(const Framebuffer& fb, uint32_t start, uint32_t end);
// Ranges that only touch do not overlap.
bool framebufferOverlaps(const Framebuffer& fb, uint32_t start, uint32_t end);
// Index of the largest dither-pattern counter; the lowest index on a tie.
uint32_t bestDitherPattern(const Framebuffer& fb);
bool isLastWriteDifferent(const Framebuffer& fb, Framebuffer::Type type);

// Copies the `count` console bytes at `address` into the first `count` bytes of `native` (grown, never shrunk) in
// console order. Returns how many of them lay inside the window; the others read as 0.
uint64_t readConsoleBytes(const RdramView& rdram, uint32_t address, uint64_t count, std::vector<uint8_t>& native);
// Stores `count` console-order bytes at `address`; bytes of a partly covered word keep their RDRAM values, bytes
// outside the window are dropped. Returns how many were stored.
uint64_t writeConsoleBytes(const RdramView& rdram, uint32_t address, const uint8_t* native, uint64_t count);
// Rows [rowStart, rowEnd) of the framebuffer in console order, as they lie in RDRAM.
uint64_t readFramebufferRows(const RdramView& rdram, const Framebuffer& fb, uint32_t rowStart, uint32_t rowEnd,
                             std::vector<uint8_t>& native);
uint64_t writeFramebufferRows(const RdramView& rdram, const Framebuffer& fb, uint32_t rowStart, uint32_t rowEnd,
                              const uint8_t* native);
// XXH3-64 of the host bytes [address, address + bytes) that lie inside the window.
uint64_t hashRamBytes(const RdramView& rdram, uint32_t address, uint64_t bytes);

}  // namespace PRISMO
