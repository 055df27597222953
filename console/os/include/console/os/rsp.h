#pragma once
// Signal-processor tasks: graphics tasks go to the gfx thread, every other task runs as translated microcode on
// the "SP Task Thread" through the runner the runtime core installs.
#include <cstdint>

#include "base/contracts/console_records.h"

namespace palimon::rsp {

struct callbacks_t {
    void (*init)() = nullptr;
    // Runs one task; false when it could not be run.
    bool (*run_task)(std::uint8_t* rdram, const OSTask* task) = nullptr;
};

void set_callbacks(const callbacks_t& callbacks);
void init();
bool run_task(std::uint8_t* rdram, const OSTask* task);

}  // namespace palimon::rsp

namespace palimon {

// Hands the game's task at `task_address` to the gfx thread (graphics, copied now) or the task thread (read when
// it runs). Addresses outside the RDRAM window are refused.
void submit_rsp_task(std::uint8_t* rdram, std::uint32_t task_address);

}  // namespace palimon
