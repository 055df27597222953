#include "translator/decoder/decoder.h"

#include <gtest/gtest.h>

namespace {

using Id = rabbitizer::InstrId::UniqueId;

// Whatever the configuration was, the translator's start-up leaves b, negu and nop as pseudo forms and the
// encodings of beqz, bnez, move, not and bal with their base instructions' ids.
TEST(TranslatorDecoderConfiguration, KeepsExactlyThreePseudoForms) {
    const rabbitizer::Config saved = rabbitizer::config();
    rabbitizer::config() = {false, false, false, true, true, true, true, true};
    N64Vantic::configure_decoder();
    struct Case {
        uint32_t word;
        Id id;
    } cases[] = {
        {0x10000003, Id::cpu_b},   {0x00031023, Id::cpu_negu}, {0x00000000, Id::cpu_nop}, {0x10800003, Id::cpu_beq},
        {0x14800003, Id::cpu_bne}, {0x00601025, Id::cpu_or},   {0x00601027, Id::cpu_nor}, {0x04110003, Id::cpu_bgezal},
    };
    for (const Case& c : cases) {
        const rabbitizer::InstructionCpu in(c.word, 0x80000400);
        EXPECT_EQ(in.getUniqueId(), c.id) << in.disassemble(0);
    }
    rabbitizer::config() = saved;
}

}  // namespace
