/*
 * Feeds hand-made SPIR-V modules to the parser and checks the message a bad one prints and the
 * tables a good one builds. Many failing cases start from the same assembled module and damage one
 * word, found by opcode through wordOf, so the place of the edit follows the module's text. The
 * other tests mostly read the shader's tables after parsing: results, specialisations, phis and
 * the dependency graph with its sorted order.
 */
#include <gtest/gtest.h>

#include <functional>

#include "spirv_test_support.h"

namespace spirvel::test {
namespace {

// Index of the first instruction with this opcode, or -1.
int findInstruction(const std::vector<uint32_t>& words, uint32_t opcode, uint32_t* wordIndex = nullptr) {
    // The header takes five words, so instructions start at word 5. An instruction's first word
    // holds its length in words in the high half and its opcode in the low half. A zero length
    // ends the walk, which would otherwise never advance. Without a match, wordIndex is left
    // untouched.
    int index = 0;
    for (size_t w = 5; w < words.size() && (words[w] >> 16) != 0; w += words[w] >> 16, ++index) {
        if ((words[w] & 0xFFFF) == opcode) {
            if (wordIndex) *wordIndex = static_cast<uint32_t>(w);
            return index;
        }
    }
    return -1;
}

// On a miss the test is marked failed and 0 is returned, so an edit based on it lands in the
// header or just after it.
uint32_t wordOf(const std::vector<uint32_t>& words, uint32_t opcode) {
    uint32_t w = 0;
    EXPECT_GE(findInstruction(words, opcode, &w), 0) << "opcode " << opcode;
    return w;
}

// %10 is an integer specialisation constant and comes before %12, yet only the plain OpConstant
// %12 counts as the replacement selector. One case below deletes that line to provoke the error.
const std::string kSwitchModule = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main"
OpExecutionMode %1 OriginUpperLeft
OpDecorate %10 SpecId 3
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 1
%10 = OpSpecConstant %5 2
%12 = OpConstant %5 9
)" + switchFunction("", "");

struct MessageCase {
    const char* name;
    // A function, not ready words: the table is built during static initialisation, when
    // kIfElseModule, a string defined in another file, may not be constructed yet. Assembly waits
    // until the test calls it.
    std::function<std::vector<uint32_t>()> module;
    const char* message;
};

std::vector<uint32_t> ifElse() { return assemble(kIfElseModule); }

std::vector<uint32_t> ifElseWith(const std::function<void(std::vector<uint32_t>&)>& edit) {
    std::vector<uint32_t> words = ifElse();
    edit(words);
    return words;
}

// Edits count from the instruction's first word. The id bound is 28, so 28, 77, 99 and 500 lie
// outside the table, while 12, 13 and 19 are inside it but defined nowhere. The SpecId literal is
// at +7 from the first OpDecorate because that one, the four-word Location of %2, comes before it.
// OpReturn sits at word 122 of 124, so a length of 9 overruns the module.
const MessageCase kMessageCases[] = {
    {"sixteen bytes",
     [] {
         // Four words, one short of the header; the magic number is valid, so the length is what
         // fails.
         return std::vector<uint32_t>{0x07230203, 0x10000, 0, 10};
     },
     "Not enough words in SPIR-V.\n"},
    {"magic", [] { return ifElseWith([](auto& w) { w[0] = 0x03022307; }); },
     "Invalid SPIR-V Magic Number on header.\n"},
    {"version", [] { return ifElseWith([](auto& w) { w[1] = 0x10601; }); },
     "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
    {"result id at the bound", [] { return ifElseWith([](auto& w) { w[wordOf(w, 21) + 1] = w[3]; }); },
     "SPIR-V Parsing error. Invalid Result ID: 28.\n"},
    {"type id past the table", [] { return ifElseWith([](auto& w) { w[wordOf(w, 43) + 1] = 500; }); },
     "SPIR-V Parsing error. Invalid Type ID: 500.\n"},
    {"type id never defined", [] { return ifElseWith([](auto& w) { w[wordOf(w, 43) + 1] = 19; }); },
     "SPIR-V Parsing error. Result 19 is not valid.\n"},
    {"operand id past the table", [] { return ifElseWith([](auto& w) { w[wordOf(w, 128) + 3] = 99; }); },
     "SPIR-V Parsing error. Invalid Operand ID: 99.\n"},
    {"operand id never defined", [] { return ifElseWith([](auto& w) { w[wordOf(w, 132) + 4] = 12; }); },
     "SPIR-V Parsing error. Result 12 is not valid.\n"},
    {"phi parent past the table", [] { return ifElseWith([](auto& w) { w[wordOf(w, 245) + 4] = 77; }); },
     "SPIR-V Parsing error. Invalid Parent ID: 77.\n"},
    {"branch label never defined", [] { return ifElseWith([](auto& w) { w[wordOf(w, 250) + 2] = 13; }); },
     "SPIR-V Parsing error. Result 13 is not valid.\n"},
    {"specialisation constant true",
     [] {
         return assemble(
             "OpCapability Shader\nOpMemoryModel Logical GLSL450\n%1 = OpTypeBool\n"
             "%2 = OpSpecConstantTrue %1\n");
     },
     "OpSpecConstantTrue is not supported yet.\n"},
    {"specialisation constant op of a float addition",
     [] {
         return assemble(
             "OpCapability Shader\nOpMemoryModel Logical GLSL450\n%1 = OpTypeFloat 32\n"
             "%2 = OpSpecConstant %1 1\n%3 = OpSpecConstantOp %1 FAdd %2 %2\n");
     },
     "OpSpecConstantOp is not supported yet.\n"},
    {"switch without an integer constant",
     [] {
         std::string text = kSwitchModule;
         // 22 is the length of the whole line including its newline.
         text.replace(text.find("%12 = OpConstant %5 9\n"), 22, "");
         return assemble(text);
     },
     "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically "
     "is not supported yet.\n"},
    {"word count zero", [] { return ifElseWith([](auto& w) { w[wordOf(w, 132)] = 132; }); },
     "SPIR-V Parsing error. Instruction at word 103 has a word count of 0.\n"},
    {"word count past the end", [] { return ifElseWith([](auto& w) { w[wordOf(w, 253)] = (9u << 16) | 253; }); },
     "SPIR-V Parsing error. Instruction at word 122 runs past the end of the module.\n"},
    {"specialisation id too large", [] { return ifElseWith([](auto& w) { w[wordOf(w, 71) + 7] = 0xFFFFFFFF; }); },
     "SPIR-V Parsing error. SpecId 4294967295 is too large.\n"},
    {"id bound too large", [] { return ifElseWith([](auto& w) { w[3] = 0x400001; }); },
     "SPIR-V Parsing error. Id bound 4194305 is too large.\n"},
};

TEST(SpirvParserTest, MalformedModulesFailWithTheirMessage) {
    for (const MessageCase& c : kMessageCases) {
        SCOPED_TRACE(c.name);
        Shader shader;
        const std::vector<uint32_t> words = c.module();
        const ParseOutcome outcome = parseCapturing(shader, words);
        EXPECT_FALSE(outcome.ok);
        // The whole captured text is compared, so a second message after the first would fail the
        // case too.
        EXPECT_EQ(outcome.messages, c.message);
    }
}

TEST(SpirvParserTest, BuildsTablesOfAWellFormedModule) {
    const std::vector<uint32_t> words = ifElse();
    Shader shader;
    const ParseOutcome outcome = parseCapturing(shader, words);
    ASSERT_TRUE(outcome.ok) << outcome.messages;
    EXPECT_EQ(outcome.messages, "");
    EXPECT_EQ(shader.spirvWordCount, words.size());
    EXPECT_EQ(shader.results.size(), words[3]);
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, 8u);
    ASSERT_EQ(shader.specializations.size(), 2u);
    // The table is indexed by SpecId; opcode 50 is OpSpecConstant and 71 is OpDecorate.
    EXPECT_EQ(shader.opcodeOf(shader.specializations[0].constantInstructionIndex), 50u);
    EXPECT_EQ(shader.opcodeOf(shader.specializations[1].decorationInstructionIndex), 71u);
    EXPECT_EQ(shader.decorations.size(), 3u);
    ASSERT_EQ(shader.phis.size(), 1u);
    // The phi (%27) uses %25, %26 and depends on the labels %22 and %23: four incoming edges plus its type.
    const uint32_t phi = shader.phis[0].instructionIndex;
    EXPECT_EQ(shader.instructionInDegrees[phi], 5u);
    EXPECT_EQ(shader.instructionOutDegrees[phi], 1u);
    // The merge label is named by the selection merge and by both branches.
    EXPECT_EQ(shader.instructionInDegrees[shader.results[24].instructionIndex], 3u);

    // Every instruction comes after all it depends on; within a level, module order.
    std::vector<uint32_t> position(shader.instructions.size());
    // Inverts the order: position[i] is the place of instruction i in it, so an edge can be
    // checked by comparing two numbers.
    for (uint32_t p = 0; p < shader.instructionOrder.size(); ++p) position[shader.instructionOrder[p]] = p;
    for (uint32_t i = 0; i < shader.instructions.size(); ++i) {
        // Edges are linked lists inside listNodes: adjacentListIndex is the head, nextListIndex
        // the link and kNone the end. Each node names an instruction that depends on i.
        for (uint32_t n = shader.instructions[i].adjacentListIndex; n != kNone; n = shader.listNodes[n].nextListIndex) {
            EXPECT_LT(position[i], position[shader.listNodes[n].instructionIndex]);
        }
    }
    EXPECT_EQ(shader.instructionOrder.front(), 0u);
}

TEST(SpirvParserTest, EdgeCasesOfTheHeaderAndTables) {
    // One shader takes three modules in a row with no clear() in between, so each parse must drop
    // what the last one left.
    Shader shader;
    std::vector<uint32_t> words = ifElse();
    words[1] = 0x10600;
    EXPECT_TRUE(parseCapturing(shader, words).ok);

    // A lone SpecId 7 sizes the table to 8 entries, the first seven unused.
    std::vector<uint32_t> specSeven = assemble(
        "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpDecorate %2 SpecId 7\n%1 = OpTypeInt 32 0\n"
        "%2 = OpSpecConstant %1 5\n");
    ASSERT_TRUE(parseCapturing(shader, specSeven).ok);
    ASSERT_EQ(shader.specializations.size(), 8u);
    for (int s = 0; s < 7; ++s) {
        EXPECT_EQ(shader.specializations[s].constantInstructionIndex, kNone);
        EXPECT_EQ(shader.specializations[s].decorationInstructionIndex, kNone);
    }
    // This module has an OpSpecConstant but no OpConstant, so no replacement is found, and the 8
    // from the module before must not linger. It still parses, having no switch that needs one.
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, kNone);

    // After a clear the next module's own first integer constant is found.
    std::vector<uint32_t> switchModule = assemble(kSwitchModule);
    ASSERT_TRUE(parseCapturing(shader, switchModule).ok);
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, 12u);
    shader.clear();
    EXPECT_TRUE(shader.empty());
    EXPECT_TRUE(shader.instructions.empty());
    EXPECT_EQ(shader.defaultSwitchOpConstantInt, kNone);
}

TEST(SpirvParserTest, AcceptsSpecConstantOpsOfFoldableOpcodes) {
    Shader shader;
    const std::vector<uint32_t> words = assemble(
        "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpDecorate %2 SpecId 0\n%1 = OpTypeInt 32 0\n"
        "%2 = OpSpecConstant %1 5\n%3 = OpConstant %1 3\n%4 = OpSpecConstantOp %1 ShiftRightLogical %2 %3\n"
        "%5 = OpTypeBool\n%6 = OpSpecConstantOp %5 IEqual %4 %3\n%7 = OpSpecConstantOp %1 Select %6 %2 %3\n");
    const ParseOutcome outcome = parseCapturing(shader, words);
    ASSERT_TRUE(outcome.ok) << outcome.messages;
    // %4 depends on its type, %2 and %3; %7 on its type, %6, %2 and %3.
    EXPECT_EQ(shader.instructionInDegrees[shader.results[4].instructionIndex], 3u);
    EXPECT_EQ(shader.instructionInDegrees[shader.results[7].instructionIndex], 4u);
}

TEST(SpirvParserTest, LoopCycleFailsTheSortButKeepsTheTables) {
    // %30 takes %31 on the back edge and %31 adds to %30, so each depends on the other and no
    // order satisfies both. The parse fails, yet the tables can still be read because they are
    // filled before the sort.
    const std::vector<uint32_t> words = assemble(R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %1 "main"
OpExecutionMode %1 OriginUpperLeft
%3 = OpTypeVoid
%4 = OpTypeFunction %3
%5 = OpTypeInt 32 0
%6 = OpTypeBool
%7 = OpConstant %5 0
%8 = OpConstant %5 1
%1 = OpFunction %3 None %4
%20 = OpLabel
OpBranch %21
%21 = OpLabel
%30 = OpPhi %5 %7 %20 %31 %22
%32 = OpULessThan %6 %30 %8
OpLoopMerge %23 %22 None
OpBranchConditional %32 %22 %23
%22 = OpLabel
%31 = OpIAdd %5 %30 %8
OpBranch %21
%23 = OpLabel
OpReturn
OpFunctionEnd
)");
    Shader shader;
    const ParseOutcome outcome = parseCapturing(shader, words);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.messages,
              "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from "
              "loop operations).\n");
    EXPECT_EQ(shader.phis.size(), 1u);
    EXPECT_EQ(shader.instructionInDegrees.size(), shader.instructions.size());
    EXPECT_NE(shader.results[31].instructionIndex, kNone);
}

TEST(SpirvParserTest, OpcodeNamesComeFromTheGrammar) {
    EXPECT_STREQ(opcodeName(128), "OpIAdd");
    EXPECT_STREQ(opcodeName(52), "OpSpecConstantOp");
    EXPECT_STREQ(opcodeName(400), "OpCopyLogical");
    // A number the grammar does not know yields a fixed name, not a null pointer.
    EXPECT_STREQ(opcodeName(65000), "OpUnknown");
}

}  // namespace
}  // namespace spirvel::test
