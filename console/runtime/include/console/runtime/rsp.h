#pragma once
// The runtime's side of signal-processor tasks: the microcode lookup the game supplies and the runner that
// prepares data memory and runs translated microcode.
#include <array>
#include <cstdint>

#include "base/contracts/console_records.h"

namespace vantic::rsp {

// A translated microcode function; returns 1 when it ended normally.
using ucode_func_t = int (*)(std::uint8_t* rdram, std::uint32_t ucode_address);

struct callbacks_t {
    // The microcode for a task, or nullptr.
    ucode_func_t (*get_rsp_microcode)(const OSTask* task) = nullptr;
};

void set_callbacks(const callbacks_t& callbacks);
void constants_init();
bool run_task(std::uint8_t* rdram, const OSTask* task);

}  // namespace vantic::rsp

// The signal processor's data memory and the tables its translated microcode reads.
extern "C" {
extern std::uint8_t dmem[4096];
extern std::uint16_t rspReciprocals[512];
extern std::uint16_t rspInverseSquareRoots[512];
}
