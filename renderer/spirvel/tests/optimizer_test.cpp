/*
 * Runs the optimiser on small assembled SPIR-V modules and checks the output as disassembled text
 * and with the validator. A test parses its module once through Parsed, then hands the shader and
 * a list of specialisation values to runCapturing, which returns the status, the printed messages
 * and the output bytes. One parsed shader can serve several runs with different values, since a
 * run takes it const.
 */
#include <gtest/gtest.h>

#include "spirv_test_support.h"

namespace spirvel::test::optimizer {
namespace {

std::vector<SpecConstant> constants(uint32_t sc0, uint32_t sc1) { return {{0, {sc0}}, {1, {sc1}}}; }

// Keeps the words beside the shader because the parser reads them in place and a later run is
// given only the shader. Member order matters: words is initialised first and destroyed last.
struct Parsed {
    std::vector<uint32_t> words;
    Shader shader;

    explicit Parsed(const std::string& text) : words(assemble(text)) {
        // ASSERT_ macros cannot be used in a constructor, so a module that fails to parse marks
        // the test failed but its body still runs.
        EXPECT_TRUE(shader.parse(words.data(), words.size() * 4));
    }
};

TEST(SpirvOptimizerTest, WithoutDeadCodeRemovalOnlyTheConstantsChange) {
    Parsed parsed(kIfElseModule);
    const RunOutcome outcome = runCapturing(parsed.shader, constants(3, 0xFFFFFFFF), false);
    ASSERT_TRUE(outcome.ok) << outcome.messages;
    EXPECT_EQ(validate(outcome.output), "");
    std::string expected = disassemble(parsed.words);
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        // A failure here leaves only the lambda; the test goes on to the comparison with that edit
        // missing.
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("OpDecorate %10 SpecId 0\n", "");
    replace("OpDecorate %11 SpecId 1\n", "");
    replace("%10 = OpSpecConstant %5 0", "%10 = OpConstant %5 3");
    replace("%11 = OpSpecConstant %5 0", "%11 = OpConstant %5 4294967295");
    EXPECT_EQ(disassemble(outcome.output), expected);
}

// The condition folds to false: the else block survives alone and the phi keeps its pair.
constexpr const char* kIfElseFalseGolden = R"(OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpDecorate %2 Location 0
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 0
%6 = OpTypeBool
%7 = OpTypePointer Output %5
%2 = OpVariable %7 Output
%8 = OpConstant %5 0
%10 = OpConstant %5 3
%11 = OpConstant %5 5
%1 = OpFunction %3 None %4
%20 = OpLabel
OpBranch %23
%23 = OpLabel
%26 = OpIMul %5 %11 %11
OpBranch %24
%24 = OpLabel
%27 = OpPhi %5 %26 %23
OpStore %2 %27
OpReturn
OpFunctionEnd
)";

// %21 compares 3 with 7, so only %23 runs and %27 keeps the single pair %26 from %23. The golden
// text also lacks OpSource, OpName and %9, whose users are gone. %8 and the bool type %6 stay
// although nothing there uses them, so not every unused id is expected to go.
TEST(SpirvOptimizerTest, FoldedConditionKeepsOneBranchAndCompactsThePhi) {
    Parsed parsed(kIfElseModule);
    const RunOutcome outcome = runCapturing(parsed.shader, constants(3, 5), true);
    ASSERT_TRUE(outcome.ok) << outcome.messages;
    EXPECT_EQ(outcome.messages, "");
    EXPECT_EQ(disassemble(outcome.output), kIfElseFalseGolden);
    EXPECT_EQ(validate(outcome.output), "");

    // The true side: %21 folds to 1 and the then block is kept.
    const RunOutcome taken = runCapturing(parsed.shader, constants(7, 5), true);
    ASSERT_TRUE(taken.ok) << taken.messages;
    const std::string text = disassemble(taken.output);
    EXPECT_NE(text.find("OpBranch %22"), std::string::npos) << text;
    EXPECT_NE(text.find("%27 = OpPhi %5 %25 %22"), std::string::npos) << text;
    EXPECT_EQ(text.find("OpIMul"), std::string::npos) << text;
    EXPECT_EQ(validate(taken.output), "");
}

// Case 1 stores %8 and case 2 stores %9, so the id in the surviving store tells which block was
// kept; the default block stores nothing.
const std::string kSwitchModule = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main" %2
OpExecutionMode %1 OriginUpperLeft
OpDecorate %2 Location 0
OpDecorate %10 SpecId 0
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 0
%7 = OpTypePointer Output %5
%2 = OpVariable %7 Output
%8 = OpConstant %5 40
%9 = OpConstant %5 50
%10 = OpSpecConstant %5 0
)" + switchFunction("OpStore %2 %8\n", "OpStore %2 %9\n");

TEST(SpirvOptimizerTest, SwitchOnAFoldedSelectorJumpsToItsCaseOrDefault) {
    Parsed parsed(kSwitchModule);
    struct Case {
        uint32_t selector;
        const char* survivor;
        const char* gone;
    };
    for (const Case& c : {Case{2, "OpStore %2 %9", "OpStore %2 %8"}, Case{1, "OpStore %2 %8", "OpStore %2 %9"},
                          Case{6, "OpSwitch %8 %23", "OpStore"}}) {
        SCOPED_TRACE(c.selector);
        const RunOutcome outcome = runCapturing(parsed.shader, {{0, {c.selector}}}, true);
        ASSERT_TRUE(outcome.ok) << outcome.messages;
        const std::string text = disassemble(outcome.output);
        // The switch keeps only its default, selected by the module's first integer constant.
        EXPECT_NE(text.find("OpSwitch %8 %2"), std::string::npos) << text;
        // The prefix %2 searched for above matches %21, %22 and %23 alike; the store, or the full
        // label %23 for selector 6, tells them apart.
        EXPECT_NE(text.find(c.survivor), std::string::npos) << text;
        EXPECT_EQ(text.find(c.gone), std::string::npos) << text;
        EXPECT_EQ(validate(outcome.output), "");
    }
}

// %31, computed from the specialisation constant %10 of the given type, steers a branch: the taken side's store
// survives.
std::string branchModule(const std::string& type, const std::string& expression) {
    // Some operands matter for their bits: %36 is 0x80000000, the lowest signed 32-bit value, %37
    // is 0xFFFFFFF9, or -7 when signed, and %33 is a shift count past the 32-bit width. %12 needs
    // the Int64 capability, so every module built here declares it.
    return fragmentHead({.afterCapability = "OpCapability Int64\n"}) + R"(%12 = OpTypeInt 64 0
%13 = OpTypeFloat 32
%14 = OpTypeInt 32 1
%33 = OpConstant %5 33
%34 = OpConstant %5 2
%35 = OpConstant %5 3
%36 = OpConstant %5 2147483648
%37 = OpConstant %5 4294967289
%40 = OpConstant %5 40
%41 = OpConstant %5 41
%10 = OpSpecConstant )" +
           type + R"( 0
%11 = OpConstant )" +
           type + R"( 5
)" + storeBranchFunction(expression + "\n", "%31", "%40", "%41");
}

struct FoldCase {
    const char* type;
    const char* expression;
    // One entry for each word of the constant: a 64-bit 5 is {5, 0}, low word first, and the float
    // 5.0 is its bit pattern 0x40A00000.
    std::vector<uint32_t> specValue;
    const char* kept;  // "OpStore %2 %40" (true), "OpStore %2 %41" (false) or "OpBranchConditional" (not folded)
};

// Shift counts count modulo 32: 33 acts as 1, so 1 becomes 2, and 0x80000000 shifted
// arithmetically becomes 0xC0000000, which is greater than %36. Signed division truncates, -7 / -2
// giving 3, and subtraction wraps, 0xFFFFFFFE - 5 giving 0xFFFFFFF9. Division by zero and
// 0x80000000 / -1, whose quotient does not fit, must stay unfolded, as must the 64-bit and float
// rows.
const FoldCase kFoldCases[] = {
    {"%5", "%31 = OpIEqual %6 %10 %11", {5}, "OpStore %2 %40"},
    {"%5", "%31 = OpULessThan %6 %10 %11", {0xFFFFFFFF}, "OpStore %2 %41"},
    {"%14", "%31 = OpSLessThan %6 %10 %11", {0xFFFFFFFF}, "OpStore %2 %40"},
    {"%5", "%30 = OpINotEqual %6 %10 %11\n%31 = OpLogicalNot %6 %30", {4}, "OpStore %2 %41"},
    {"%5", "%30 = OpBitwiseXor %5 %10 %11\n%31 = OpUGreaterThanEqual %6 %30 %35", {6}, "OpStore %2 %40"},
    {"%5", "%30 = OpShiftLeftLogical %5 %10 %33\n%31 = OpIEqual %6 %30 %34", {1}, "OpStore %2 %40"},
    {"%5", "%30 = OpShiftRightArithmetic %5 %10 %33\n%31 = OpIEqual %6 %30 %36", {0x80000000}, "OpStore %2 %41"},
    {"%5", "%30 = OpShiftRightArithmetic %5 %10 %33\n%31 = OpUGreaterThan %6 %30 %36", {0x80000000}, "OpStore %2 %40"},
    {"%5", "%30 = OpUDiv %5 %34 %10\n%31 = OpIEqual %6 %30 %34", {0}, "OpBranchConditional"},
    {"%5", "%30 = OpSDiv %5 %36 %10\n%31 = OpIEqual %6 %30 %36", {0xFFFFFFFF}, "OpBranchConditional"},
    {"%5", "%30 = OpSDiv %5 %37 %10\n%31 = OpIEqual %6 %30 %35", {0xFFFFFFFE}, "OpStore %2 %40"},
    {"%5", "%30 = OpISub %5 %10 %11\n%31 = OpIEqual %6 %30 %37", {0xFFFFFFFE}, "OpStore %2 %40"},
    {"%12", "%31 = OpIEqual %6 %10 %11", {5, 0}, "OpBranchConditional"},
    {"%13", "%31 = OpFOrdEqual %6 %10 %11", {0x40A00000}, "OpBranchConditional"},
};

TEST(SpirvOptimizerTest, ExpressionsOverConstantsFoldOnlyForThirtyTwoBitIntegers) {
    for (const FoldCase& c : kFoldCases) {
        SCOPED_TRACE(c.expression);
        Parsed parsed(branchModule(c.type, c.expression));
        const RunOutcome outcome = runCapturing(parsed.shader, {{0, c.specValue}}, true);
        ASSERT_TRUE(outcome.ok) << outcome.messages;
        const std::string text = disassemble(outcome.output);
        EXPECT_NE(text.find(c.kept), std::string::npos) << text;
        // An unfolded row keeps both stores, so only its branch is looked for. Wrapping kept in
        // std::string compares the text, not the pointers.
        if (std::string(c.kept) != "OpBranchConditional") {
            EXPECT_EQ(text.find("OpSelectionMerge"), std::string::npos) << text;
            EXPECT_EQ(text.find(std::string(c.kept) == "OpStore %2 %40" ? "OpStore %2 %41" : "OpStore %2 %40"),
                      std::string::npos)
                << text;
        }
        EXPECT_EQ(validate(outcome.output), "");
    }
}

TEST(SpirvOptimizerTest, SpecConstantOpsFoldIntoPlainConstants) {
    // With SpecId 0 set to 0x30, %11 is 0x30 >> 4 = 3, %12 is 3 & 3 = 3 and %13 is true, so the
    // side that stores %12 is kept.
    Parsed parsed(fragmentHead() + R"(%8 = OpConstant %5 4
%9 = OpConstant %5 3
%10 = OpSpecConstant %5 0
%11 = OpSpecConstantOp %5 ShiftRightLogical %10 %8
%12 = OpSpecConstantOp %5 BitwiseAnd %11 %9
%13 = OpSpecConstantOp %6 IEqual %12 %9
)" + storeBranchFunction("", "%13", "%12", "%8"));
    const RunOutcome outcome = runCapturing(parsed.shader, {{0, {0x30}}}, true);
    ASSERT_TRUE(outcome.ok) << outcome.messages;
    const std::string text = disassemble(outcome.output);
    EXPECT_NE(text.find("%12 = OpConstant %5 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OpStore %2 %12"), std::string::npos) << text;
    EXPECT_EQ(text.find("OpSpecConstantOp"), std::string::npos) << text;
    EXPECT_EQ(text.find("OpStore %2 %8"), std::string::npos) << text;
    EXPECT_EQ(validate(outcome.output), "");
}

TEST(SpirvOptimizerTest, PatchFailuresAndIgnoredIds) {
    Parsed parsed(kIfElseModule);
    // SpecId 9 is not declared: ignored.
    RunOutcome outcome = runCapturing(parsed.shader, {{9, {1}}, {0, {7}}, {1, {1}}}, true);
    EXPECT_TRUE(outcome.ok) << outcome.messages;

    outcome = runCapturing(parsed.shader, {{1, {1, 2}}}, true);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.messages,
              "Optimization error. Value count for specialization constant 1 differs from the expected size.\n");

    // The SpecId decorates a plain OpConstant, opcode 43. Parsing accepts that; the failure comes
    // only when a run supplies a value for the id.
    Parsed onConstant(
        "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpDecorate %2 SpecId 0\n%1 = OpTypeInt 32 0\n"
        "%2 = OpConstant %1 5\n");
    outcome = runCapturing(onConstant.shader, {{0, {1}}}, true);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.messages, "Optimization error. Can't patch opCode 43.\n");

    // A specialisation constant left unpatched is a run-time value: nothing over it folds.
    outcome = runCapturing(parsed.shader, {{1, {1}}}, true);
    ASSERT_TRUE(outcome.ok) << outcome.messages;
    // %21 depends on %10, which got no value, so the branch must survive even though the module
    // gives %10 a default of 0.
    EXPECT_NE(disassemble(outcome.output).find("OpBranchConditional %21 %22 %23"), std::string::npos);
    EXPECT_EQ(validate(outcome.output), "");
}

}  // namespace
}  // namespace spirvel::test::optimizer
