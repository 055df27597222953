// Code that runs on past a function's last word, as compilers emit it: absolute-addressed code calling
// position-independent code reaches it through a linker stub (lui/addiu $t9) that falls into the function behind
// it. The translated program must agree with QEMU.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness/translated.h"

namespace oracle {
namespace {

// The position-independent side finds its table through $gp, which it derives from $t9: skipping the stub, or
// returning from it, gives wrong results.
const char* kPicSource = R"(
static const int scale_table[8] = {3, 5, 7, 11, 13, 17, 19, 23};
int pic_scale(int x) { return x * scale_table[x & 7] + 1; }
int pic_offset(int x) { return x - scale_table[(x >> 3) & 7]; }
)";

const char* kCallerSource = R"(
int pic_scale(int x);
int pic_offset(int x);
int call_pic(int x) { return pic_scale(x) + pic_offset(x ^ 5) * 2; }
)";

class FallThrough : public ::testing::TestWithParam<Abi> {};

TEST_P(FallThrough, StubFallsIntoPositionIndependentFunction) {
    const Abi abi = GetParam();
    ScratchDir dir("stub");
    std::string error;
    auto program = build_program(abi, {{"caller.c", kCallerSource}}, dir.path(), &error, {{"pic.c", kPicSource}});
    ASSERT_TRUE(program) << error;
    // The linker's stubs: 8 bytes each, directly in front of the function they fall into.
    for (const char* name : {"pic_scale", "pic_offset"}) {
        auto stub = program->symbols.find(fmt::format(".pic.{}", name));
        ASSERT_NE(stub, program->symbols.end()) << name;
        EXPECT_EQ(stub->second.size, 8u);
        EXPECT_EQ(stub->second.address + 8, program->address_of(name));
    }

    std::vector<Block> blocks;
    for (int64_t x : {0, 1, 7, 12, 100, -5, 0x12345, -0x7FFF}) {
        Block b = make_block(program->address_of("call_pic"));
        b.gpr[4] = uint64_t(x);
        blocks.push_back(b);
    }
    auto expected = run_qemu(*program, blocks, dir.path(), &error);
    ASSERT_TRUE(expected) << error;
    auto translated = TranslatedProgram::build(*program, dir.path(), &error);
    ASSERT_TRUE(translated) << error;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block actual = translated->run(blocks[i], (*expected)[i].ra);
        EXPECT_EQ(diff_blocks((*expected)[i], actual, abi), "") << "x = " << int64_t(blocks[i].gpr[4]);
    }
}

INSTANTIATE_TEST_SUITE_P(Abis, FallThrough, ::testing::Values(Abi::O32, Abi::N32),
                         [](const auto& info) { return info.param == Abi::O32 ? "o32" : "n32"; });

}  // namespace
}  // namespace oracle
