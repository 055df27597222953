/*
 * Copies framebuffer memory between the console's byte order and the host's RAM window, and hashes
 * it. The host keeps each 32-bit word with its bytes reversed, so readConsoleBytes and
 * writeConsoleBytes swap whole words and use address ^ 3 for single bytes. The row functions turn
 * a row range into such a byte range. Ranges that run past the window are clipped, and the
 * returned count covers only the bytes inside it.
 */
#include "renderer/frame_pipeline/framebuffer_ram.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace PRISMO {

namespace {

// Number of leading bytes of [address, address + count) inside the window.
uint64_t bytesInside(const RdramView& rdram, uint64_t address, uint64_t count) {
    if (rdram.base() == nullptr || address >= rdram.size()) return 0;
    return std::min(count, rdram.size() - address);
}

bool wordAligned(uint64_t address) { return (address & 3u) == 0; }

}  // namespace

bool framebufferContains(const Framebuffer& fb, uint32_t start, uint32_t end) {
    return start >= fb.addressStart && end <= fb.addressEnd;
}

// Both ranges exclude their end, so ranges that only touch do not overlap: a framebuffer ending at
// 0x2000 is not hit by a range starting there.
bool framebufferOverlaps(const Framebuffer& fb, uint32_t start, uint32_t end) {
    return start < fb.addressEnd && fb.addressStart < end;
}

uint32_t bestDitherPattern(const Framebuffer& fb) {
    const auto& p = fb.ditherPatterns;
    // On a tie the lowest index wins, so the result is 0 when all counts are zero.
    return uint32_t(std::max_element(p.begin(), p.end()) - p.begin());
}

bool isLastWriteDifferent(const Framebuffer& fb, Framebuffer::Type type) {
    return fb.lastWriteType != Framebuffer::Type::None && fb.lastWriteType != type;
}

uint64_t readConsoleBytes(const RdramView& rdram, uint32_t address, uint64_t count, std::vector<uint8_t>& native) {
    if (native.size() < count) native.resize(count, 0);
    const uint64_t inside = bytesInside(rdram, address, count);
    // The vector can still hold bytes of an earlier read, so the part outside the window is zeroed
    // here.
    std::fill(native.begin() + int64_t(inside), native.begin() + int64_t(count), 0);
    const uint8_t* host = rdram.base();
    uint64_t i = 0;
    if (wordAligned(address)) {
        for (; i + 4 <= inside; i += 4) {
            uint32_t word;
            std::memcpy(&word, host + address + i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(native.data() + i, &word, 4);
        }
    }
    // Handles the last one to three bytes, or all of them when the address is unaligned. Reading 5
    // bytes at 0x100 swaps one word and takes the fifth byte from 0x104 ^ 3 = 0x107.
    for (; i < inside; ++i) {
        const uint64_t at = (uint64_t(address) + i) ^ 3u;
        native[i] = at < rdram.size() ? host[at] : 0;
    }
    return inside;
}

uint64_t writeConsoleBytes(const RdramView& rdram, uint32_t address, const uint8_t* native, uint64_t count) {
    const uint64_t inside = bytesInside(rdram, address, count);
    uint8_t* host = rdram.base();
    uint64_t i = 0;
    if (wordAligned(address)) {
        for (; i + 4 <= inside; i += 4) {
            uint32_t word;
            std::memcpy(&word, native + i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(host + address + i, &word, 4);
        }
    }
    for (; i < inside; ++i) {
        const uint64_t at = (uint64_t(address) + i) ^ 3u;
        if (at < rdram.size()) host[at] = native[i];
    }
    return inside;
}

uint64_t readFramebufferRows(const RdramView& rdram, const Framebuffer& fb, uint32_t rowStart, uint32_t rowEnd,
                             std::vector<uint8_t>& native) {
    if (rowEnd <= rowStart) return 0;
    const uint64_t rowBytes = fb.imageRowBytes(fb.width);
    const uint64_t start = uint64_t(fb.addressStart) + rowStart * rowBytes;
    // The byte functions take a 32-bit address, so a start beyond that is refused instead of
    // truncated; native is then left untouched.
    if (start > UINT32_MAX) return 0;
    return readConsoleBytes(rdram, uint32_t(start), (rowEnd - rowStart) * rowBytes, native);
}

uint64_t writeFramebufferRows(const RdramView& rdram, const Framebuffer& fb, uint32_t rowStart, uint32_t rowEnd,
                              const uint8_t* native) {
    if (rowEnd <= rowStart) return 0;
    const uint64_t rowBytes = fb.imageRowBytes(fb.width);
    const uint64_t start = uint64_t(fb.addressStart) + rowStart * rowBytes;
    if (start > UINT32_MAX) return 0;
    return writeConsoleBytes(rdram, uint32_t(start), native, (rowEnd - rowStart) * rowBytes);
}

uint64_t hashRamBytes(const RdramView& rdram, uint32_t address, uint64_t bytes) {
    const uint64_t inside = bytesInside(rdram, address, bytes);
    return XXH3_64bits(inside != 0 ? rdram.base() + address : nullptr, size_t(inside));
}

}  // namespace PRISMO
