#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "spirv_test_support.h"

namespace spirvel::test {
namespace {

// Seeded mutations of a valid module: parsing and specialising must never crash or read out of bounds (the ASan
// flavour checks that), whatever they answer. Set SPIRVEL_FUZZ_SEED to replay one seed.
TEST(SpirvMutationFuzzTest, MutatedModulesNeverCrash) {
    // The second base imports an extended instruction set: its name string is a literal that evaluation skips.
    const std::vector<uint32_t> bases[] = {
        assemble(kIfElseModule),
        assemble(fragmentHead({.afterCapability = "%100 = OpExtInstImport \"GLSL.std.450\"\n"}) +
                 R"(%8 = OpConstant %5 3
%10 = OpSpecConstant %5 0
%1 = OpFunction %3 None %4
%20 = OpLabel
%21 = OpExtInst %5 %100 UMin %10 %8
%22 = OpULessThan %6 %21 %8
OpSelectionMerge %24 None
OpSwitch %21 %23 1 %24 2 %23
%23 = OpLabel
OpStore %2 %21
OpBranch %24
%24 = OpLabel
OpReturn
OpFunctionEnd
)")};
    uint32_t seed = 20261214;
    if (const char* env = std::getenv("SPIRVEL_FUZZ_SEED")) seed = static_cast<uint32_t>(std::stoul(env));
    printf("spirvel mutation seed %u\n", seed);
    std::mt19937 random(seed);
    std::vector<uint8_t> output;
    const std::vector<SpecConstant> constants{{0, {7}}, {1, {3}}, {2, {1}}};
    int parsed = 0;
    testing::internal::CaptureStderr();
    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::vector<uint32_t> words = bases[iteration % 2];
        const int mutations = 1 + random() % 4;
        for (int m = 0; m < mutations; ++m) {
            const size_t at = random() % words.size();
            switch (random() % 5) {
                case 0:
                    words[at] = random();
                    break;
                case 1:
                    words[at] ^= 1u << (random() % 32);
                    break;
                case 2:
                    words[at] = (words[at] & 0xFFFF0000u) | (random() % 420);
                    break;  // opcode
                case 3:
                    words[at] = (words[at] & 0xFFFFu) | ((random() % 12) << 16);
                    break;  // word count
                default:
                    words.resize(std::max<size_t>(1, at));
                    break;
            }
        }
        // The parser reads in place: keep the bytes in a buffer of exactly the module's size for ASan.
        std::unique_ptr<uint32_t[]> exact(new uint32_t[words.size()]);
        std::copy(words.begin(), words.end(), exact.get());
        Shader shader;
        if (!shader.parse(exact.get(), words.size() * 4)) continue;
        ++parsed;
        Optimizer::run(shader, constants.data(), static_cast<uint32_t>(constants.size()), output, Options{true});
        Optimizer::run(shader, constants.data(), 1, output, Options{false});
    }
    testing::internal::GetCapturedStderr();
    printf("%d of 4000 mutated modules parsed\n", parsed);
    EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace spirvel::test
