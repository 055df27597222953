#pragma once
// The one door to guest memory: the runtime's RDRAM window given as a base pointer and a size. Words lie in host
// order, so a console byte at address A is host byte A^3 and a half-word is at A^2. Every read is range-checked;
// a range that leaves the window reads as absent and the caller ignores the command that asked for it.
#include <cstdint>
#include <cstring>

namespace PRISMO {

class RdramView {
public:
    RdramView() = default;
    RdramView(uint8_t* base, uint64_t size) : base_(base), size_(size) {}

    uint8_t* base() const { return base_; }
    uint64_t size() const { return size_; }

    // True when [address, address + length) lies inside the window; address may be negative.
    bool contains(int64_t address, uint64_t length) const {
        return address >= 0 && uint64_t(address) <= size_ && length <= size_ - uint64_t(address);
    }

    // Host pointer to a checked range, or null when it leaves the window.
    const uint8_t* bytes(int64_t address, uint64_t length) const {
        return contains(address, length) ? base_ + address : nullptr;
    }
    uint8_t* writableBytes(int64_t address, uint64_t length) const {
        return contains(address, length) ? base_ + address : nullptr;
    }

    // Word at a 4-byte aligned console address, host order. Out of range reads 0; callers check first.
    uint32_t word(int64_t address) const {
        uint32_t value = 0;
        if (contains(address, 4)) std::memcpy(&value, base_ + address, 4);
        return value;
    }
    uint16_t half(int64_t address) const {
        uint16_t value = 0;
        if (contains(address ^ 2, 2)) std::memcpy(&value, base_ + (address ^ 2), 2);
        return value;
    }
    uint8_t byte(int64_t address) const { return contains(address ^ 3, 1) ? base_[address ^ 3] : 0; }

    // Copies a checked range the game may be writing at this very moment (the shown framebuffer): a torn picture
    // is harmless, so the thread checker skips it. Volatile loads keep it from becoming an intercepted memcpy.
    __attribute__((no_sanitize("thread"))) bool copySharedBytes(int64_t address, uint64_t length, uint8_t* out) const {
        if (!contains(address, length)) return false;
        const volatile uint8_t* from = base_ + address;
        uint64_t i = 0;
        for (; i < length && (reinterpret_cast<uintptr_t>(from + i) & 7) != 0; i++) out[i] = from[i];
        for (; i + 8 <= length; i += 8) {
            const uint64_t word = *reinterpret_cast<const volatile uint64_t*>(from + i);
            std::memcpy(out + i, &word, 8);
        }
        for (; i < length; i++) out[i] = from[i];
        return true;
    }

private:
    uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace PRISMO
