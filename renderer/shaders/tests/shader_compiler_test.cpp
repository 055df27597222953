// The run-time compiler: its argument table, HLSL and GLSL to SPIR-V that the SPIR-V validator accepts, errors with
// their prefix and an untouched result, refused targets, and two threads compiling at once.
#include "renderer/shaders/shader_compiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <spirv-tools/libspirv.hpp>
#include <thread>

namespace {

using PRISMO::RenderShaderFormat;
using PRISMO::ShaderCompiler;
using PRISMO::ShaderLanguage;

// Ids 0 to 3 give uv (0,0), (1,0), (0,1) and (1,1), which the scaling maps to corners at -1 and 1.
// The source has a subtraction but no negation, and VertexProfilesInvertY depends on that.
const char* VertexHLSL = R"(
struct Output { float4 position : SV_Position; float2 uv : TEXCOORD0; };
Output VSMain(uint id : SV_VertexID) {
    Output o;
    o.uv = float2(id & 1u, id >> 1);
    o.position = float4(o.uv * 2.0 - 1.0, 0.0, 1.0);
    return o;
}
)";

// Load fetches a texel by integer position, so the program needs no sampler, just the texture at
// binding 1 of set 0.
const char* PixelHLSL = R"(
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
float4 PSMain(float4 position : SV_Position) : SV_Target { return gInput.Load(int3(position.xy, 0)); }
)";

const char* ComputeGLSL = R"(
#version 450
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Values { uint values[]; };
void main() { values[gl_GlobalInvocationID.x] *= 2u; }
)";

// Accepts a blob if the validator passes it for Vulkan 1.0, it is longer than the five-word SPIR-V
// header and its version word reads 1.0. The length is tested before words[1] is read, so an empty
// blob returns false instead of reading past the end. Any validator message, even a warning, also
// fails the calling test.
bool validates(const std::vector<uint8_t>& blob) {
    std::vector<uint32_t> words(blob.size() / 4);
    std::memcpy(words.data(), blob.data(), words.size() * 4);
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    std::string messages;
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t&, const char* message) { messages += message; });
    const bool valid = tools.Validate(words);
    EXPECT_TRUE(messages.empty()) << messages;
    return valid && words.size() > 5 && words[1] == 0x00010000u;
}

TEST(ShaderCompilerTest, ArgumentsFollowProfileAndFormat) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* profile;
        RenderShaderFormat format;
        Args expected;
    };
    // The y flip is tied to the lower-case vs prefix: VS_6_0 compiles without it. Library profiles
    // swap it for the ray tracing target and extension. DXIL strips reflection as well, and an
    // unknown format keeps just the debug strip.
    const Case cases[] = {
        {"vs_6_3", RenderShaderFormat::SPIRV, {"-Qstrip_debug", "-spirv", "-fvk-use-dx-layout", "-fvk-invert-y"}},
        {"lib_6_3",
         RenderShaderFormat::SPIRV,
         {"-Qstrip_debug", "-spirv", "-fvk-use-dx-layout", "-fspv-target-env=vulkan1.1spirv1.4",
          "-fspv-extension=SPV_KHR_ray_tracing"}},
        {"ps_6_0", RenderShaderFormat::SPIRV, {"-Qstrip_debug", "-spirv", "-fvk-use-dx-layout"}},
        {"VS_6_0", RenderShaderFormat::SPIRV, {"-Qstrip_debug", "-spirv", "-fvk-use-dx-layout"}},
        {"vs_6_3", RenderShaderFormat::DXIL, {"-Qstrip_debug", "-Qstrip_reflect"}},
        {"lib_6_3", RenderShaderFormat::DXIL, {"-Qstrip_debug", "-Qstrip_reflect"}},
        {"ps_6_0", RenderShaderFormat::UNKNOWN, {"-Qstrip_debug"}},
    };
    for (const Case& c : cases) {
        // Vectors compare element by element, so the order of the arguments is checked along with
        // their presence.
        EXPECT_EQ(ShaderCompiler::arguments(c.profile, c.format), c.expected) << c.profile << " " << int(c.format);
    }
}

TEST(ShaderCompilerTest, HlslAndGlslCompileToValidSpirv) {
    ShaderCompiler compiler;
    // Without a usable compiler the cases below would say nothing, so the test stops here.
    ASSERT_TRUE(compiler.available());
    struct Case {
        const char* code;
        const char* entry;
        const char* profile;
        ShaderLanguage language;
    };
    const Case cases[] = {
        {VertexHLSL, "VSMain", "vs_6_0", ShaderLanguage::HLSL},
        {PixelHLSL, "PSMain", "ps_6_0", ShaderLanguage::HLSL},
        {ComputeGLSL, "main", "cs_6_0", ShaderLanguage::GLSL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        std::vector<uint8_t> blob;
        compiler.compile(c.code, c.entry, c.profile, RenderShaderFormat::SPIRV, blob, c.language);
        EXPECT_TRUE(validates(blob));
    }
}

// Vertex output y is negated, as the renderer's Direct3D-convention vertex programs expect on Vulkan: the module
// negates before it stores the position, which a pixel profile never does.
TEST(ShaderCompilerTest, VertexProfilesInvertY) {
    ShaderCompiler compiler;
    std::vector<uint8_t> blob;
    compiler.compile(VertexHLSL, "VSMain", "vs_6_0", RenderShaderFormat::SPIRV, blob);
    // Fatal on purpose: the instruction walk below relies on a well-formed module.
    ASSERT_TRUE(validates(blob));
    auto countNegates = [](const std::vector<uint8_t>& module) {
        uint32_t negates = 0;
        std::vector<uint32_t> words(module.size() / 4);
        std::memcpy(words.data(), module.data(), words.size() * 4);
        // Instructions start after the five header words. The first word of an instruction holds
        // its length in the high half and its opcode in the low half: 0x0004007F is opcode 127
        // with four words, so the walk moves on by four. A zero length would loop for ever, hence
        // the step of one.
        for (size_t i = 5; i < words.size();) {
            const uint32_t opcode = words[i] & 0xFFFF, count = words[i] >> 16;
            if (opcode == 127) negates++;  // OpFNegate
            i += count == 0 ? 1 : count;
        }
        return negates;
    };
    // The single negate therefore comes from the flag that the vs profile adds to the arguments.
    EXPECT_EQ(countNegates(blob), 1u) << "the source itself negates nothing";
}

TEST(ShaderCompilerTest, SyntaxErrorThrowsWithThePrefixAndLeavesTheResult) {
    ShaderCompiler compiler;
    // Known bytes go in first, so that a failed compile which cleared or partly filled the result
    // would show up in the last check.
    std::vector<uint8_t> blob = {1, 2, 3};
    try {
        compiler.compile("float4 PSMain( : SV_Target { return 1; }", "PSMain", "ps_6_0", RenderShaderFormat::SPIRV,
                         blob);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        // Searching backwards from position 0 can match at the start alone, so this is a
        // starts-with test. The size check after it asks for some compiler text behind the prefix.
        EXPECT_EQ(message.rfind("Shader compilation error: ", 0), 0u) << message;
        EXPECT_GT(message.size(), strlen("Shader compilation error: "));
    }
    EXPECT_EQ(blob, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ShaderCompilerTest, DxilLibrariesAndLinkingAreRefused) {
    ShaderCompiler compiler;
    struct Case {
        const char* profile;
        RenderShaderFormat format;
        const char* message;
    };
    // The source and entry point are valid for a pixel profile, so what gets refused is the format
    // or the profile. Unlike a syntax error, a refusal prints its reason and returns without
    // throwing.
    const Case cases[] = {
        {"ps_6_0", RenderShaderFormat::DXIL, "only SPIR-V"},
        {"lib_6_3", RenderShaderFormat::SPIRV, "not a single"},
        {"gs_6_0", RenderShaderFormat::SPIRV, "not a single"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> blob = {9};
        // GoogleTest allows one stderr capture at a time, so each must be collected before the
        // next begins.
        testing::internal::CaptureStderr();
        compiler.compile(PixelHLSL, "PSMain", c.profile, c.format, blob);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.profile;
        EXPECT_EQ(blob, std::vector<uint8_t>{9});
    }
    std::vector<uint8_t> blob = {9};
    testing::internal::CaptureStderr();
    compiler.link("VSMain", "vs_6_3", nullptr, nullptr, 0, blob);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unavailable"), std::string::npos);
    EXPECT_EQ(blob, std::vector<uint8_t>{9});
}

// Two threads compile at once through the shared lock; both results validate and equal a lone compilation.
TEST(ShaderCompilerTest, TwoThreadsCompileAtOnce) {
    ShaderCompiler compiler;
    std::vector<uint8_t> alone;
    compiler.compile(PixelHLSL, "PSMain", "ps_6_0", RenderShaderFormat::SPIRV, alone);
    std::vector<uint8_t> results[2];
    std::thread threads[2];
    for (int t = 0; t < 2; t++) {
        // t is captured by value because the loop changes it while the threads run. Each thread
        // writes its own slot of results, so the compiler is the one object they share.
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < 5; i++) {
                compiler.compile(PixelHLSL, "PSMain", "ps_6_0", RenderShaderFormat::SPIRV, results[t]);
            }
        });
    }
    // The results are read after both joins, so the comparisons need no lock of their own.
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, alone);
    EXPECT_TRUE(validates(alone));
}

}  // namespace
