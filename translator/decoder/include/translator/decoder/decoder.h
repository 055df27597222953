// The decoder interface the translator is written against: one decoded MIPS instruction
// (rabbitizer::InstructionCpu) and its identity (rabbitizer::InstrId::UniqueId), served by the r4300i layer.
#pragma once

#include "translator/r4300i/instruction.h"

namespace rabbitizer = r4300i;

namespace N64Vantic {

// The pseudo forms the translator works with: b, negu and nop stay; beqz, bnez, move, not and bal are switched
// off so those encodings arrive as beq, bne, or, nor and bgezal. Call before any decoding; idempotent.
void configure_decoder();

}  // namespace N64Vantic
