#include "renderer/texture_cache/tmem_hasher.h"

// The streaming state lives on the stack, which needs its full definition.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace PRISMO {
namespace {

constexpr uint32_t kUpperHalf = 2048;

// One call's streaming state, its rules and the palette entries the hashed texel bytes use.
class TmemStream {
public:
    TmemStream(const uint8_t* tmem, uint32_t version, uint32_t wrap, bool trackPalette, bool fourBit)
        : tmem_(tmem), version_(version), wrap_(wrap), trackPalette_(trackPalette), fourBit_(fourBit) {
        XXH3_64bits_reset(&state_);
    }

    // Hashes `n` bytes from address `s` (below the wrap size) of the half at `half`; odd rows of version 4 and
    // later hash their trailing partial group in the row's own byte order.
    void range(uint32_t s, uint32_t half, uint64_t n, bool oddRow) {
        if (s + n > wrap_) {
            bytes(half | s, wrap_ - s);
            n = std::min<uint64_t>(s, n - (wrap_ - s));
            s = 0;
        }
        if (!oddRow || version_ < 4) {
            bytes(half | s, static_cast<uint32_t>(n));
            return;
        }
        const uint32_t whole = static_cast<uint32_t>(n & ~uint64_t{7});
        bytes(half | s, whole);
        s += whole;
        const uint32_t rest = static_cast<uint32_t>(n & 7);
        if (rest >= 1 && rest <= 4) {
            bytes(half | (s + 4), rest);
        } else if (rest >= 5) {
            bytes(half | s, rest - 4);
            bytes(half | (s + 4), 4);
        }
    }

    void raw(const void* data, size_t size) { XXH3_64bits_update(&state_, data, size); }

    void bytes(uint32_t address, uint32_t count) {
        // Starts are multiples of 8 and ranges stop at the wrap size; the clip only guards the image's end.
        if (address >= kTmemBytes) return;
        count = std::min(count, kTmemBytes - address);
        raw(tmem_ + address, count);
        if (!trackPalette_) return;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t b = tmem_[address + i];
            if (fourBit_) {
                used_[0] |= (uint64_t{1} << (b & 15)) | (uint64_t{1} << (b >> 4));
            } else {
                used_[b >> 6] |= uint64_t{1} << (b & 63);
            }
        }
    }

    // The 8-byte palette words of the used entries, ascending; a fully used group goes in one update.
    void usedPaletteEntries(uint32_t base) {
        const uint32_t groups = fourBit_ ? 1 : 4;
        const uint64_t full = fourBit_ ? 0xFFFF : ~uint64_t{0};
        for (uint32_t g = 0; g < groups; g++) {
            uint64_t bits = used_[g];
            const uint32_t groupBase = base + g * 64 * 8;
            if (bits == full) {
                bytes(groupBase, static_cast<uint32_t>(std::popcount(full)) * 8);
                continue;
            }
            while (bits != 0) {
                const uint32_t k = static_cast<uint32_t>(std::countr_zero(bits));
                bits &= bits - 1;
                raw(tmem_ + groupBase + k * 8, 8);
            }
        }
    }

    void stopTracking() { trackPalette_ = false; }
    uint64_t digest() { return XXH3_64bits_digest(&state_); }

private:
    XXH3_state_t state_;
    const uint8_t* tmem_;
    uint32_t version_;
    uint32_t wrap_;
    bool trackPalette_;
    bool fourBit_;
    uint64_t used_[4] = {};
};

}  // namespace

uint64_t TMEMHasher::hash(const uint8_t* tmem, const TextureTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                          uint32_t version) {
    version = std::min(version, kCurrentTmemHashVersion);
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const bool paletted = tlut != 0;
    // A tile's size field has two bits on the display processor; wider values would shift past the word.
    const uint32_t sizeShift = rgba32 ? 2 : (tile.siz & 3u);
    const uint32_t shifted = uint32_t{width} << sizeShift;
    const uint32_t rowBytes = shifted < 3 ? 1 : shifted / 2;
    const uint32_t stride = uint32_t{tile.line} * 8;
    const uint32_t wrap = (rgba32 || (paletted && version >= 3)) ? 2048 : 4096;
    const uint32_t mask = wrap - 1;
    const uint32_t start = (uint32_t{tile.tmem} * 8) & mask;
    const bool fourBit = tile.siz == 0;
    TmemStream stream(tmem, version, wrap, paletted && version >= 5, fourBit);

    if (version < 2 || stride <= rowBytes) {
        // The 32-bit length as the rows describe it; a height of 0 wraps it, and the range stays in the image.
        const uint32_t length = stride * (uint32_t{height} - 1) + rowBytes;
        stream.range(start, 0, length, false);
        if (rgba32) stream.range(start, kUpperHalf, length, false);
    } else {
        for (uint32_t half : {0u, kUpperHalf}) {
            if (half != 0 && !rgba32) break;
            for (uint32_t i = 0; i < height; i++) {
                stream.range((start + i * stride) & mask, half, rowBytes, (i & 1) != 0);
            }
        }
    }

    if (paletted) {
        stream.stopTracking();
        // Palette numbers have four bits; the mask keeps a stray value inside the image.
        const uint32_t base = fourBit ? 2048 + 128 * (tile.palette & 15u) : 2048;
        if (version < 5) {
            stream.bytes(fourBit ? base : 2048, fourBit ? 128 : 2048);
        } else {
            stream.usedPaletteEntries(base);
        }
    }

    uint8_t trailer[12];
    trailer[0] = static_cast<uint8_t>(width);
    trailer[1] = static_cast<uint8_t>(width >> 8);
    trailer[2] = static_cast<uint8_t>(height);
    trailer[3] = static_cast<uint8_t>(height >> 8);
    for (int i = 0; i < 4; i++) trailer[4 + i] = static_cast<uint8_t>(tlut >> (8 * i));
    trailer[8] = static_cast<uint8_t>(tile.line);
    trailer[9] = static_cast<uint8_t>(tile.line >> 8);
    trailer[10] = tile.siz;
    trailer[11] = tile.fmt;
    stream.raw(trailer, sizeof(trailer));
    return stream.digest();
}

}  // namespace PRISMO
