/*
 * Turns SPIR-V text into words and back through SPIRV-Tools, runs the parser and the optimiser
 * while capturing what they print to stderr, and builds module text from shared pieces. The pieces
 * agree on fixed ids, such as %1 for the function and %2 for the output, so a head, a few
 * constants and a function body can be joined as plain strings.
 */
#include "spirv_test_support.h"

#include <gtest/gtest.h>

#include <spirv-tools/libspirv.hpp>

namespace spirvel::test {

std::vector<uint32_t> assemble(const std::string& text) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    std::string errors;
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t& position, const char* message) {
            errors += std::to_string(position.line) + ": " + message + "\n";
        });
    std::vector<uint32_t> words;
    // Preserving numeric ids makes %10 in the text id 10 in the words; tests index tables and
    // patch words by these numbers. A failure is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(tools.Assemble(text, &words, SPV_TEXT_TO_BINARY_OPTION_PRESERVE_NUMERIC_IDS)) << errors;
    return words;
}

std::string disassemble(const std::vector<uint32_t>& words) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    std::string text;
    if (!tools.Disassemble(words, &text, SPV_BINARY_TO_TEXT_OPTION_NO_HEADER)) return "<not disassembled>";
    return text;
}

std::string disassemble(const std::vector<uint8_t>& bytes) {
    // Copying gives the alignment uint32_t needs; bytes past the last full word are left out.
    std::vector<uint32_t> words(bytes.size() / 4);
    memcpy(words.data(), bytes.data(), words.size() * 4);
    return disassemble(words);
}

std::string validate(const std::vector<uint8_t>& bytes) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    std::string errors;
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t&, const char* message) { errors += message; });
    const bool ok = tools.Validate(reinterpret_cast<const uint32_t*>(bytes.data()), bytes.size() / 4);
    // The fixed word covers a validator that prints nothing, so a failure never looks like the
    // empty string of success.
    return ok ? std::string() : (errors.empty() ? "invalid" : errors);
}

ParseOutcome parseCapturing(Shader& shader, const std::vector<uint32_t>& words) {
    // GoogleTest allows one stderr capture at a time, so this one must be closed before the next
    // begins.
    testing::internal::CaptureStderr();
    ParseOutcome outcome;
    outcome.ok = shader.parse(words.data(), words.size() * 4);
    outcome.messages = testing::internal::GetCapturedStderr();
    return outcome;
}

RunOutcome runCapturing(const Shader& shader, const std::vector<SpecConstant>& constants, bool removeDeadCode) {
    testing::internal::CaptureStderr();
    RunOutcome outcome;
    outcome.ok = Optimizer::run(shader, constants.data(), static_cast<uint32_t>(constants.size()), outcome.output,
                                Options{removeDeadCode});
    outcome.messages = testing::internal::GetCapturedStderr();
    return outcome;
}

std::string fragmentHead(const HeadExtras& extras) {
    // SPIR-V fixes the order of a module's sections, so each extra has its own slot: capabilities
    // and imports before the memory model, debug lines before decorations, types last.
    return "\nOpCapability Shader\n" + extras.afterCapability +
           "OpMemoryModel Logical GLSL450\n"
           "OpEntryPoint Fragment %1 \"main\" %2\n"
           "OpExecutionMode %1 OriginUpperLeft\n" +
           extras.debug +
           "OpDecorate %2 Location 0\n"
           "OpDecorate %10 SpecId 0\n" +
           extras.decorations +
           "%3 = OpTypeVoid\n"
           "%4 = OpTypeFunction %3\n"
           "%5 = OpTypeInt 32 0\n"
           "%6 = OpTypeBool\n"
           "%7 = OpTypePointer Output %5\n"
           "%2 = OpVariable %7 Output\n";
}

std::string storeBranchFunction(const std::string& entry, const std::string& condition, const std::string& thenValue,
                                const std::string& elseValue) {
    // Labels %20, %22, %23 and %24 are taken, so entry must not define them. It may be empty when
    // condition is already a constant of the module.
    return "%1 = OpFunction %3 None %4\n%20 = OpLabel\n" + entry + "OpSelectionMerge %24 None\nOpBranchConditional " +
           condition + " %22 %23\n%22 = OpLabel\nOpStore %2 " + thenValue +
           "\nOpBranch %24\n%23 = OpLabel\nOpStore %2 " + elseValue +
           "\nOpBranch %24\n%24 = OpLabel\nOpReturn\nOpFunctionEnd\n";
}

std::string switchFunction(const std::string& caseOne, const std::string& caseTwo) {
    // OpSwitch lists its default %23 first, then pairs of value and label.
    return "%1 = OpFunction %3 None %4\n%20 = OpLabel\nOpSelectionMerge %24 None\nOpSwitch %10 %23 1 %21 2 %22\n"
           "%21 = OpLabel\n" +
           caseOne + "OpBranch %24\n%22 = OpLabel\n" + caseTwo +
           "OpBranch %24\n%23 = OpLabel\nOpBranch %24\n%24 = OpLabel\nOpReturn\nOpFunctionEnd\n";
}

// Parser tests rely on this exact text: ids 12 to 19 stay undefined, the highest id 27 gives a
// bound of 28, and expected messages quote word offsets 103 and 122. With %10 = 7 the phi takes
// %11 + 7, otherwise %11 * %11.
const std::string kIfElseModule =
    fragmentHead({.debug = "OpSource HLSL 600\nOpName %1 \"main\"\n", .decorations = "OpDecorate %11 SpecId 1\n"}) +
    R"(%8 = OpConstant %5 0
%9 = OpConstant %5 7
%10 = OpSpecConstant %5 0
%11 = OpSpecConstant %5 0
%1 = OpFunction %3 None %4
%20 = OpLabel
%21 = OpIEqual %6 %10 %9
OpSelectionMerge %24 None
OpBranchConditional %21 %22 %23
%22 = OpLabel
%25 = OpIAdd %5 %11 %9
OpBranch %24
%23 = OpLabel
%26 = OpIMul %5 %11 %11
OpBranch %24
%24 = OpLabel
%27 = OpPhi %5 %25 %22 %26 %23
OpStore %2 %27
OpReturn
OpFunctionEnd
)";

}  // namespace spirvel::test
