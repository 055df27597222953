// The built-in presets on the CPU: the embedded table against the files it was made from, the manifest, the
// notices, each preset's passes, textures, push members and parameters as the program fixes them, ScaleFX's pass
// sizes, and every built-in module against spirv-val.
#include "renderer/postprocess/builtin_presets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "renderer/postprocess/post_process.h"
#include "renderer/postprocess/program.h"
#include "test_support.h"

namespace postprocess_test {
namespace {

using namespace PRISMO::SlangFX;

// A failed expectation here marks the test as failed but does not stop it, because a function that
// returns a value cannot use the ASSERT macros. After a failed build the caller gets whatever was
// filled in so far, so callers assert on the pass count before they index into the passes.
Program buildBuiltin(const std::string& id) {
    Program program;
    std::string error;
    EXPECT_TRUE(
        buildProgram(getBuiltinFiles(), "@builtin/" + id + "/" + id + ".slangp", SlangTarget::SPIRV, program, error))
        << error;
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list. A built-in preset that builds with a warning counts as a failure.
    EXPECT_TRUE(program.warnings.empty()) << program.warnings.front();
    return program;
}

// Three views of the same bytes must agree: the embedded table, the file in the source folder and
// what the file provider returns for the "@builtin/" path. Editing a shader without regenerating
// the table fails here, as does adding or removing a file without changing the count of 22.
TEST(BuiltinPresets, TableHoldsTheTwentyTwoFilesByteForByte) {
    const std::span<const BuiltinFile> table = builtinFileTable();
    ASSERT_EQ(table.size(), 22u);
    // The two files that are not shaders or presets have fixed places at the front of the table,
    // so reordering it is a visible change. The size assertion above must come first, or these
    // lines could read past the end.
    EXPECT_STREQ(table[0].path, "NOTICES.md");
    EXPECT_STREQ(table[1].path, "manifest.txt");
    for (const BuiltinFile& file : table) {
        SCOPED_TRACE(file.path);
        const std::string onDisk = readBytes(std::filesystem::path(POSTPROCESS_BUILTIN_DIR) / file.path);
        // The string is built from pointer and size, not from a terminated string, so a zero byte
        // inside the data would still be compared, and a terminator after it is not counted as
        // content.
        EXPECT_EQ(std::string(file.data, file.size), onDisk);
        std::string served;
        ASSERT_TRUE(getBuiltinFiles().readFile(std::string("@builtin/") + file.path, served));
        EXPECT_EQ(served, onDisk);
    }
    // The loop has shown that the table's paths can be read through the provider. Comparing the
    // number of files as well catches an entry that the provider has and the table lacks.
    EXPECT_EQ(getBuiltinFiles().files.size(), 22u);
}

// The order is part of what is checked: entries are compared by index, so swapping two manifest
// lines fails even when their contents are unchanged.
TEST(BuiltinPresets, ManifestListsTheSixInOrder) {
    const struct {
        const char *id, *path, *name, *license;
    } expected[] = {
        {"builtin:sharp-bilinear", "@builtin/sharp-bilinear/sharp-bilinear.slangp", "Sharp Bilinear", "Public domain"},
        {"builtin:pixel-aa", "@builtin/pixel-aa/pixel-aa.slangp", "Pixel AA", "CC0-1.0"},
        {"builtin:scalefx", "@builtin/scalefx/scalefx.slangp", "ScaleFX (3x)", "MIT"},
        {"builtin:mmpx", "@builtin/mmpx/mmpx.slangp", "MMPX (2x)", "MIT"},
        {"builtin:crt-lottes-fast", "@builtin/crt-lottes-fast/crt-lottes-fast.slangp", "CRT (Lottes, fast)",
         "Unlicense / public domain"},
        {"builtin:scanlines", "@builtin/scanlines/scanlines.slangp", "Scanlines", "Public domain"},
    };
    const std::vector<BuiltinPresetInfo>& presets = getBuiltinPresets();
    // This has to be an ASSERT, since the loop below uses the manifest's length to index the
    // expected rows and a longer manifest would run off their end.
    ASSERT_EQ(presets.size(), std::size(expected));
    for (size_t i = 0; i < presets.size(); i++) {
        EXPECT_EQ(presets[i].id, expected[i].id);
        EXPECT_EQ(presets[i].path, expected[i].path);
        EXPECT_EQ(presets[i].name, expected[i].name);
        EXPECT_EQ(presets[i].license, expected[i].license);
        // The path in the manifest must also lead to a file that can be read. Comparing strings
        // alone would accept a manifest and an expectation that share the same typing mistake.
        std::string text;
        EXPECT_TRUE(getBuiltinFiles().readFile(presets[i].path, text)) << presets[i].path;
    }
}

// Six lines go in and two entries come out. The two comment lines carry four fields on purpose, so
// that the leading # alone can be what drops them, even behind spaces. The line for "two" has just
// three fields and is dropped, while "three" has a fifth field that is ignored.
TEST(BuiltinPresets, ManifestLines) {
    const std::vector<BuiltinPresetInfo> parsed = parseBuiltinManifest(
        "# comment | a | b | c\n"
        "\t one | one/one.slangp | One | MIT \t\r\n"
        "two | two.slangp | Two\n"
        "\n"
        "three|three.slangp|Three|CC0|extra\n"
        "   # indented comment | a | b | c\n");
    ASSERT_EQ(parsed.size(), 2u);
    // The first kept line is surrounded by tabs, spaces and a carriage return. Getting exactly
    // "builtin:one" and "MIT" shows that both ends of a field are trimmed, and that the parser
    // adds the "builtin:" and "@builtin/" prefixes itself.
    EXPECT_EQ(parsed[0].id, "builtin:one");
    EXPECT_EQ(parsed[0].path, "@builtin/one/one.slangp");
    EXPECT_EQ(parsed[0].name, "One");
    EXPECT_EQ(parsed[0].license, "MIT");
    EXPECT_EQ(parsed[1].id, "builtin:three");
    EXPECT_EQ(parsed[1].license, "CC0");
}

// The notices are matched by fragments, not as a whole, so their wording may grow. The table rows
// are matched up to the bar after the preset name, which means that renaming a preset in the
// notices breaks the match.
TEST(BuiltinPresets, NoticesCreditEveryPreset) {
    const std::string notices = getBuiltinNotices();
    EXPECT_TRUE(notices.starts_with("# Notices for the built-in post-processing shaders\n"));
    EXPECT_NE(notices.find("| Preset | Files | Author(s) | License |"), std::string::npos);
    for (const char* row : {"| Sharp Bilinear |", "| Pixel AA |", "| ScaleFX (3x) |", "| MMPX (2x) |",
                            "| CRT (Lottes, fast) |", "| Scanlines |", "| Passthrough shader and all preset files |"}) {
        EXPECT_NE(notices.find(row), std::string::npos) << row;
    }
    // These fragments span a heading, a blank line and the first line of the licence, which proves
    // that the licence text directly follows its own heading and is not merely somewhere in the
    // document.
    for (const char* section :
         {"## ScaleFX\n\nMIT License", "## MMPX\n\nMIT License", "## Passthrough shader and presets\n\nMIT License"}) {
        EXPECT_NE(notices.find(section), std::string::npos) << section;
    }
    // The line break is part of the searched text, so rewrapping that paragraph of the notices
    // fails this check even if no word changes.
    EXPECT_NE(notices.find("written for\nQuorvan Blocks"), std::string::npos);
    EXPECT_EQ(PRISMO::PostProcess::getBuiltinNotices(), notices);
}

// What one pass of a built program should look like. The scale type is compared with both axes,
// and the strings and lists are compared whole, so a row has to spell out empty aliases too.
struct PassShape {
    std::string shader;  // path below "@builtin/"
    PassFilter filter;
    ScaleType scale;
    float factor;
    bool floatFramebuffer;
    std::string alias;
    // Texture name with its binding number, in the order in which reflection lists them. The
    // binding comes from the shader, which is why "Source" is 1 in some rows and 2 in others.
    std::vector<std::pair<std::string, uint32_t>> textures;
    std::vector<std::string> push;
};

const std::vector<std::string> Sizes3 = {"SourceSize", "OriginalSize", "OutputSize", "FrameCount"};

// The first list is taken by value and extended, so the shared constant passed in stays as it is
// and can be used for the next row.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pins down what the renderer has to supply for each pass. A shader edit that renames, reorders or
// drops a push member or a texture shows up here before it shows up as a wrong picture.
TEST(BuiltinPresets, PassesTexturesAndPushMembers) {
    const auto N = PassFilter::Nearest, L = PassFilter::Linear;
    const auto S = ScaleType::Source, V = ScaleType::Viewport;
    const std::vector<std::string> crt = {"MASK",      "MASK_INTENSITY", "SCANLINE_THINNESS",
                                          "SCAN_BLUR", "CURVATURE",      "TRINITRON_CURVE",
                                          "CORNER",    "CRT_GAMMA"};
    const std::vector<std::string> scan = {"amp",  "phase",       "lines_black", "lines_white",
                                           "mask", "mask_weight", "fauxRes",     "autoscale"};
    const std::vector<std::pair<std::string, std::vector<PassShape>>> presets = {
        {"sharp-bilinear",
         {{"sharp-bilinear/sharp-bilinear-simple.slang",
           L,
           V,
           1.0f,
           false,
           "",
           {{"Source", 2}},
           {"OutputSize", "OriginalSize", "SourceSize"}}}},
        {"pixel-aa",
         {{"pixel-aa/pixel_aa_single_pass.slang",
           N,
           V,
           1.0f,
           false,
           "",
           {{"Source", 2}},
           {"SourceSize", "OutputSize", "Rotation", "PIX_AA_SHARP", "PIX_AA_SUBPX", "PIX_AA_SUBPX_ORIENTATION"}}}},
        {"scalefx",
         {{"common/passthrough.slang", N, S, 1.0f, false, "refpass", {{"Source", 1}}, {"SourceSize", "OutputSize"}},
          {"scalefx/scalefx-pass0.slang", N, S, 1.0f, true, "scalefx_pass0", {{"Source", 1}}, {"SourceSize"}},
          {"scalefx/scalefx-pass1.slang", N, S, 1.0f, true, "", {{"Source", 1}}, {"SourceSize", "SFX_CLR", "SFX_SAA"}},
          {"scalefx/scalefx-pass2.slang", N, S, 1.0f, false, "", {{"Source", 1}, {"scalefx_pass0", 2}}, {"SourceSize"}},
          {"scalefx/scalefx-pass3.slang", N, S, 1.0f, false, "", {{"Source", 1}}, {"SourceSize", "SFX_SCN"}},
          {"scalefx/scalefx-pass4.slang", N, S, 3.0f, false, "", {{"Source", 1}, {"refpass", 2}}, {"SourceSize"}}}},
        {"mmpx",
         {{"mmpx/mmpx.slang", N, S, 2.0f, false, "", {{"Source", 2}}, Sizes3},
          {"common/passthrough.slang", L, V, 1.0f, false, "", {{"Source", 1}}, {"SourceSize", "OutputSize"}}}},
        {"crt-lottes-fast",
         {{"crt-lottes-fast/crt-lottes-fast.slang", L, V, 1.0f, false, "", {{"Source", 2}}, plus(Sizes3, crt)}}},
        {"scanlines",
         {{"scanlines/shaders/res-independent-scanlines.slang",
           L,
           V,
           1.0f,
           false,
           "",
           {{"Source", 2}},
           plus(Sizes3, scan)}}},
    };
    for (const auto& [id, shapes] : presets) {
        SCOPED_TRACE(id);
        const Program program = buildBuiltin(id);
        // Stops this test if the counts differ, because the loop indexes the passes by the
        // expected length.
        ASSERT_EQ(program.passes.size(), shapes.size());
        for (size_t i = 0; i < shapes.size(); i++) {
            SCOPED_TRACE("pass " + std::to_string(i));
            const ProgramPass& pass = program.passes[i];
            const PassShape& shape = shapes[i];
            EXPECT_EQ(pass.settings.shader, "@builtin/" + shape.shader);
            EXPECT_EQ(pass.settings.filter, shape.filter);
            EXPECT_EQ(pass.settings.scaleTypeX, shape.scale);
            EXPECT_EQ(pass.settings.scaleTypeY, shape.scale);
            EXPECT_EQ(pass.settings.scaleX, shape.factor);
            EXPECT_EQ(pass.settings.wrapMode, WrapMode::ClampToBorder);
            EXPECT_EQ(pass.settings.floatFramebuffer, shape.floatFramebuffer);
            EXPECT_EQ(pass.settings.alias, shape.alias);
            // Comparing the collected list in one go checks number, order, names and bindings
            // together, and a failure prints both lists in full.
            std::vector<std::pair<std::string, uint32_t>> textures;
            for (const ReflectedTexture& t : pass.compiled.textures) textures.emplace_back(t.name, t.binding);
            EXPECT_EQ(textures, shape.textures);
            ASSERT_TRUE(pass.compiled.uniformBlock.present);
            EXPECT_EQ(pass.compiled.uniformBlock.binding, 0u);
            // The uniform block holds the matrix and nothing else; sizes, the frame counter and
            // the parameters go through push constants. The size is asserted before members[0] is
            // read.
            ASSERT_EQ(pass.compiled.uniformBlock.members.size(), 1u);
            EXPECT_EQ(pass.compiled.uniformBlock.members[0].name, "MVP");
            EXPECT_EQ(pass.compiled.uniformBlock.members[0].type, UniformType::Mat4);
            std::vector<std::string> push;
            for (const ReflectedMember& m : pass.compiled.pushConstants.members) push.push_back(m.name);
            EXPECT_EQ(push, shape.push);
            // A plan that still says None was not matched to a meaning, so no planned uniform of a
            // built-in preset may be left that way.
            for (const UniformPlan& plan : pass.uniforms) {
                EXPECT_NE(plan.semantic, UniformSemantic::None) << plan.name;
            }
        }
    }
}

// The rows of a preset stand in the order in which its program lists the parameters. A preset
// without rows, such as mmpx, is checked as well: next stays 0, so its program must have no
// parameters. PIX_AA_SETTINGS is listed as a parameter although it is not among the push members
// expected above.
TEST(BuiltinPresets, ParametersAsDeclared) {
    const struct {
        const char* preset;
        const char* name;
        const char* description;
        float initial, minimum, maximum, step;
    } expected[] = {
        {"pixel-aa", "PIX_AA_SETTINGS", "=== Pixel AA v1.9 settings ===", 0.0f, 0.0f, 1.0f, 1.0f},
        {"pixel-aa", "PIX_AA_SHARP", "Pixel AA sharpening amount", 1.5f, 0.0f, 2.0f, 0.05f},
        {"pixel-aa", "PIX_AA_SUBPX", "Enable subpixel AA", 0.0f, 0.0f, 1.0f, 1.0f},
        {"pixel-aa", "PIX_AA_SUBPX_ORIENTATION", "Subpixel layout (0=RGB, 1=RGB vert., 2=BGR, 3=BGR vert.)", 0.0f, 0.0f,
         3.0f, 1.0f},
        {"scalefx", "SFX_CLR", "ScaleFX Threshold", 0.50f, 0.01f, 1.00f, 0.01f},
        {"scalefx", "SFX_SAA", "ScaleFX Filter AA", 1.00f, 0.00f, 1.00f, 1.00f},
        {"scalefx", "SFX_SCN", "ScaleFX Filter Corners", 1.0f, 0.0f, 1.0f, 1.0f},
        {"crt-lottes-fast", "MASK", "Mask Type", 1.0f, 0.0f, 3.0f, 1.0f},
        {"crt-lottes-fast", "MASK_INTENSITY", "Mask Intensity", 0.5f, 0.0f, 1.0f, 0.05f},
        {"crt-lottes-fast", "SCANLINE_THINNESS", "Scanline Intensity", 0.5f, 0.0f, 1.0f, 0.1f},
        {"crt-lottes-fast", "SCAN_BLUR", "Sharpness", 2.5f, 1.0f, 3.0f, 0.1f},
        {"crt-lottes-fast", "CURVATURE", "Curvature", 0.02f, 0.0f, 0.25f, 0.01f},
        {"crt-lottes-fast", "TRINITRON_CURVE", "Trinitron-style Curve", 0.0f, 0.0f, 1.0f, 1.0f},
        {"crt-lottes-fast", "CORNER", "Corner Round", 3.0f, 0.0f, 11.0f, 1.0f},
        {"crt-lottes-fast", "CRT_GAMMA", "CRT Gamma", 2.4f, 0.0f, 51.0f, 0.1f},
        {"scanlines", "amp", "Amplitude", 1.25f, 0.0f, 2.0f, 0.05f},
        {"scanlines", "phase", "Phase", 0.5f, 0.0f, 2.0f, 0.05f},
        {"scanlines", "lines_black", "Lines Blacks", 0.0f, 0.0f, 1.0f, 0.05f},
        {"scanlines", "lines_white", "Lines Whites", 1.0f, 0.0f, 2.0f, 0.05f},
        {"scanlines", "mask", "Mask Layout", 0.0f, 0.0f, 19.0f, 1.0f},
        {"scanlines", "mask_weight", "Mask Weight", 0.5f, 0.0f, 1.0f, 0.01f},
        {"scanlines", "fauxRes", "Simulated Image Height", 224.0f, 144.0f, 288.0f, 1.0f},
        {"scanlines", "autoscale", "Automatic Scale", 0.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const BuiltinPresetInfo& info : getBuiltinPresets()) {
        // Cuts the prefix off, so "builtin:scalefx" becomes "scalefx", the form used in the rows
        // and by buildBuiltin.
        const std::string id = info.id.substr(std::string("builtin:").size());
        SCOPED_TRACE(id);
        const Program program = buildBuiltin(id);
        size_t next = 0;
        for (const auto& e : expected) {
            if (e.preset != id) continue;
            // next counts the parameters matched so far for this preset. Asserting it against the
            // size first keeps a program with too few parameters from being read past its end.
            ASSERT_LT(next, program.parameters.size());
            const ProgramParameter& p = program.parameters[next++];
            EXPECT_EQ(p.name, e.name);
            EXPECT_EQ(p.description, e.description);
            // The floats are compared for exact equality. That works as long as the shader's
            // number and the literal here turn into the same float, with no arithmetic in between.
            EXPECT_EQ(p.initial, e.initial) << e.name;
            EXPECT_EQ(p.minimum, e.minimum) << e.name;
            EXPECT_EQ(p.maximum, e.maximum) << e.name;
            EXPECT_EQ(p.step, e.step) << e.name;
            EXPECT_EQ(p.value, e.initial) << e.name;
        }
        // Catches parameters beyond the expected rows, which the loop cannot see because it only
        // walks the rows.
        EXPECT_EQ(program.parameters.size(), next);
    }
}

// Passes 0 to 4 scale their source by 1 and stay at 320x240; pass 5 scales by 3 and gives 960x720.
// The 1920x1080 output size has no effect, as no pass of this preset is scaled to the viewport.
TEST(BuiltinPresets, ScaleFxRunsAtTheOriginalSizeThenTriples) {
    const Program program = buildBuiltin("scalefx");
    const std::vector<Size2D> sizes = computePassSizes(program, {320, 240}, {1920, 1080});
    const std::vector<Size2D> expected = {{320, 240}, {320, 240}, {320, 240}, {320, 240}, {320, 240}, {960, 720}};
    EXPECT_EQ(sizes, expected);
    for (size_t i = 0; i < program.passes.size(); i++) {
        // Passes 1 and 2 are the ones that ask for a float framebuffer, so they get the 16-bit
        // float format and the other four get 8 bits per channel.
        EXPECT_EQ(program.passes[i].format, i == 1 || i == 2 ? PassFormat::RGBA16F : PassFormat::RGBA8) << i;
    }
    // "scalefx_pass0" in pass 3 is pass 1's output, "refpass" in pass 5 pass 0's.
    EXPECT_EQ(program.passes[3].textureBindings[1].semantic, TextureSemantic::PassOutput);
    EXPECT_EQ(program.passes[3].textureBindings[1].index, 1u);
    EXPECT_EQ(program.passes[5].textureBindings[1].semantic, TextureSemantic::PassOutput);
    EXPECT_EQ(program.passes[5].textureBindings[1].index, 0u);
}

// Writes the vertex and the fragment module of each pass to a temporary folder and runs the
// validator on it. The folder object is declared outside the loops so that it outlives the tool
// runs.
TEST(BuiltinPresets, EveryModulePassesSpirvVal) {
    TempFolder folder;
    int modules = 0;
    for (const BuiltinPresetInfo& info : getBuiltinPresets()) {
        const Program program = buildBuiltin(info.id.substr(std::string("builtin:").size()));
        for (const ProgramPass& pass : program.passes) {
            for (const auto* words : {&pass.compiled.vertexSpirv, &pass.compiled.fragmentSpirv}) {
                // The counter gives each module a file name of its own and doubles as the total
                // checked at the end.
                const auto module = folder.path() / ("module" + std::to_string(modules++) + ".spv");
                writeSpirv(module, *words);
                const ToolRun run = runTool(std::string(SPIRV_VAL) + " --target-env vulkan1.0 " + module.string());
                EXPECT_EQ(run.status, 0) << pass.source.path << ": " << run.output;
            }
        }
    }
    // The six presets have 1, 1, 6, 2, 1 and 1 passes, 12 together, with two modules each. Without
    // this check an empty preset list would pass the test without validating anything.
    EXPECT_EQ(modules, 24);
}

// The prefix has to end at a folder boundary: "/a/bc/d.slangp" is not inside "/a/b" and comes back
// whole. A slash at the end of the base makes no difference, and an empty base or a path equal to
// the base returns the path unchanged.
TEST(PresetListing, RelativeToAFolder) {
    const struct {
        const char *base, *path, *expected;
    } cases[] = {
        {"/a/b", "/a/b/c.slangp", "c.slangp"},
        {"/a/b/", "/a/b/c/d.slangp", "c/d.slangp"},
        {"/a/b", "/a/bc/d.slangp", "/a/bc/d.slangp"},
        {"", "x/y.slangp", "x/y.slangp"},
        {"/a/b", "/a/b", "/a/b"},
        {"C:/s", "C:/s/p.slangp", "p.slangp"},
    };
    for (const auto& c : cases) EXPECT_EQ(PRISMO::relativeTo(c.base, c.path), c.expected) << c.base << " " << c.path;
}

}  // namespace
}  // namespace postprocess_test
