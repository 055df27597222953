// Seeded random functions through the live generator: most words are drawn from common opcodes so that many
// functions translate; none may crash the generator, and a good block keeps its entry points inside itself.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "words_context.h"

namespace live_test {
namespace {

// A word from a common instruction form with random registers and immediates, or (rarely) any word at all.
uint32_t random_word(std::mt19937& rng) {
    const uint32_t rs = rng() % 32, rt = rng() % 32, rd = rng() % 32, sa = rng() % 32;
    const uint32_t imm = rng() & 0xFFFF;
    static const uint32_t functs[] = {0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x00, 0x02, 0x03,
                                      0x04, 0x06, 0x07, 0x18, 0x19, 0x1A, 0x1B, 0x10, 0x12, 0x2D, 0x2F};
    static const uint32_t imm_ops[] = {0x09, 0x0C, 0x0D, 0x0E, 0x0F, 0x0A, 0x0B, 0x23, 0x2B, 0x20, 0x24, 0x21,
                                       0x25, 0x28, 0x29, 0x22, 0x26, 0x2A, 0x2E, 0x31, 0x39, 0x37, 0x3F};
    static const uint32_t fpu_functs[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C,
                                          0x0D, 0x0E, 0x0F, 0x20, 0x21, 0x24, 0x32, 0x3C, 0x3E};
    switch (rng() % 10) {
        case 0:
            return uint32_t(rng());
        case 1:
            // Short forward branches (beq, bne, blez, bgtz, beql, bnel) that usually stay inside the function.
            return (std::array<uint32_t, 6>{4, 5, 6, 7, 0x14, 0x15}[rng() % 6] << 26) | (rs << 21) | (rt << 16) |
                   (1 + rng() % 6);
        case 2:
        case 3:
            return (0x11u << 26) | ((16 + rng() % 2) << 21) | (rt << 16) | (rd << 11) | (sa << 6) |
                   fpu_functs[rng() % std::size(fpu_functs)];
        case 4:
        case 5:
        case 6:
            return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | functs[rng() % std::size(functs)];
        default:
            return (imm_ops[rng() % std::size(imm_ops)] << 26) | (rs << 21) | (rt << 16) | imm;
    }
}

TEST(LiveRandom, ArbitraryWordsNeverBreakTranslation) {
    std::mt19937 rng(0x11FE5EED);
    int good = 0;
    for (int round = 0; round < 300; ++round) {
        // One function (flag bit 1 clear) that ends with jr $ra and its delay slot before the data words.
        std::vector<uint8_t> in = {uint8_t(rng() & ~2u), uint8_t(rng()), uint8_t(rng() % 2)};
        for (int k = 0; k < 4; ++k) in.push_back(uint8_t(rng()));
        const size_t words = 8 + rng() % 64;
        const size_t code_words = words - words / 4;
        for (size_t k = 0; k < words; ++k) {
            const uint32_t w = k + 2 == code_words ? 0x03E00008u : k + 1 == code_words ? 0u : random_word(rng);
            for (int b = 3; b >= 0; --b) in.push_back(uint8_t(w >> (8 * b)));
        }
        N64Vantic::Context ctx;
        live_fuzz::build_context(in, ctx);
        bool was_good = false;
        ASSERT_TRUE(live_fuzz::translate_checked(ctx, &was_good)) << "round " << round;
        good += was_good;
    }
    EXPECT_GT(good, 10);  // the corpus reaches code generation, not only the decoder's refusals
}

}  // namespace
}  // namespace live_test
