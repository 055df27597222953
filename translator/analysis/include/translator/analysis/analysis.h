// Finds the jump tables through which a function's jr instructions dispatch.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "translator/context/context.h"
#include "translator/decoder/decoder.h"

namespace N64Vantic {

struct JumpTable {
    uint32_t vram = 0;
    uint32_t addend_reg = 0;
    uint32_t rom = 0;
    uint32_t lw_vram = 0;
    uint32_t addu_vram = 0;
    uint32_t jr_vram = 0;
    uint16_t section_index = 0;
    std::optional<uint32_t> got_offset;
    std::vector<uint32_t> entries;
};

struct FunctionStats {
    std::vector<JumpTable> jump_tables;
};

// Scans the decoded instructions once; false (after a message) when the function cannot be analysed.
bool analyze_function(const Context& context, const Function& function,
                      const std::vector<rabbitizer::InstructionCpu>& instructions, FunctionStats& stats);

}  // namespace N64Vantic
