// A test case for the differential harness: a function to call, the registers before it and the memory window
// around it. The same block drives the MIPS program under QEMU and the translated C on the host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

enum class Abi { O32, N32 };

constexpr uint32_t kWindowAddr = 0x30000000;  // guest address of the window, the same on both sides
constexpr uint32_t kWindowSize = 0x4000;
constexpr uint32_t kStackTop = kWindowAddr + kWindowSize - 0x100;
// Below the stack top lie dead frames after a call returns. They hold saved return addresses, which translated
// calls never materialise, so [kStackLimit, kStackTop) is not compared; data must stay below kStackLimit.
constexpr uint32_t kStackLimit = kWindowAddr + 0x2000;
constexpr size_t kBlockHeaderSize = 528;

struct Block {
    uint32_t func = 0;  // guest address of the function to call
    uint32_t ra = 0;    // return address the call used (filled by the MIPS side)
    uint32_t fcsr = 0;  // floating-point control/status before (and after) the call
    std::array<uint64_t, 32> gpr{};
    std::array<uint64_t, 32> fpr{};  // 8-byte slots; in the 32-bit register mode only even slots are used
    std::vector<uint8_t> window = std::vector<uint8_t>(kWindowSize);  // guest byte order

    // Guest-order access to the window (big-endian values).
    void put32(uint32_t addr, uint32_t v);
    void put64(uint32_t addr, uint64_t v);
    uint32_t get32(uint32_t addr) const;
    uint64_t get64(uint32_t addr) const;
};

// A block with the stack pointer inside the window and the other registers zero.
Block make_block(uint32_t func);

// Serialised as the MIPS side reads it: big-endian header followed by the window.
void append_block(std::vector<uint8_t>& out, const Block& b);
Block parse_block(const uint8_t* data);

// Registers as the ABI leaves them: o32 registers are 32 bits wide (held sign-extended), and o32 uses only the
// even floating-point slots.
Block normalise(const Block& b, Abi abi);

// Differences between two results, one per line; empty when they agree. $at, $k0 and $k1 belong to the harness
// and are not compared.
std::string diff_blocks(const Block& expected, const Block& actual, Abi abi);

}  // namespace oracle
