#pragma once
// The console's signal-processor task descriptor: sixteen 32-bit words in RDRAM, read as host words.
#include <cstdint>

struct OSTask {
    std::uint32_t type;  // 1 graphics, 2 audio
    std::uint32_t flags;
    std::uint32_t ucode_boot;
    std::uint32_t ucode_boot_size;
    std::uint32_t ucode;
    std::uint32_t ucode_size;
    std::uint32_t ucode_data;
    std::uint32_t ucode_data_size;
    std::uint32_t dram_stack;
    std::uint32_t dram_stack_size;
    std::uint32_t output_buff;
    std::uint32_t output_buff_size;
    std::uint32_t data_ptr;  // the display list of a graphics task
    std::uint32_t data_size;
    std::uint32_t yield_data_ptr;
    std::uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64, "OSTask is 64 bytes");

namespace palimon {
inline constexpr std::uint32_t kTaskTypeGraphics = 1;
inline constexpr std::uint32_t kTaskTypeAudio = 2;
}  // namespace palimon
