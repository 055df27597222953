// Pass compilation: every fixture module against spirv-val and `spirv-cross --reflect`, the HLSL text against
// glslang's HLSL front end, and each compile and reflection error from a fixture.
#include "renderer/postprocess/pass_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "test_support.h"

using namespace PRISMO::SlangFX;
using namespace std::string_literals;
using postprocess_test::builtinFixtures;
using postprocess_test::runTool;
using postprocess_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Drives the pass compiler from shader name to finished pass and holds the result against outside
// tools and exact expected values. compileFixture loads and compiles one shader into a Compiled,
// which carries either the pass or the error text. The expect helpers write a stage's SPIR-V or
// HLSL into a temporary folder, run a command-line tool on it and judge by its exit status or its
// JSON. Two tests call reflectStage or compileSlangPass directly, for input that compileFixture
// cannot supply. Error messages are compared as text, so rewording one in the compiler means
// changing it here too.
struct Compiled {
    bool ok = false;
    SlangSource source;
    CompiledSlangPass pass;
    std::string error;
};

Compiled compileFixture(const std::string& name, SlangTarget target) {
    Compiled result;
    // The && stops at a failed load, so `error` then holds the loader's message and the compiler
    // has not run. The source is kept in the result beside the pass.
    result.ok = loadSlangSource(builtinFixtures(), "@builtin/shaders/" + name, result.source, result.error) &&
                compileSlangPass(result.source, target, result.pass, result.error);
    return result;
}

// Every fixture shader that is meant to compile.
std::vector<std::string> goodFixtures() {
    std::vector<std::string> names;
    // The folder itself is the list, so a new shader put there is covered without being registered
    // anywhere.
    for (const auto& entry : fs::directory_iterator(postprocess_test::fixturePath("shaders"))) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, which makes this a prefix test:
        // err_link.slang is left out, push_128.slang stays. A shader meant to fail needs the
        // prefix, or the test over all fixtures fails on it.
        if (name.rfind("err_", 0) != 0) names.push_back(name);
    }
    // directory_iterator gives no fixed order; sorting keeps the order of failures the same on
    // every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// Maps a spirv-cross type name to the value the compiler is expected to report. Whatever the table
// does not list, such as mat3 or a struct, is expected to be Unknown.
UniformType typeOfJson(const nlohmann::json& member) {
    // Arrays go first because spirv-cross puts the element type in "type": float Weights[4] reads
    // as "float" with an extra "array" key and would otherwise pass for a plain float.
    if (member.contains("array")) return UniformType::Unknown;
    const std::string type = member.at("type");
    const std::pair<const char*, UniformType> names[] = {{"float", UniformType::Float}, {"int", UniformType::Int},
                                                         {"uint", UniformType::UInt},   {"vec2", UniformType::Vec2},
                                                         {"vec3", UniformType::Vec3},   {"vec4", UniformType::Vec4},
                                                         {"mat4", UniformType::Mat4}};
    for (const auto& [name, value] : names) {
        if (type == name) return value;
    }
    return UniformType::Unknown;
}

// The declared size of a member as spirv-cross describes it: arrays by their stride, matrices by their column
// stride, vectors and scalars by their components.
uint32_t sizeOfJson(const nlohmann::json& member) {
    // An array of 4 floats with a stride of 16 counts as 4 * 16 = 64 bytes, so the padding after
    // each element is included.
    if (member.contains("array")) {
        uint32_t count = 1;
        for (uint32_t n : member.at("array")) count *= n;
        return count * member.at("array_stride").get<uint32_t>();
    }
    const std::string type = member.at("type");
    // The digit after "mat" is the number of columns, and the stride is the distance from one
    // column to the next: mat4 with a stride of 16 gives 4 * 16 = 64.
    if (type.rfind("mat", 0) == 0) return uint32_t(type[3] - '0') * member.at("matrix_stride").get<uint32_t>();
    // Searching the whole name instead of its start also catches ivec and uvec: in "ivec3" the
    // digit after "vec" is 3, which gives 12 bytes. A name without "vec" counts as one scalar of 4
    // bytes, so components are taken to be 32 bits wide.
    const size_t vec = type.find("vec");
    return vec == std::string::npos ? 4 : 4 * uint32_t(type[vec + 3] - '0');
}

void expectMembersMatch(const ReflectedBlock& block, const nlohmann::json& type, const std::string& label) {
    const nlohmann::json& members = type.at("members");
    // Must be an ASSERT, since the loop indexes both lists with the same i. It leaves only this
    // helper; the caller carries on with its other checks. Members are paired by position, so both
    // sides have to list them in the same order.
    ASSERT_EQ(block.members.size(), members.size()) << label;
    for (size_t i = 0; i < members.size(); ++i) {
        const ReflectedMember& ours = block.members[i];
        EXPECT_EQ(ours.name, members[i].at("name")) << label;
        EXPECT_EQ(ours.offset, members[i].at("offset")) << label << " " << ours.name;
        EXPECT_EQ(ours.size, sizeOfJson(members[i])) << label << " " << ours.name;
        EXPECT_EQ(ours.type, typeOfJson(members[i])) << label << " " << ours.name;
    }
}

// Reflects one stage alone and compares it with spirv-cross's own reflection of the same module.
void expectReflectionMatchesSpirvCross(const std::vector<uint32_t>& words, bool isFragment, const std::string& label) {
    TempFolder folder;
    const fs::path module = folder.path() / "stage.spv";
    postprocess_test::writeSpirv(module, words);
    const postprocess_test::ToolRun run = runTool(std::string(SPIRV_CROSS) + " " + module.string() + " --reflect");
    // After a failed run the output is an error message and not JSON, and parsing it would throw.
    ASSERT_EQ(run.status, 0) << run.output;
    const nlohmann::json json = nlohmann::json::parse(run.output);

    // Starts from an empty pass because spirv-cross sees a single module. The pass that
    // compileSlangPass returns has the blocks of both stages merged, so its sizes and members need
    // not match either module.
    CompiledSlangPass stage;
    std::string error;
    ASSERT_TRUE(reflectStage(words, isFragment, stage, error)) << label << ": " << error;

    // spirv-cross leaves the key out when a module has no such resource; the empty array turns
    // that into "not present". The same holds for push constants and textures below.
    const nlohmann::json ubos = json.value("ubos", nlohmann::json::array());
    // Compares presence in both directions: a block that the compiler missed fails, and so does
    // one that it invented.
    ASSERT_EQ(stage.uniformBlock.present, !ubos.empty()) << label;
    if (!ubos.empty()) {
        EXPECT_EQ(stage.uniformBlock.binding, ubos[0].at("binding")) << label;
        EXPECT_EQ(stage.uniformBlock.size, ubos[0].at("block_size")) << label;
        // The resource entry only names its type by a key; the members are listed under that key
        // in the "types" table.
        expectMembersMatch(stage.uniformBlock, json.at("types").at(ubos[0].at("type").get<std::string>()), label);
    }
    const nlohmann::json pushes = json.value("push_constants", nlohmann::json::array());
    ASSERT_EQ(stage.pushConstants.present, !pushes.empty()) << label;
    if (!pushes.empty()) {
        const nlohmann::json& type = json.at("types").at(pushes[0].at("type").get<std::string>());
        expectMembersMatch(stage.pushConstants, type, label);
        const nlohmann::json& last = type.at("members").back();
        // The expected size is the end of the last member, without padding after it: a vec4 at
        // offset 16 gives 16 + 16 = 32. This needs the last member listed to be the one that ends
        // furthest into the block.
        EXPECT_EQ(stage.pushConstants.size, last.at("offset").get<uint32_t>() + sizeOfJson(last)) << label;
    }
    const nlohmann::json textures = json.value("textures", nlohmann::json::array());
    // Stops before the loop would index past the shorter list. Textures are also paired by
    // position, so their order counts.
    ASSERT_EQ(stage.textures.size(), textures.size()) << label;
    for (size_t i = 0; i < textures.size(); ++i) {
        EXPECT_EQ(stage.textures[i].name, textures[i].at("name")) << label;
        EXPECT_EQ(stage.textures[i].binding, textures[i].at("binding")) << label;
        // The set and the type are checked on the tool's side alone. The compiler refuses other
        // sets and other sampler types, as ReflectionErrors shows, so a shader that compiled can
        // have only these.
        EXPECT_EQ(textures[i].at("set"), 0) << label;
        EXPECT_EQ(textures[i].at("type"), "sampler2D") << label;
    }
}

void expectValidSpirv(const std::vector<uint32_t>& words, const std::string& label) {
    TempFolder folder;
    const fs::path module = folder.path() / "stage.spv";
    postprocess_test::writeSpirv(module, words);
    // The target environment adds Vulkan's own rules to the general SPIR-V ones, at the level of
    // 1.0, so a module that needs a later version is rejected.
    const postprocess_test::ToolRun run =
        runTool(std::string(SPIRV_VAL) + " --target-env vulkan1.0 " + module.string());
    EXPECT_EQ(run.status, 0) << label << ":\n" << run.output;
}

void expectHlslCompiles(const std::string& hlsl, bool isFragment, const std::string& label) {
    TempFolder folder;
    const std::string file = folder.write("stage.hlsl", hlsl);
    // -D reads the input as HLSL, -S names the stage because the .hlsl ending does not tell it,
    // and -e names the entry point. With -o the result lands in the temporary folder and not in
    // the working folder.
    const postprocess_test::ToolRun run =
        runTool(std::string(GLSLANG_VALIDATOR) + " -D -V -S " + (isFragment ? "frag" : "vert") + " -e main -o " +
                (folder.path() / "stage.spv").string() + " " + file);
    // The HLSL text is printed after the log so that the line numbers in the log can be looked up.
    EXPECT_EQ(run.status, 0) << label << ":\n" << run.output << "\n" << hlsl;
}

}  // namespace

TEST(PostProcessPassCompiler, EveryFixtureModuleIsValidAndReflectsLikeSpirvCross) {
    const std::vector<std::string> fixtures = goodFixtures();
    // Guards against passing on nothing: with an empty list the loop below would not run a single
    // check.
    ASSERT_GE(fixtures.size(), 6u);
    for (const std::string& name : fixtures) {
        // The HLSL target fills in the SPIR-V as well as the HLSL text, so one compile serves all
        // three checks.
        const Compiled compiled = compileFixture(name, SlangTarget::HLSL);
        ASSERT_TRUE(compiled.ok) << name << ": " << compiled.error;
        for (const bool isFragment : {false, true}) {
            const std::string label = name + (isFragment ? " (fragment)" : " (vertex)");
            const std::vector<uint32_t>& words = isFragment ? compiled.pass.fragmentSpirv : compiled.pass.vertexSpirv;
            expectValidSpirv(words, label);
            expectReflectionMatchesSpirvCross(words, isFragment, label);
            expectHlslCompiles(isFragment ? compiled.pass.fragmentHlsl : compiled.pass.vertexHlsl, isFragment, label);
        }
    }
}

TEST(PostProcessPassCompiler, MergesBlocksAndSamplersOverBothStages) {
    const Compiled merged = compileFixture("merged_blocks.slang", SlangTarget::SPIRV);
    ASSERT_TRUE(merged.ok) << merged.error;
    const CompiledSlangPass& pass = merged.pass;
    EXPECT_TRUE(pass.uniformBlock.usedInVertex && pass.uniformBlock.usedInFragment);
    EXPECT_EQ(pass.uniformBlock.size, 84u);  // the fragment stage's larger block
    ASSERT_EQ(pass.uniformBlock.members.size(), 3u);
    EXPECT_EQ(pass.uniformBlock.members[1].name, "Tint");
    // Offset 80 in a block of 84 bytes leaves 4 for this member, which shows that the size is not
    // rounded up to a multiple of 16.
    EXPECT_EQ(pass.uniformBlock.members[2].offset, 80u);
    // Has to be an ASSERT because the next line dereferences the result of the same lookup.
    ASSERT_NE(pass.pushConstants.find("OutputSize"), nullptr);
    EXPECT_EQ(pass.pushConstants.find("OutputSize")->offset, 16u);
    // Vulkan push constants have no descriptor binding, so the field reads 0 here.
    EXPECT_EQ(pass.pushConstants.binding, 0u);
    ASSERT_EQ(pass.textures.size(), 1u);  // declared in both stages, recorded once
    EXPECT_EQ(pass.textures[0].binding, 1u);
    EXPECT_TRUE(pass.vertexHlsl.empty() && pass.fragmentHlsl.empty());
    EXPECT_TRUE(pass.warnings.empty());
}

// Tests both sides of the limit: 128 bytes pass silently, while 144 give one warning and still
// compile. Vulkan guarantees no more than 128 bytes of push constants on every device.
TEST(PostProcessPassCompiler, PushConstantSizeWarning) {
    const Compiled exact = compileFixture("push_128.slang", SlangTarget::SPIRV);
    ASSERT_TRUE(exact.ok) << exact.error;
    EXPECT_EQ(exact.pass.pushConstants.size, 128u);
    EXPECT_TRUE(exact.pass.warnings.empty());
    const Compiled over = compileFixture("push_144.slang", SlangTarget::SPIRV);
    ASSERT_TRUE(over.ok) << over.error;
    EXPECT_EQ(over.pass.pushConstants.size, 144u);
    EXPECT_EQ(over.pass.warnings,
              std::vector<std::string>{"push constant block is larger than the guaranteed 128 bytes"});
}

TEST(PostProcessPassCompiler, HlslRegistersAndFlippedY) {
    const Compiled compiled = compileFixture("all_resources.slang", SlangTarget::HLSL);
    ASSERT_TRUE(compiled.ok) << compiled.error;
    for (const std::string* hlsl : {&compiled.pass.vertexHlsl, &compiled.pass.fragmentHlsl}) {
        // HLSL has no combined sampler, so each sampler2D becomes a texture and a sampler with the
        // same number: binding 1 gives t1 and s1, binding 2 gives t2 and s2. The two constant
        // buffers take b0 and b1. Both stages must show all six.
        for (const char* reg :
             {"register(b0)", "register(b1)", "register(t1)", "register(s1)", "register(t2)", "register(s2)"}) {
            EXPECT_NE(hlsl->find(reg), std::string::npos) << reg << " in\n" << *hlsl;
        }
    }
    // Clip space has y pointing down in Vulkan and up in Direct3D, so the translated vertex stage
    // negates it. The fragment stage writes no position and must not contain the line.
    EXPECT_NE(compiled.pass.vertexHlsl.find("gl_Position.y = -gl_Position.y;"), std::string::npos);
    EXPECT_EQ(compiled.pass.fragmentHlsl.find("gl_Position.y = -gl_Position.y;"), std::string::npos);

    const Compiled spirvOnly = compileFixture("all_resources.slang", SlangTarget::SPIRV);
    ASSERT_TRUE(spirvOnly.ok) << spirvOnly.error;
    EXPECT_TRUE(spirvOnly.pass.vertexHlsl.empty() && spirvOnly.pass.fragmentHlsl.empty());
    // The vertex words are equal for both targets, so the flip exists in the HLSL text only.
    EXPECT_EQ(spirvOnly.pass.vertexSpirv, compiled.pass.vertexSpirv);
}

TEST(PostProcessPassCompiler, ReflectionErrors) {
    // Each row pairs a shader with its message, without the path that the loop puts in front. The
    // rows ending in _per_stage and err_member_layout concern disagreements between the stages,
    // which show only once both are reflected and merged.
    const std::pair<const char*, const char*> cases[] = {
        {"err_storage_buffer", "only sampler2D, one uniform block and one push constant block are supported"},
        {"err_storage_image", "only sampler2D, one uniform block and one push constant block are supported"},
        {"err_separate_sampler", "only sampler2D, one uniform block and one push constant block are supported"},
        {"err_two_uniform_blocks", "more than one uniform block per stage is not supported"},
        {"err_uniform_block_set", "uniform block must be in descriptor set 0"},
        {"err_texture_set", "texture Source must be in descriptor set 0"},
        {"err_sampler_array", "texture Source must be a single sampler2D"},
        {"err_sampler_3d", "texture Volume must be a single sampler2D"},
        {"err_textures_share_binding", "textures Source and Other share binding 1"},
        {"err_second_output", "only one fragment output (location 0) is supported"},
        {"err_vertex_input_location", "vertex input Extra uses location 2; only 0 (Position) and 1 (TexCoord) exist"},
        {"err_texture_binding_per_stage", "texture Source has a different binding in each stage"},
        {"err_uniform_binding_per_stage", "uniform block binding differs between stages"},
        {"err_member_layout", "uniform member Tint has a different layout in each stage"},
        {"err_shares_uniform_binding", "texture Source shares the uniform block binding"},
    };
    for (const auto& [name, message] : cases) {
        const std::string file = std::string(name) + ".slang";
        const Compiled compiled = compileFixture(file, SlangTarget::SPIRV);
        EXPECT_FALSE(compiled.ok) << name;
        // The whole message is compared: err_texture_set must give
        // "@builtin/shaders/err_texture_set.slang: texture Source must be in descriptor set 0".
        EXPECT_EQ(compiled.error, "@builtin/shaders/" + file + ": " + message);
    }

    // Two push-constant blocks cannot be written in GLSL (glslang refuses them at link time); a module has them.
    TempFolder folder;
    const fs::path module = folder.path() / "two.spv";
    const postprocess_test::ToolRun assembled =
        runTool(std::string(SPIRV_AS) + " --target-env vulkan1.0 -o " + module.string() + " " +
                postprocess_test::fixturePath("spirv/two_push_constant_blocks.spvasm").string());
    ASSERT_EQ(assembled.status, 0) << assembled.output;
    const std::string bytes = postprocess_test::readBytes(module);
    // SPIR-V is a sequence of 32-bit words, so the count is a quarter of the byte size. The bytes
    // are copied because a char buffer may not be read through a uint32_t pointer.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    CompiledSlangPass pass;
    std::string error;
    EXPECT_FALSE(reflectStage(words, true, pass, error));
    // There is no path in front here, unlike in the table above: reflectStage is given only words
    // and cannot know the file.
    EXPECT_EQ(error, "more than one push constant block");
}

TEST(PostProcessPassCompiler, CompileAndTranslatorErrors) {
    const std::string prefix = "@builtin/shaders/";
    const Compiled syntax = compileFixture("err_syntax.slang", SlangTarget::SPIRV);
    // Only the start is compared, since the rest is glslang's own log. rfind with position 0
    // returns 0 exactly when the text begins with the prefix.
    EXPECT_EQ(syntax.error.rfind("fragment stage of " + prefix + "err_syntax.slang:\n", 0), 0u) << syntax.error;
    // The log names the source and the line of the expanded text.
    EXPECT_NE(syntax.error.find(prefix + "err_syntax.slang:14:"), std::string::npos) << syntax.error;

    // Each stage gets through compiling here; the error comes from linking, which the message says
    // in place of a stage name.
    const Compiled link = compileFixture("err_link.slang", SlangTarget::SPIRV);
    EXPECT_EQ(link.error.rfind("link of " + prefix + "err_link.slang:\n", 0), 0u) << link.error;
    EXPECT_NE(link.error.find("Missing entry point"), std::string::npos) << link.error;

    // HLSL cannot lay out a push-constant float array; the SPIR-V target does not translate and compiles.
    const Compiled packing = compileFixture("err_hlsl_packing.slang", SlangTarget::HLSL);
    EXPECT_EQ(packing.error.rfind(prefix + "err_hlsl_packing.slang: SPIRV-Cross: ", 0), 0u) << packing.error;
    EXPECT_NE(packing.error.find("Weights"), std::string::npos) << packing.error;
    EXPECT_TRUE(compileFixture("err_hlsl_packing.slang", SlangTarget::SPIRV).ok);

    // A NUL byte inside the text is a compile error, not the end of the text.
    SlangSource source;
    source.path = "nul.slang";
    // The s suffix keeps the full length of the literal. Without it the string would end at the
    // NUL, leaving a valid shader and nothing to test.
    source.vertexSource = "#version 450\nvoid main() {}\n\0garbage\n"s;
    // The fragment stage is valid, so the error expected below can come only from the vertex
    // stage.
    source.fragmentSource = "#version 450\nvoid main() {}\n";
    CompiledSlangPass pass;
    std::string error;
    EXPECT_FALSE(compileSlangPass(source, SlangTarget::SPIRV, pass, error));
    EXPECT_EQ(error.rfind("vertex stage of nul.slang:\n", 0), 0u) << error;

    // Words that are no SPIR-V module end in the translator's message.
    EXPECT_THROW(reflectStage({1, 2, 3}, false, pass, error), std::exception);
}

TEST(PostProcessPassCompiler, CompilesFromSeveralThreadsAtOnce) {
    const Compiled reference = compileFixture("all_resources.slang", SlangTarget::HLSL);
    ASSERT_TRUE(reference.ok) << reference.error;
    // Sized before any thread starts and not resized afterwards, because the threads hold
    // references to its elements.
    std::vector<Compiled> results(4);
    std::vector<std::thread> threads;
    for (Compiled& result : results) {
        // `result` is itself a reference, so the capture reaches the vector's element and each
        // thread writes only to its own.
        threads.emplace_back([&result] { result = compileFixture("all_resources.slang", SlangTarget::HLSL); });
    }
    // All threads are joined before a result is read; the comparisons then run on the main thread
    // without locking.
    for (std::thread& thread : threads) thread.join();
    for (const Compiled& result : results) {
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.pass.fragmentSpirv, reference.pass.fragmentSpirv);
        EXPECT_EQ(result.pass.vertexHlsl, reference.pass.vertexHlsl);
    }
}
