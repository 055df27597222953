/*
 * Runs RSP tasks on the host by looking up a native function for the task, filling dmem as the
 * microcode expects and calling it. set_callbacks has to come first, or run_task finds no function
 * and reports failure. constants_init fills the two lookup tables and must run before microcode
 * that reads them. The dmem buffer is shared and unlocked, so tasks have to run one at a time.
 */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/platform/log.h"
#include "console/runtime/rsp.h"
#include "vantic_abi.h"

extern "C" {
std::uint8_t dmem[4096];
std::uint16_t rspReciprocals[512];
std::uint16_t rspInverseSquareRoots[512];
}

namespace vantic::rsp {
namespace {

std::atomic<ucode_func_t (*)(const OSTask*)> microcode_lookup{nullptr};

constexpr std::uint32_t kTaskOffset = 0xFC0;
constexpr std::uint32_t kDataBytes = 0xF80;

}  // namespace

void set_callbacks(const callbacks_t& callbacks) { microcode_lookup.store(callbacks.get_rsp_microcode); }

void constants_init() {
    // Set by hand because the formula gives 2^17 for index 0, which the 16-bit cast would turn
    // into 0. Index 1 gives 0x1FF00 and keeps 0xFF00.
    rspReciprocals[0] = 0xFFFF;
    for (std::uint64_t i = 1; i < 512; i++) {
        rspReciprocals[i] = static_cast<std::uint16_t>((((1ull << 34) / (512 + i)) + 1) >> 8);
    }
    for (std::uint64_t i = 0; i < 512; i++) {
        // Odd entries halve the value, so a runs from 256 to 1022. At 256 the search ends exactly
        // on its upper bound 2^18, and the stored entry is 0xFFFF.
        const std::uint64_t a = (512 + i) >> (i & 1);
        std::uint64_t b = 1ull << 17;
        // The smallest b above 2^17 with a * b^2 >= 2^44, by bisection over [2^17 + 1, 2^18].
        std::uint64_t low = (1ull << 17) + 1;
        std::uint64_t high = 1ull << 18;
        while (low < high) {
            const std::uint64_t mid = (low + high) / 2;
            if (a * mid * mid >= (1ull << 44)) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        b = low;
        rspInverseSquareRoots[i] = static_cast<std::uint16_t>((b - 1) >> 1);
    }
}

bool run_task(std::uint8_t* rdram, const OSTask* task) {
    auto lookup = microcode_lookup.load();
    ucode_func_t ucode = lookup != nullptr ? lookup(task) : nullptr;
    if (ucode == nullptr) {
        platform::log::print(platform::log::Area::Untagged, "No registered RSP ucode for %u (returned `nullptr`)",
                             task->type);
        return false;
    }
    // Only 64 bytes remain above 0xFC0, so OSTask must not be larger. The data copy below stops at
    // 0xF80 and leaves this header intact.
    std::memcpy(dmem + kTaskOffset, task, sizeof(OSTask));
    // A physical, 8-byte aligned address; the copy keeps RDRAM's byte arrangement in dmem.
    const std::uint32_t data = (task->ucode_data & 0xFFFFF8u) | VANTIC_RDRAM_VRAM_BASE;
    for (std::uint32_t i = 0; i < kDataBytes; i++) {
        dmem[i ^ 3] = MEM_BU(i, data);
    }
    // An exit reason of 1 is the only one counted as success.
    const int exit_reason = ucode(rdram, task->ucode);
    if (exit_reason != 1) {
        platform::log::print(platform::log::Area::Untagged, "RSP ucode %u exited unexpectedly. exit_reason: %i",
                             task->type, exit_reason);
        return false;
    }
    return true;
}

}  // namespace vantic::rsp
