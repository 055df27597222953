#pragma once
// Hand-offs between the event threads.
#include <cstdint>

#include "base/contracts/console_records.h"
#include "console/os/vi.h"

namespace palimon::detail {

void queue_screen_update(const ViRegisters& regs);
void queue_dummy_workload(std::uint32_t framebuffer);
void queue_graphics_task(const OSTask& task);
void queue_task(const OSTask* task);
void run_vi_callback();
// Wakes the gfx thread, which sleeps on its queue, once the exit flag is set.
void wake_gfx_thread_for_exit();
// How often the gfx thread went to wait on its queue: once when it is ready and once after each action it took.
std::uint64_t gfx_thread_waits();
void vi_thread_func();

}  // namespace palimon::detail
