// Programs: texture and uniform resolution, pass sizes, uniform bytes, formats and whole builds from fixtures.
#include "renderer/postprocess/program.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "test_support.h"

using namespace PRISMO::SlangFX;

namespace {

// Four passes with aliases and "#pragma name"s and two lookup textures, enough for the name rules.
Program namedProgram() {
    Program program;
    // The two arrays run in parallel by pass number, so the cases can reach pass 0 through its
    // alias "first", pass 1 through the source name "named" and pass 3 through the alias "mine".
    // Moving an entry changes the index that TextureResolution expects for it.
    const char* aliases[] = {"first", "", "", "mine"};
    const char* names[] = {"", "named", "", ""};
    for (int i = 0; i < 4; ++i) {
        ProgramPass pass;
        pass.settings.alias = aliases[i];
        pass.source.name = names[i];
        program.passes.push_back(pass);
    }
    // The position in this list is the index reported for a lookup texture: "lut" must resolve to
    // 0 and "second_lut" to 1.
    program.preset.textures.push_back({"lut", "lut.png"});
    program.preset.textures.push_back({"second_lut", "second.png"});
    return program;
}

// Builds a program from preset settings alone, one pass for each entry and in the same order. No
// shader is loaded or compiled, since computePassSizes is tested here on scale settings only.
Program scaledProgram(std::vector<PresetPass> passes) {
    Program program;
    for (PresetPass& settings : passes) {
        ProgramPass pass;
        pass.settings = settings;
        program.passes.push_back(pass);
    }
    return program;
}

// Sets the type and factor of each axis separately and leaves the other settings at their
// defaults. The arguments go axis by axis (type, factor, type, factor), so a row can mix, say, a
// viewport width with a source-relative height.
PresetPass scaled(ScaleType x, float scaleX, ScaleType y, float scaleY) {
    PresetPass pass;
    pass.scaleTypeX = x;
    pass.scaleTypeY = y;
    pass.scaleX = scaleX;
    pass.scaleY = scaleY;
    return pass;
}

// Applies one type and factor to both axes: scaled(ScaleType::Source, 2) doubles width and height.
PresetPass scaled(ScaleType type, float scale) { return scaled(type, scale, type, scale); }

// Copies the bytes out instead of casting the pointer, because a byte buffer promises neither the
// alignment nor the type that a direct read of T would need. The caller must keep offset +
// sizeof(T) within the buffer; nothing here checks it.
template <typename T>
T readAt(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Reads count consecutive floats starting at a byte offset, not at a float index: offset 64 with
// count 4 covers bytes 64 to 79. Returning a vector lets one EXPECT_EQ compare a whole vec4 or
// matrix and print both sides when they differ.
std::vector<float> floatsAt(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
    std::vector<float> values(count);
    std::memcpy(values.data(), bytes.data() + offset, count * sizeof(float));
    return values;
}

// Keeps the result flag, the program and the error text of one build together, so that a test can
// check ok before it looks into program, or read only error when the build is meant to fail.
struct Built {
    bool ok = false;
    Program program;
    std::string error;
};

// Takes only the preset's file name and puts the fixture directory in front, so error texts and
// program.path contain the full "@builtin/presets/..." path.
Built buildFixture(const std::string& preset, SlangTarget target = SlangTarget::SPIRV) {
    Built built;
    built.ok = buildProgram(postprocess_test::builtinFixtures(), "@builtin/presets/" + preset, target, built.program,
                            built.error);
    return built;
}

}  // namespace

TEST(PostProcessProgram, IndexedNames) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* suffix;
        int index;  // -1: no match
    };
    // Together the rows fix the rule for numbers: at least one digit is needed, four are too many,
    // leading zeros are accepted (007 is 7), and nothing may follow the digits except the suffix.
    // The prefix is compared case-sensitively.
    const Case cases[] = {
        {"PassOutput12", "PassOutput", "", 12},           {"PassOutput", "PassOutput", "", -1},
        {"PassOutput1234", "PassOutput", "", -1},         {"PassOutputx", "PassOutput", "", -1},
        {"PassOutput3Size", "PassOutput", "Size", 3},     {"PassOutputSize", "PassOutput", "Size", -1},
        {"OriginalHistory007", "OriginalHistory", "", 7}, {"passoutput1", "PassOutput", "", -1},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a parser that reports a match without writing the index is caught.
        uint32_t index = 99;
        const bool matched = parseIndexedName(c.name, c.prefix, c.suffix, index);
        // A failed match is folded into -1, so whatever the parser leaves in index in that case is
        // not tested.
        EXPECT_EQ(matched ? int(index) : -1, c.index) << c.name;
    }
}

TEST(PostProcessProgram, TextureResolution) {
    const Program program = namedProgram();
    // passIndex is the pass doing the lookup, and it decides which outputs already exist. A row
    // with known true and semantic None is a name that was recognised but has nothing to bind,
    // such as PassOutput2 asked for by pass 2 itself.
    struct Case {
        const char* name;
        uint32_t passIndex;
        bool known;
        TextureSemantic semantic;
        uint32_t index;
        const char* warning;
    };
    // Shared tail of the feedback warnings. Those rows list only the texture name as their
    // warning, and the loop below appends this text.
    const std::string feedback = ": feedback is not supported, using the current frame's output";
    // The same name appears with different passes on purpose, because only outputs of earlier
    // passes can be bound. Feedback names follow that rule too: from pass 3, PassFeedback1 becomes
    // the output of pass 1 with a warning, while PassFeedback3 binds nothing. History names always
    // fall back to the current original picture, and only number 0 does so without a warning.
    const Case cases[] = {
        {"Original", 3, true, TextureSemantic::Original, 0, ""},
        {"OriginalHistory0", 3, true, TextureSemantic::Original, 0, ""},
        {"Source", 0, true, TextureSemantic::Source, 0, ""},
        {"OriginalHistory5", 3, true, TextureSemantic::Original, 0,
         "OriginalHistory5: frame history is not supported, using the current frame"},
        {"OriginalHistory123", 0, true, TextureSemantic::Original, 0,
         "OriginalHistory123: frame history is not supported, using the current frame"},
        {"OriginalHistory1234", 3, false, TextureSemantic::None, 0, ""},
        {"PassOutput2", 2, true, TextureSemantic::None, 0, "PassOutput2: refers to a pass that has not run yet"},
        {"PassOutput2", 3, true, TextureSemantic::PassOutput, 2, ""},
        {"PassFeedback1", 3, true, TextureSemantic::PassOutput, 1, "PassFeedback1"},
        {"PassFeedback3", 3, true, TextureSemantic::None, 0, "PassFeedback3"},
        {"first", 3, true, TextureSemantic::PassOutput, 0, ""},
        {"named", 3, true, TextureSemantic::PassOutput, 1, ""},
        {"named", 1, false, TextureSemantic::None, 0, ""},  // only earlier passes count
        {"mine", 3, false, TextureSemantic::None, 0, ""},   // the pass's own alias
        {"lut", 0, true, TextureSemantic::User, 0, ""},
        {"second_lut", 0, true, TextureSemantic::User, 1, ""},
        {"firstFeedback", 3, true, TextureSemantic::PassOutput, 0, "firstFeedback"},
        {"mineFeedback", 3, true, TextureSemantic::None, 0, "mineFeedback"},
        {"Feedback", 3, false, TextureSemantic::None, 0, ""},
        {"Unknown", 3, false, TextureSemantic::None, 0, ""},
    };
    for (const Case& c : cases) {
        const NameResolver resolver{program, c.passIndex};
        TextureSemantic semantic = TextureSemantic::None;
        // Index and warning start with values that no row expects. For a known name the resolver
        // must therefore write both, which includes clearing the old warning when there is nothing
        // to warn about.
        uint32_t index = 77;
        std::string warning = "stale";
        const bool known = resolver.resolveTexture(c.name, semantic, index, warning);
        const std::string label = std::string(c.name) + " in pass " + std::to_string(c.passIndex);
        ASSERT_EQ(known, c.known) << label;
        // For an unknown name only the return value is checked; the three outputs are left open.
        if (!known) continue;
        EXPECT_EQ(semantic, c.semantic) << label;
        EXPECT_EQ(index, c.index) << label;
        // A warning containing a colon is already complete, and an empty one means silence, so
        // both are compared as they stand. Anything else is a bare name: "PassFeedback1" is
        // expected as "PassFeedback1: feedback is not supported, using the current frame's
        // output".
        const std::string expected = std::string(c.warning).find(':') != std::string::npos || *c.warning == '\0'
                                         ? std::string(c.warning)
                                         : c.warning + feedback;
        EXPECT_EQ(warning, expected) << label;
    }
}

TEST(PostProcessProgram, PassSizes) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // expected holds one size for each pass, in pass order, and the vector comparison below also
    // catches a wrong number of sizes.
    struct Case {
        const char* label;
        std::vector<PresetPass> passes;
        Size2D original, viewport;
        std::vector<Size2D> expected;
    };
    // Source scaling builds on the previous pass, so 320 x 240 at factor 2 gives 640, 1280 and
    // 2560 in width. Results are rounded and then kept within 1 to 16384: 3 * 1.5 = 4.5 becomes 5,
    // 5 * 0.5 = 2.5 becomes 3, infinity ends at 16384, and NaN or a zero size ends at 1. An
    // entirely unset pass keeps its source size unless it is the last one, which fills the
    // viewport. With only one axis unset, that axis scales the source even in the last pass, so 10
    // * 2 = 20.
    const Case cases[] = {
        {"three passes at source scale 2",
         {scaled(ScaleType::Source, 2), scaled(ScaleType::Source, 2), scaled(ScaleType::Source, 2)},
         {320, 240},
         {1920, 1080},
         {{640, 480}, {1280, 960}, {2560, 1920}}},
        {"absolute beyond the limit", {scaled(ScaleType::Absolute, 20000)}, {320, 240}, {1920, 1080}, {{16384, 16384}}},
        {"one pass unset", {PresetPass()}, {320, 240}, {1920, 1080}, {{1920, 1080}}},
        {"two passes unset", {PresetPass(), PresetPass()}, {320, 240}, {1920, 1080}, {{320, 240}, {1920, 1080}}},
        {"viewport and original",
         {scaled(ScaleType::Viewport, 0.5f), scaled(ScaleType::Original, 3)},
         {320, 240},
         {1000, 700},
         {{500, 350}, {960, 720}}},
        {"axes apart", {scaled(ScaleType::Viewport, 1, ScaleType::Source, 1.5f)}, {3, 3}, {800, 600}, {{800, 5}}},
        {"halves round away from zero", {scaled(ScaleType::Source, 0.5f)}, {5, 3}, {8, 8}, {{3, 2}}},
        {"unset axis follows the source",
         {scaled(ScaleType::Unset, 2, ScaleType::Absolute, 7)},
         {10, 10},
         {8, 8},
         {{20, 7}}},
        {"absurd factors",
         {scaled(ScaleType::Source, inf, ScaleType::Source, 1e-30f)},
         {320, 240},
         {8, 8},
         {{16384, 1}}},
        {"not a number", {scaled(ScaleType::Viewport, nan)}, {320, 240}, {8, 8}, {{1, 1}}},
        {"empty and huge viewports", {PresetPass(), PresetPass()}, {0, 0}, {20000, 0}, {{1, 1}, {16384, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(computePassSizes(scaledProgram(c.passes), c.original, c.viewport), c.expected) << c.label;
    }
}

TEST(PostProcessProgram, UniformBytes) {
    // The pass is assembled by hand, with block sizes and member offsets chosen freely, so the
    // byte layout is tested without a shader compiler in between.
    ProgramPass pass;
    pass.settings.frameCountMod = 100;
    pass.compiled.uniformBlock.present = true;
    pass.compiled.uniformBlock.size = 256;
    pass.compiled.pushConstants.present = true;
    pass.compiled.pushConstants.size = 16;
    using S = UniformSemantic;
    using T = UniformType;
    // Adds one member to the pass: what it holds, its type, its byte offset, an index for
    // semantics that need one, and whether it lives in the push-constant block. The member name is
    // the same throughout, so values have to be placed by semantic and offset.
    const auto plan = [&pass](S semantic, T type, uint32_t offset, uint32_t index = 0, bool push = false) {
        pass.uniforms.push_back({"m", push, offset, type, semantic, index});
    };
    plan(S::MVP, T::Mat4, 0);
    plan(S::OutputSize, T::Vec4, 64);
    plan(S::SourceSize, T::Vec4, 80);
    plan(S::OriginalSize, T::Vec4, 96);
    plan(S::FinalViewportSize, T::Vec4, 112);
    plan(S::PassOutputSize, T::Vec4, 128, 0);
    // Only two pass sizes are supplied below, so index 9 has no entry. The expected result is a
    // size of 1 x 1 rather than the final viewport, which keeps the reciprocals finite.
    plan(S::PassOutputSize, T::Vec4, 144, 9);
    plan(S::UserTextureSize, T::Vec4, 160, 0);
    plan(S::FrameCount, T::UInt, 176);
    plan(S::FrameCount, T::Float, 180);
    plan(S::FrameDirection, T::Int, 184);
    plan(S::Rotation, T::Float, 188);
    plan(S::OriginalAspect, T::Float, 192);
    plan(S::OriginalFPS, T::Float, 196);
    plan(S::FrameTimeDelta, T::Float, 200);
    plan(S::Parameter, T::Float, 204, 1);
    // Reads parameter 0, which is 1e30 and far beyond the range of int. A plain cast would be
    // undefined behaviour, so the writer has to saturate it.
    plan(S::Parameter, T::Int, 208, 0);
    plan(S::Parameter, T::UInt, 212, 5);  // no such value: stays zero
    plan(S::TotalSubFrames, T::UInt, 216);
    plan(S::CurrentSubFrame, T::Float, 220);
    plan(S::None, T::Vec4, 224);
    // A vec4 at 248 would need bytes 248 to 263, but the block has only 256. The member has to be
    // dropped as a whole, not cut off at the end.
    plan(S::OutputSize, T::Vec4, 248);  // would end past the block: skipped
    // Offset 0 is also where MVP sits in the uniform block. The two do not collide because push
    // constants are written to a buffer of their own.
    plan(S::SourceSize, T::Vec4, 0, 0, true);
    plan(S::FrameCount, T::UInt, 16, 0, true);  // past the push-constant block: skipped

    // Entry 1 is a normal value and entry 0 an extreme one. The array is handed over separately
    // from its count, so parameterCount has to match it.
    const float parameters[] = {1e30f, 0.75f};
    FrameState frame;
    frame.originalSize = {320, 240};
    frame.finalViewportSize = {1280, 960};
    frame.frameCount = 1234;
    frame.frameTimeDelta = 0.5f;
    frame.originalFps = 60.0f;
    // Indexed by pass: the pass written below as number 1 renders at 1280 x 960, and its source is
    // the output of pass 0 at 640 x 480.
    frame.passOutputSizes = {{640, 480}, {1280, 960}};
    frame.textureSizes = {{64, 0}};
    frame.parameterValues = parameters;
    frame.parameterCount = 2;

    std::vector<uint8_t> uniform, push;
    // The second argument is the pass's position in the chain. It selects entry 1 of
    // passOutputSizes for OutputSize and entry 0 for SourceSize. Both buffers come back sized to
    // their blocks, 256 and 16 bytes, and those sizes are asserted first because the reads below
    // do no bounds checks.
    writePassUniforms(pass, 1, frame, uniform, push);
    ASSERT_EQ(uniform.size(), 256u);
    ASSERT_EQ(push.size(), 16u);
    // Column by column; it takes the quad's corners (0,0) and (1,1) to (-1,-1) and (1,1).
    EXPECT_EQ(floatsAt(uniform, 0, 16), (std::vector<float>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1}));
    // Sizes are laid out as width, height, 1 / width, 1 / height. The comparison is exact, so the
    // writer must produce the same single-precision reciprocals as the expressions here.
    EXPECT_EQ(floatsAt(uniform, 64, 4), (std::vector<float>{1280, 960, 1 / 1280.0f, 1 / 960.0f}));
    EXPECT_EQ(floatsAt(uniform, 80, 4), (std::vector<float>{640, 480, 1 / 640.0f, 1 / 480.0f}));
    EXPECT_EQ(floatsAt(uniform, 96, 4), (std::vector<float>{320, 240, 1 / 320.0f, 1 / 240.0f}));
    EXPECT_EQ(floatsAt(uniform, 112, 4), (std::vector<float>{1280, 960, 1 / 1280.0f, 1 / 960.0f}));
    EXPECT_EQ(floatsAt(uniform, 128, 4), (std::vector<float>{640, 480, 1 / 640.0f, 1 / 480.0f}));
    EXPECT_EQ(floatsAt(uniform, 144, 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(floatsAt(uniform, 160, 4), (std::vector<float>{64, 1, 1 / 64.0f, 1}));  // a zero counts as one
    EXPECT_EQ(readAt<uint32_t>(uniform, 176), 34u);                                   // 1234 modulo 100
    EXPECT_EQ(readAt<float>(uniform, 180), 34.0f);
    // Frame direction, rotation and the two sub-frame values are expected as 1, 0, 1 and 1
    // although the test sets nothing for them in the frame.
    EXPECT_EQ(readAt<int32_t>(uniform, 184), 1);
    EXPECT_EQ(readAt<float>(uniform, 188), 0.0f);
    // The quotient is taken in double and narrowed once, which gives the float nearest to 4/3 for
    // the exact comparison.
    EXPECT_EQ(readAt<float>(uniform, 192), float(320.0 / 240.0));
    EXPECT_EQ(readAt<float>(uniform, 196), 60.0f);
    EXPECT_EQ(readAt<float>(uniform, 200), 0.5f);
    EXPECT_EQ(readAt<float>(uniform, 204), 0.75f);
    EXPECT_EQ(readAt<int32_t>(uniform, 208), INT_MAX);  // an unclamped override saturates
    EXPECT_EQ(readAt<uint32_t>(uniform, 212), 0u);
    EXPECT_EQ(readAt<uint32_t>(uniform, 216), 1u);
    EXPECT_EQ(readAt<float>(uniform, 220), 1.0f);
    // Covers the member without a semantic at 224 to 239, the bytes 240 to 247 that no member
    // claims, and the start of the skipped vec4 at 248. Each must be zero, not left over or partly
    // written.
    for (size_t i = 224; i < 256; ++i) EXPECT_EQ(uniform[i], 0) << i;
    EXPECT_EQ(floatsAt(push, 0, 4), (std::vector<float>{640, 480, 1 / 640.0f, 1 / 480.0f}));

    // Pass 0 reads the original picture; without a modulus the count passes through; a pass with no sizes
    // listed falls back to the final viewport.
    pass.settings.frameCountMod = 0;
    frame.passOutputSizes.clear();
    // The same two buffers are passed again, so each call has to replace the earlier contents and
    // not append to them.
    writePassUniforms(pass, 0, frame, uniform, push);
    EXPECT_EQ(floatsAt(uniform, 64, 2), (std::vector<float>{1280, 960}));
    EXPECT_EQ(floatsAt(uniform, 80, 2), (std::vector<float>{320, 240}));
    EXPECT_EQ(readAt<uint32_t>(uniform, 176), 1234u);

    // A NaN value never reaches an integer member as undefined behaviour.
    const float notANumber[] = {std::nanf("")};
    frame.parameterValues = notANumber;
    frame.parameterCount = 1;
    writePassUniforms(pass, 0, frame, uniform, push);
    // Offset 208 holds the integer view of parameter 0, which is now NaN and is expected to become
    // 0.
    EXPECT_EQ(readAt<int32_t>(uniform, 208), 0);

    // The buffers still hold 256 and 16 bytes from the previous call. A pass with no blocks must
    // leave both empty, so that a caller never uploads data from another pass.
    ProgramPass empty;
    writePassUniforms(empty, 0, frame, uniform, push);
    EXPECT_TRUE(uniform.empty() && push.empty());
}

TEST(PostProcessProgram, FormatTable) {
    PresetPass floating;
    floating.floatFramebuffer = true;
    std::string warning;
    // Pins the number of accepted format names, so adding or removing a table entry also means
    // changing this test.
    ASSERT_EQ(passFormatNames().size(), 11u);
    // The float flag is set for these lookups on purpose. It would ask for RGBA16F, so entries
    // with another format show that the text takes priority over the flag.
    for (const PassFormatName& entry : passFormatNames()) {
        EXPECT_EQ(choosePassFormat(std::string(entry.text), floating, warning), entry.format) << entry.text;
        EXPECT_TRUE(warning.empty()) << entry.text;  // a format text leaves the framebuffer flags unread
    }
    // The loop above takes its expectations from the table itself and would agree with a wrong
    // entry. These pairs are written out independently. They also show that several formats are
    // widened to a supported one, such as R32_SFLOAT to RGBA32F.
    const std::pair<const char*, PassFormat> spotChecks[] = {{"B8G8R8A8_UNORM", PassFormat::RGBA8},
                                                             {"R8G8B8A8_SRGB", PassFormat::RGBA16F},
                                                             {"R16G16_SFLOAT", PassFormat::RGBA16F},
                                                             {"R32_SFLOAT", PassFormat::RGBA32F},
                                                             {"A2B10G10R10_UNORM_PACK32", PassFormat::A2B10G10R10}};
    for (const auto& [text, format] : spotChecks) EXPECT_EQ(choosePassFormat(text, PresetPass(), warning), format);
    // Names are matched case-sensitively. The lower-case form counts as unknown and falls back to
    // RGBA16F with a warning, although the upper-case name is a valid entry.
    EXPECT_EQ(choosePassFormat("r8g8b8a8_unorm", PresetPass(), warning), PassFormat::RGBA16F);
    EXPECT_EQ(warning, "framebuffer format r8g8b8a8_unorm is not supported, using RGBA16F");
    EXPECT_EQ(choosePassFormat("", PresetPass(), warning), PassFormat::RGBA8);
    EXPECT_EQ(choosePassFormat("", floating, warning), PassFormat::RGBA16F);
    PresetPass srgb;
    srgb.srgbFramebuffer = true;
    // The sRGB flag alone leads to the same RGBA16F choice as the float flag.
    EXPECT_EQ(choosePassFormat("", srgb, warning), PassFormat::RGBA16F);
}

TEST(PostProcessProgram, BuildsTheChainFixture) {
    // One build of a four-pass preset is checked from parameters through formats, texture bindings
    // and uniforms to warnings. The expectations depend on each other by index: a parameter's
    // position, for example, shows up again in the uniform plans.
    const Built built = buildFixture("chain.slangp");
    ASSERT_TRUE(built.ok) << built.error;
    const Program& program = built.program;
    EXPECT_EQ(program.path, "@builtin/presets/chain.slangp");
    ASSERT_EQ(program.passes.size(), 4u);

    // Parameters in first-declaration order; the override is taken unclamped; the undeclared override is dropped.
    ASSERT_EQ(program.parameters.size(), 2u);
    EXPECT_EQ(program.parameters[0].name, "GAIN");
    EXPECT_EQ(program.parameters[0].description, "Gain");
    EXPECT_EQ(program.parameters[0].step, 0.05f);
    // The preset's override of 5 goes into value only, while initial keeps the default declared by
    // the shader.
    EXPECT_EQ(program.parameters[0].initial, 1.0f);
    EXPECT_EQ(program.parameters[0].value, 5.0f);
    EXPECT_EQ(program.parameters[1].name, "LEVEL");
    EXPECT_EQ(program.parameters[1].value, 3.0f);
    // Returns the position in program.parameters, or -1 for an unknown name; the lookup is
    // case-sensitive. The same position appears as the index of LEVEL in the uniform table below.
    EXPECT_EQ(program.findParameter("LEVEL"), 1);
    EXPECT_EQ(program.findParameter("level"), -1);

    EXPECT_EQ(program.passes[0].format, PassFormat::RGBA16F);
    EXPECT_EQ(program.passes[1].format, PassFormat::RGBA8);
    EXPECT_EQ(program.passes[2].format, PassFormat::A2B10G10R10);  // "#pragma format" over the sRGB flag

    // These are the bindings of pass 1, the first pass to have both a source from another pass and
    // a separate view of the original picture.
    const std::vector<TextureBindingPlan>& first = program.passes[1].textureBindings;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].semantic, TextureSemantic::Source);
    EXPECT_FALSE(first[0].linear);
    EXPECT_EQ(first[0].wrapMode, WrapMode::ClampToEdge);
    EXPECT_EQ(first[1].semantic, TextureSemantic::Original);  // sampled as pass 0 samples it
    EXPECT_TRUE(first[1].linear);
    EXPECT_EQ(first[1].wrapMode, WrapMode::Repeat);

    struct Binding {
        const char* name;
        TextureSemantic semantic;
        uint32_t index;
        bool linear;
        WrapMode wrap;
    };
    // Rows are in binding order. Filter and wrap mode come from the pass that reads the texture as
    // its source: the output of pass 0 uses the settings of pass 1, and the original uses those of
    // pass 0. History and feedback names take the sampling of whatever replaces them. Names that
    // resolve to nothing use pass 3's own settings, the same as in the PassOutput2 row, and the
    // lookup texture has its own.
    const Binding last[] = {
        {"PassOutput2", TextureSemantic::PassOutput, 2, true, WrapMode::MirroredRepeat},  // read as pass 3's source
        {"first", TextureSemantic::PassOutput, 0, false, WrapMode::ClampToEdge},          // read as pass 1's source
        {"OriginalHistory2", TextureSemantic::Original, 0, true, WrapMode::Repeat},
        {"PassFeedback0", TextureSemantic::PassOutput, 0, false, WrapMode::ClampToEdge},
        {"firstFeedback", TextureSemantic::PassOutput, 0, false, WrapMode::ClampToEdge},
        {"Lut", TextureSemantic::User, 0, true, WrapMode::ClampToBorder},
        {"Missing", TextureSemantic::None, 0, true, WrapMode::MirroredRepeat},
        {"PassOutput3", TextureSemantic::None, 0, true, WrapMode::MirroredRepeat},
        {"OriginalHistory1000", TextureSemantic::None, 0, true, WrapMode::MirroredRepeat},
        {"hist", TextureSemantic::None, 0, true, WrapMode::MirroredRepeat},
    };
    const std::vector<TextureBindingPlan>& plans = program.passes[3].textureBindings;
    // Stops the test on a count mismatch, since the loop indexes both lists together.
    ASSERT_EQ(plans.size(), std::size(last));
    for (size_t i = 0; i < plans.size(); ++i) {
        EXPECT_EQ(plans[i].name, last[i].name);
        // Binding numbers in this shader start at 1 and follow the list without gaps.
        EXPECT_EQ(plans[i].binding, i + 1) << last[i].name;
        EXPECT_EQ(plans[i].semantic, last[i].semantic) << last[i].name;
        EXPECT_EQ(plans[i].index, last[i].index) << last[i].name;
        EXPECT_EQ(plans[i].linear, last[i].linear) << last[i].name;
        EXPECT_EQ(plans[i].wrapMode, last[i].wrap) << last[i].name;
    }

    struct Uniform {
        const char* name;
        UniformSemantic semantic;
        uint32_t index;
    };
    // Rows follow the plan order, uniform block first and push constants after it. A "Size" ending
    // is resolved through the texture name before it, so LutSize belongs to lookup texture 0 and
    // PassOutput0Size to pass 0. MVP appears twice: the first is a proper matrix, while the second
    // has the wrong type and therefore gets no semantic.
    const Uniform uniforms[] = {
        {"MVP", UniformSemantic::MVP, 0},
        {"OutputSize", UniformSemantic::OutputSize, 0},
        {"FinalViewportSize", UniformSemantic::FinalViewportSize, 0},
        {"OriginalSize", UniformSemantic::OriginalSize, 0},
        {"SourceSize", UniformSemantic::SourceSize, 0},
        {"PassOutput0Size", UniformSemantic::PassOutputSize, 0},
        {"LutSize", UniformSemantic::UserTextureSize, 0},
        {"SmallSize", UniformSemantic::None, 0},
        {"FrameCount", UniformSemantic::FrameCount, 0},
        {"FrameDirection", UniformSemantic::FrameDirection, 0},
        {"Rotation", UniformSemantic::Rotation, 0},
        {"TotalSubFrames", UniformSemantic::TotalSubFrames, 0},
        {"CurrentSubFrame", UniformSemantic::CurrentSubFrame, 0},
        {"OriginalAspect", UniformSemantic::OriginalAspect, 0},
        {"OriginalFPS", UniformSemantic::OriginalFPS, 0},
        {"FrameTimeDelta", UniformSemantic::FrameTimeDelta, 0},
        {"GAIN", UniformSemantic::Parameter, 0},
        {"LEVEL", UniformSemantic::Parameter, 1},
        {"Mystery", UniformSemantic::None, 0},
        {"Weights", UniformSemantic::None, 0},
        {"NothingSize", UniformSemantic::None, 0},
        {"MVP", UniformSemantic::None, 0},
    };
    const std::vector<UniformPlan>& plans2 = program.passes[2].uniforms;
    ASSERT_EQ(plans2.size(), std::size(uniforms));
    for (size_t i = 0; i < plans2.size(); ++i) {
        EXPECT_EQ(plans2[i].name, uniforms[i].name) << i;
        EXPECT_EQ(plans2[i].semantic, uniforms[i].semantic) << uniforms[i].name;
        EXPECT_EQ(plans2[i].index, uniforms[i].index) << uniforms[i].name;
        // The last two rows, 20 and 21, are NothingSize and the second MVP, the members of the
        // push-constant block.
        EXPECT_EQ(plans2[i].pushConstant, i >= 20) << uniforms[i].name;
    }

    const std::string p2 = "pass 2 (@builtin/shaders/uniforms.slang): ";
    const std::string p3 = "pass 3 (@builtin/shaders/history.slang): ";
    const std::string feedback = ": feedback is not supported, using the current frame's output";
    // The list is compared as a whole, so order, repeats and extra entries all matter. Warnings
    // come pass by pass and, within a pass, in member or binding order. SmallSize earns two of
    // them, one for the unknown name and one for its type. OriginalHistory1000 is reported as
    // unknown and not as history, because four digits do not parse as an index.
    const std::vector<std::string> warnings = {
        p2 + "unknown uniform SmallSize, set to zero",
        p2 + "SmallSize is not a vec4, set to zero",
        p2 + "unknown uniform Mystery, set to zero",
        p2 + "unknown uniform Weights, set to zero",
        p2 + "unknown uniform NothingSize, set to zero",
        p2 + "MVP is not a mat4",
        p3 + "OriginalHistory2: frame history is not supported, using the current frame",
        p3 + "PassFeedback0" + feedback,
        p3 + "firstFeedback" + feedback,
        p3 + "unknown texture Missing, binding black",
        p3 + "PassOutput3: refers to a pass that has not run yet",
        p3 + "unknown texture OriginalHistory1000, binding black",
        p3 + "unknown texture hist, binding black",
    };
    EXPECT_EQ(program.warnings, warnings);

    // Sizes of this chain at a 320 x 240 picture on a 1920 x 1080 viewport.
    EXPECT_EQ(computePassSizes(program, {320, 240}, {1920, 1080}),
              (std::vector<Size2D>{{640, 480}, {640, 480}, {1920, 1080}, {1920, 1080}}));
}

TEST(PostProcessProgram, BuildFailures) {
    // Only the error text is checked for these presets. It is exact, and for unreadable files it
    // gives the resolved path and not the relative one from the preset.
    EXPECT_EQ(buildFixture("duplicate_alias.slangp").error, "alias same is used by more than one pass");
    EXPECT_EQ(buildFixture("duplicate_name.slangp").error, "alias Everything is used by more than one pass");
    EXPECT_EQ(buildFixture("missing_shader.slangp").error, "Unable to read shader @builtin/shaders/nowhere.slang");
    EXPECT_EQ(buildFixture("absent.slangp").error, "Unable to read preset @builtin/presets/absent.slangp");

    // The preset's own warnings come first, compiler warnings carry their pass.
    MemoryFileProvider files = postprocess_test::builtinFixtures();
    // Shader paths are relative to the preset's directory, so ../shaders/push_144.slang becomes
    // @builtin/shaders/push_144.slang in the warnings. The second shader is accepted for SPIR-V
    // but not for HLSL, which lets the same preset serve both builds below.
    files.addFile("@builtin/presets/warned.slangp",
                  "shaders = 2\nshader0 = ../shaders/push_144.slang\nmipmap_input0 = true\n"
                  "shader1 = ../shaders/err_hlsl_packing.slang\n");
    Program program;
    std::string error;
    ASSERT_TRUE(buildProgram(files, "@builtin/presets/warned.slangp", SlangTarget::SPIRV, program, error)) << error;
    // Only a lower bound, because the checks cover the first three warnings and the last one. The
    // number of unknown uniforms reported in between is left open.
    ASSERT_GE(program.warnings.size(), 3u);
    EXPECT_EQ(program.warnings[0], "mipmap_input0 is not supported; the input is sampled without mipmaps");
    EXPECT_EQ(program.warnings[1], "pass 0: push constant block is larger than the guaranteed 128 bytes");
    EXPECT_EQ(program.warnings[2], "pass 0 (@builtin/shaders/push_144.slang): unknown uniform v1, set to zero");
    EXPECT_EQ(program.warnings.back(),
              "pass 1 (@builtin/shaders/err_hlsl_packing.slang): unknown uniform Weights, set to zero");
    // Same files and same preset with only the target changed, so the failure comes from the
    // translation to HLSL and not from reading or parsing.
    EXPECT_FALSE(buildProgram(files, "@builtin/presets/warned.slangp", SlangTarget::HLSL, program, error));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: 0 on success, npos otherwise. The rest of the message is SPIRV-Cross's own wording and
    // is not pinned.
    EXPECT_EQ(error.rfind("@builtin/shaders/err_hlsl_packing.slang: SPIRV-Cross: ", 0), 0u) << error;
}
