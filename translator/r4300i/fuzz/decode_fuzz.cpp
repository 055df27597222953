// Every word decodes to what a linear search of the instruction table gives, under the translator's pseudo-form
// configuration and with every pseudo form on; disassembly never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../tests/reference_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint32_t word = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    const uint32_t vram = (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
    for (bool all_on : {false, true}) {
        r4300i::config() = all_on ? r4300i::Config{true, true, true, true, true, true, true, true} : r4300i::Config{};
        const r4300i::InstructionCpu in(word, vram);
        if (in.getUniqueId() != r4300i_reference::expected_id(word)) std::abort();
        if (in.isBranch() && in.getBranchVramGeneric() != vram + 4 + uint32_t(int32_t(int16_t(word)) * 4)) std::abort();
        if (in.disassemble(0).empty() || in.disassemble(0, "L").empty()) std::abort();
    }
    return 0;
}
