// Preset files: value forms, syntax, references and their depth, path resolution, and the interpretation of keys.
#include "renderer/postprocess/preset_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "renderer/postprocess/paths.h"
#include "renderer/postprocess/text.h"
#include "test_support.h"

using namespace PRISMO::SlangFX;
using namespace std::string_literals;

namespace {

// What one load produced. The preset and the error are kept whatever the result, so a test can
// compare the message directly.
struct Loaded {
    bool ok = false;
    Preset preset;
    std::string error;
};

// Every call starts from an empty Preset and error, so nothing carries over between loads in one
// test.
Loaded load(const FileProvider& provider, const std::string& path) {
    Loaded result;
    result.ok = loadPreset(provider, path, result.preset, result.error);
    return result;
}

// Loads a single file from memory. The default path lies in a folder so that resolved names show
// it: "a.slang" becomes "dir/a.slang".
Loaded loadText(const std::string& text, const std::string& path = "dir/p.slangp") {
    MemoryFileProvider files;
    files.addFile(path, text);
    return load(files, path);
}

// The smallest preset that loads, with extra lines appended. The extra text needs no final
// newline.
std::string onePass(const std::string& extra) { return "shaders = 1\nshader0 = a.slang\n" + extra; }

}  // namespace

// Tests the value readers alone, without a preset around them.
TEST(PostProcessPresetValues, Readers) {
    // A quoted value ends at its closing quote and the rest is dropped, so "#" and outer blanks
    // survive inside quotes. An unquoted value is trimmed and ends at "#" or "//", while a single
    // slash stays. A quote left open runs to the end.
    const std::pair<const char*, const char*> values[] = {
        {"  \"a # b\" tail", "a # b"},
        {"x # c", "x"},
        {"x // c", "x"},
        {"\"open", "open"},
        {"  a b  ", "a b"},
        {"x#y//z", "x"},
        {"\"\"", ""},
        {"//", ""},
        {"a/b", "a/b"},
        {"\" spaced \"", " spaced "},
    };
    for (const auto& [raw, expected] : values) EXPECT_EQ(parseValue(raw), expected) << raw;
    // Items are trimmed and empty ones dropped, so doubled or trailing separators add nothing.
    EXPECT_EQ(splitList("a; ;b;;c "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(splitList(" ; ").empty());

    // In this table and those below, -1 means that the reader must refuse the text. Case and outer
    // blanks do not matter, but a number other than 0 or 1 is not a bool.
    const std::pair<const char*, int> bools[] = {{"1", 1},  {"TRUE", 1}, {" Yes ", 1}, {"on", 1},
                                                 {"0", 0},  {"Off", 0},  {"no", 0},    {"false", 0},
                                                 {"2", -1}, {"", -1},    {"truth", -1}};
    for (const auto& [text, expected] : bools) {
        bool out = false;
        EXPECT_EQ(parseBool(text, out) ? int(out) : -1, expected) << text;
    }
    // The numbers are the enum's own values, so reordering WrapMode would fail here.
    const std::pair<const char*, int> wraps[] = {{"clamp_to_border", 0}, {"CLAMP", 0},           {"clamp_to_edge", 1},
                                                 {"Repeat", 2},          {"mirrored_repeat", 3}, {"wrap", -1}};
    for (const auto& [text, expected] : wraps) {
        WrapMode out = WrapMode::ClampToBorder;
        EXPECT_EQ(parseWrapMode(text, out) ? int(out) : -1, expected) << text;
    }
    // "unset" is refused although the enum has an Unset value: a preset cannot ask for it by name.
    const std::pair<const char*, int> scales[] = {{"source", 1},   {"Viewport", 2}, {"ABSOLUTE", 3},
                                                  {"original", 4}, {"unset", -1},   {"", -1}};
    for (const auto& [text, expected] : scales) {
        ScaleType out = ScaleType::Unset;
        EXPECT_EQ(parseScaleType(text, out) ? int(out) : -1, expected) << text;
    }
    // long long holds the largest 32-bit value and -1 side by side. 4294967295 is accepted, and
    // one more is refused rather than wrapped to 0. The last entry is built with an explicit
    // length, since a plain literal would end at the NUL.
    const std::pair<std::string, long long> unsigneds[] = {
        {"7", 7},     {" 4294967295 ", 4294967295}, {"4294967296", -1}, {"-1", -1}, {"2x", -1}, {"", -1},
        {"0x10", -1}, {std::string("1\0", 2), -1}};
    for (const auto& [text, expected] : unsigneds) {
        uint32_t out = 0;
        EXPECT_EQ(parseUnsigned(text, out) ? (long long)out : -1, expected) << text;
    }
    float number = 0;
    EXPECT_TRUE(parseFloat(" 1.5 ", number));
    EXPECT_EQ(number, 1.5f);
    EXPECT_TRUE(parseFloat("1e39", number));  // beyond float: an infinity, not undefined narrowing
    EXPECT_TRUE(std::isinf(number));
    EXPECT_TRUE(parseFloat("nan", number));
    EXPECT_TRUE(std::isnan(number));
    // The s suffix keeps the NUL in the last entry. Text left over after a number makes the whole
    // value invalid, so "1.5f" is not read as 1.5.
    for (const std::string& bad : {"1.5f"s, "abc"s, ""s, "1\0"s}) EXPECT_FALSE(parseFloat(bad, number));
}

// A count must be from 1 to 64, and each pass below it needs a shader.
TEST(PostProcessPresetFile, PassCounts) {
    // A number out of range and text that is no 32-bit number give different messages: 65 is
    // unsupported, but 99999999999 is invalid. A shader with an empty quoted name counts as
    // missing.
    const std::pair<std::string, std::string> cases[] = {
        {"shaders = 0\n", "dir/p.slangp: unsupported pass count 0"},
        {"shaders = 65\n", "dir/p.slangp: unsupported pass count 65"},
        {"shaders = 2x\n", "dir/p.slangp: missing or invalid 'shaders' count"},
        {"shaders = \n", "dir/p.slangp: missing or invalid 'shaders' count"},
        {"shader0 = a.slang\n", "dir/p.slangp: missing or invalid 'shaders' count"},
        {"shaders = 99999999999\n", "dir/p.slangp: missing or invalid 'shaders' count"},
        {"shaders = 2\nshader0 = a.slang\n", "dir/p.slangp: missing shader1"},
        {"shaders = 1\nshader0 = \"\"\n", "dir/p.slangp: missing shader0"},
    };
    for (const auto& [text, error] : cases) {
        const Loaded loaded = loadText(text);
        EXPECT_FALSE(loaded.ok) << text;
        EXPECT_EQ(loaded.error, error) << text;
    }
    // The upper limit itself must load, with the last shader at index 63.
    std::string sixtyFour = "shaders = 64\n";
    for (int n = 0; n < 64; ++n) sixtyFour += "shader" + std::to_string(n) + " = s" + std::to_string(n) + ".slang\n";
    const Loaded loaded = loadText(sixtyFour);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.preset.passes.size(), 64u);
    EXPECT_EQ(loaded.preset.passes[63].shader, "dir/s63.slang");
}

// One text exercises the line rules together and is then loaded again with CRLF endings.
TEST(PostProcessPresetFile, SyntaxOfLinesKeysAndValues) {
    const std::string text =
        "# comment = 1\n"
        "; also = 2\n"
        "// and = 3\n"
        "no equals sign\n"
        "  \"shaders\"   =   1  \n"
        "shader0 = \"my shaders/a#1.slang\" trailing\n"
        "alias0 = first // comment\n"
        "alias0 = second # later wins\n"
        "\"\" = 5\n"
        " = 6\n"
        "\"q = 7\n"
        "\"GAIN\" = 0.25\n";
    const Loaded lf = loadText(text);
    ASSERT_TRUE(lf.ok) << lf.error;
    EXPECT_EQ(lf.preset.passes[0].shader, "dir/my shaders/a#1.slang");
    EXPECT_EQ(lf.preset.passes[0].alias, "second");
    // Comparing the whole map also proves what was left out. "also = 2" and "and = 3" would appear
    // as overrides if ";" and "//" did not start a comment, and the two empty keys are dropped. A
    // key with only an opening quote keeps that quote.
    EXPECT_EQ(lf.preset.parameters, (std::map<std::string, float>{{"\"q", 7.0f}, {"GAIN", 0.25f}}));

    // The same text with each newline turned into CR LF must give the same result. A CR left on a
    // value would end up in the alias or the shader path.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Loaded windows = loadText(crlf);
    ASSERT_TRUE(windows.ok) << windows.error;
    EXPECT_EQ(windows.preset.passes[0].shader, lf.preset.passes[0].shader);
    EXPECT_EQ(windows.preset.passes[0].alias, lf.preset.passes[0].alias);
    EXPECT_EQ(windows.preset.parameters, lf.preset.parameters);
}

// A file's own keys win over the files it references. Between two references, the later one wins.
TEST(PostProcessPresetFile, OwnKeysBeatReferencesWhereverTheReferenceStands) {
    MemoryFileProvider files;
    files.addFile("base/base.slangp", "shaders = 1\nshader0 = base.slang\nalias0 = fromBase\nGAIN = 1\nLEVEL = 4\n");
    // Has no "shaders" count of its own, so it loads only together with base.slangp, which
    // supplies one.
    files.addFile("base/other.slangp", "LEVEL = 5\nshader0 = other.slang\n");
    files.addFile("top/before.slangp", "#reference \"../base/base.slangp\"\nalias0 = mine\nGAIN = 2\n");
    files.addFile("top/after.slangp", "alias0 = mine\nGAIN = 2\n#reference ../base/base.slangp\n");
    files.addFile("top/two.slangp", "#reference ../base/other.slangp\n#reference ../base/base.slangp\n");
    files.addFile("top/two_reversed.slangp", "#reference ../base/base.slangp\n#reference ../base/other.slangp\n");
    files.addFile("top/own_shader.slangp", "#reference ../base/base.slangp\nshader0 = mine.slang\n");

    // The two files differ only in whether the reference comes first or last, and must load the
    // same.
    for (const char* path : {"top/before.slangp", "top/after.slangp"}) {
        const Loaded loaded = load(files, path);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.preset.passes[0].alias, "mine") << path;
        EXPECT_EQ(loaded.preset.parameters.at("GAIN"), 2.0f) << path;
        // The shader named in the base file is resolved against the base file's folder.
        EXPECT_EQ(loaded.preset.passes[0].shader, "base/base.slang") << path;
    }
    const Loaded two = load(files, "top/two.slangp");
    ASSERT_TRUE(two.ok) << two.error;
    EXPECT_EQ(two.preset.parameters.at("LEVEL"), 4.0f);  // the later reference wins
    EXPECT_EQ(two.preset.passes[0].shader, "base/base.slang");
    const Loaded reversed = load(files, "top/two_reversed.slangp");
    ASSERT_TRUE(reversed.ok) << reversed.error;
    // Swapping the two references swaps the winner for LEVEL and for the shader, which also
    // changes with the file that named it.
    EXPECT_EQ(reversed.preset.parameters.at("LEVEL"), 5.0f);
    EXPECT_EQ(reversed.preset.passes[0].shader, "base/other.slang");
    const Loaded own = load(files, "top/own_shader.slangp");
    ASSERT_TRUE(own.ok) << own.error;
    EXPECT_EQ(own.preset.passes[0].shader, "top/mine.slang");  // against the referring file's folder
}

// References may go 16 levels below the preset. The limit also ends cycles.
TEST(PostProcessPresetFile, ReferenceDepthAndCycles) {
    // chain/r0 references r1, which references r2, ...; the preset itself is depth 0.
    MemoryFileProvider files;
    // Rebuilds the files with r1 to r(levels) in a line, the last one without a reference. Each
    // level names its own shader0, so the result shows which level won.
    const auto chain = [&files](int levels) {
        files.files.clear();
        files.addFile("p.slangp", "#reference chain/r1.slangp\nshaders = 1\n");
        for (int i = 1; i <= levels; ++i) {
            std::string text = "shader0 = s" + std::to_string(i) + ".slang\n";
            if (i < levels) text += "#reference r" + std::to_string(i + 1) + ".slangp\n";
            files.addFile("chain/r" + std::to_string(i) + ".slangp", text);
        }
    };
    chain(16);
    Loaded loaded = load(files, "p.slangp");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // All 16 levels set shader0, and the one nearest to the preset wins.
    EXPECT_EQ(loaded.preset.passes[0].shader, "chain/s1.slang");
    chain(17);
    EXPECT_EQ(load(files, "p.slangp").error, "Too many nested #reference directives at chain/r17.slangp");
    chain(16);
    // Replaces the last file of the chain just built, so that it points at an r17 that does not
    // exist. The message must be about reading, not about depth.
    files.addFile("chain/r16.slangp", "#reference r17.slangp\n");  // the 17th level is read before it is refused
    EXPECT_EQ(load(files, "p.slangp").error,
              "Unable to read referenced preset chain/r17.slangp (from chain/r16.slangp)");

    files.files.clear();
    files.addFile("self.slangp", "#reference self.slangp\nshaders = 1\n");
    EXPECT_EQ(load(files, "self.slangp").error, "Too many nested #reference directives at self.slangp");

    // A cycle that fans out would walk 4^17 paths; it ends as quickly as a plain one, with the same message.
    files.files.clear();
    files.addFile("a.slangp", "#reference b.slangp\n#reference b.slangp\n#reference a.slangp\n#reference b.slangp\n");
    files.addFile("b.slangp", "#reference a.slangp\n#reference a.slangp\nshaders = 1\n#reference b.slangp\n");
    // Following the first reference of each file, a.slangp stands at the even depths and b.slangp
    // at the odd ones, so depth 17, the first one refused, is b.slangp.
    EXPECT_EQ(load(files, "a.slangp").error, "Too many nested #reference directives at b.slangp");

    // The same file referenced from many places merges as the Part's order says, each level parsed once.
    files.files.clear();
    // Each file names the next one twice, before and after its own key. Parsing each mention anew
    // would reach l16 2^16 = 65536 times. l16 lies at depth 16, the deepest still allowed.
    for (int i = 0; i < 16; ++i) {
        const std::string next = "l" + std::to_string(i + 1) + ".slangp";
        files.addFile("l" + std::to_string(i) + ".slangp", "#reference " + next + "\nK" + std::to_string(i) + " = " +
                                                               std::to_string(i) + "\n#reference " + next + "\n");
    }
    files.addFile("l16.slangp", "shaders = 1\nshader0 = end.slang\n");
    loaded = load(files, "l0.slangp");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // One key from each of l0 to l15, with none lost or doubled by the repeated references.
    EXPECT_EQ(loaded.preset.parameters.size(), 16u);
    EXPECT_EQ(loaded.preset.parameters.at("K15"), 15.0f);
}

// Messages give the file and line of the directive, or both files when a reference cannot be read.
TEST(PostProcessPresetFile, ReferenceErrors) {
    MemoryFileProvider files;
    // Blank lines count towards the line number, and the directive may be indented.
    files.addFile("p.slangp", "shaders = 1\n\n  #reference   \n");
    EXPECT_EQ(load(files, "p.slangp").error, "p.slangp:3: empty #reference");
    // Each addFile under the same path replaces the text before it, so p.slangp is a new preset
    // for each check.
    files.addFile("p.slangp", "#reference \"\" # nothing\n");
    EXPECT_EQ(load(files, "p.slangp").error, "p.slangp:1: empty #reference");
    // The message shows the referenced path after normalizing: sub/.. is gone.
    files.addFile("p.slangp", "#reference sub/../missing.slangp\n");
    EXPECT_EQ(load(files, "p.slangp").error, "Unable to read referenced preset missing.slangp (from p.slangp)");
    files.addFile("p.slangp", "#reference inner/bad.slangp\n");
    files.addFile("inner/bad.slangp", "x = 1\n#reference\n");
    EXPECT_EQ(load(files, "p.slangp").error, "inner/bad.slangp:2: empty #reference");
    // Unlike a referenced path, the path given by the caller is quoted back unchanged, backslash
    // included.
    EXPECT_EQ(load(files, ".\\missing.slangp").error, "Unable to read preset .\\missing.slangp");

    // Oversized user files read as missing.
    files.addFile("huge.slangp", std::string(MaxTextFileBytes + 1, '\n'));
    EXPECT_EQ(load(files, "huge.slangp").error, "Unable to read preset huge.slangp");
    files.addFile("p.slangp", "#reference huge.slangp\n");
    EXPECT_EQ(load(files, "p.slangp").error, "Unable to read referenced preset huge.slangp (from p.slangp)");
    // Padded to exactly MaxTextFileBytes: the newlines fill what the one-pass preset leaves. This
    // size must still load.
    files.addFile("fits.slangp", onePass(std::string(MaxTextFileBytes - onePass("").size(), '\n')));
    EXPECT_TRUE(load(files, "fits.slangp").ok);
}

// Each name in "textures" is itself the key of a path and the prefix of that texture's settings.
TEST(PostProcessPresetFile, LookupTexturesAndShaderKeys) {
    const Loaded loaded = loadText(
        "shaders = 1\nshader0 = a.slang\n"
        "textures = \"shadermask; shadow_mask ;lut\"\n"
        "shadermask = masks/mask.png\n"
        "shadow_mask = masks/shadow.png\n"
        "shadow_mask_linear = true\nshadow_mask_wrap_mode = repeat\nshadow_mask_mipmap = yes\n"
        "lut = \"/abs/lut table.png\"\nlut_wrap_mode = sideways\nlut_linear = maybe\n"
        "shader_notes = notes.txt\n");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    ASSERT_EQ(loaded.preset.textures.size(), 3u);
    // Only "shader" followed by digits is a pass key: a lookup texture named "shadermask" is resolved too.
    EXPECT_EQ(loaded.preset.textures[0].name, "shadermask");
    EXPECT_EQ(loaded.preset.textures[0].path, "dir/masks/mask.png");
    EXPECT_EQ(loaded.preset.textures[1].path, "dir/masks/shadow.png");
    EXPECT_TRUE(loaded.preset.textures[1].linear);
    EXPECT_EQ(loaded.preset.textures[1].wrapMode, WrapMode::Repeat);
    EXPECT_TRUE(loaded.preset.textures[1].mipmap);
    // An absolute path is not joined to the preset's folder, and the quotes keep its blank.
    EXPECT_EQ(loaded.preset.textures[2].path, "/abs/lut table.png");
    EXPECT_FALSE(loaded.preset.textures[2].linear);
    // An unknown wrap mode gives a warning, while the invalid lut_linear just stays false.
    // Comparing the whole list also shows that shader_notes raises nothing.
    EXPECT_EQ(loaded.preset.warnings, std::vector<std::string>{"lut_wrap_mode: unknown value 'sideways'"});

    // A listed texture without a path fails the load, unlike a setting with a bad value, which
    // leaves the preset usable.
    const Loaded missing = loadText(onePass("textures = a;b\na = a.png\n"));
    EXPECT_EQ(missing.error, "dir/p.slangp: texture b has no path");
}

// Bad values in pass settings do not fail the load: the setting keeps its default, with or without
// a warning. Pass 0 holds mostly bad values, pass 1 sets the axes separately, and pass 2 gives a
// factor without a type.
TEST(PostProcessPresetFile, PassSettingsAndWarnings) {
    const Loaded loaded = loadText(
        "shaders = 3\n"
        "shader0 = a.slang\nfilter_linear0 = maybe\nwrap_mode0 = spiral\nscale_type0 = huge\nscale0 = big\n"
        "mipmap_input0 = true\nfloat_framebuffer0 = sure\nframe_count_mod0 = 100\n"
        "shader1 = b.slang\nscale_type_x1 = viewport\nscale_x1 = abc\nscale_y1 = 0.5\nsrgb_framebuffer1 = 1\n"
        "filter_linear1 = false\nwrap_mode1 = mirrored_repeat\nframe_count_mod1 = -3\n"
        "shader2 = c.slang\nscale2 = 3\nfilter_linear2 = on\n"
        "feedback_pass = 1\nfilter_linear = 1\nwrap_mode = 2\nparameters = \"A;B\"\nscale3 = 2\nnot_a_number = x\n");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const std::vector<PresetPass>& passes = loaded.preset.passes;
    EXPECT_EQ(passes[0].filter, PassFilter::Unspecified);
    EXPECT_EQ(passes[0].scaleTypeX, ScaleType::Unset);
    EXPECT_EQ(passes[0].scaleX, 1.0f);
    // The flag is stored although the warning below says that it is not supported.
    EXPECT_TRUE(passes[0].mipmapInput);
    EXPECT_FALSE(passes[0].floatFramebuffer);
    EXPECT_EQ(passes[0].frameCountMod, 100u);
    EXPECT_EQ(passes[1].scaleTypeX, ScaleType::Viewport);
    EXPECT_EQ(passes[1].scaleTypeY, ScaleType::Source);  // the unset axis follows the source
    EXPECT_EQ(passes[1].scaleX, 1.0f);                   // "abc" ignored without a warning
    EXPECT_EQ(passes[1].scaleY, 0.5f);
    EXPECT_TRUE(passes[1].srgbFramebuffer);
    EXPECT_EQ(passes[1].filter, PassFilter::Nearest);
    EXPECT_EQ(passes[1].wrapMode, WrapMode::MirroredRepeat);
    // A negative count is no valid unsigned number, so the value stays 0.
    EXPECT_EQ(passes[1].frameCountMod, 0u);
    EXPECT_EQ(passes[2].scaleTypeX, ScaleType::Unset);  // a factor alone sets no scale type
    EXPECT_EQ(passes[2].scaleX, 3.0f);
    EXPECT_EQ(passes[2].filter, PassFilter::Linear);

    // The exact list in its exact order. The invalid float_framebuffer0, scale_x1 and
    // frame_count_mod1 must add no entry.
    const std::vector<std::string> warnings = {
        "filter_linear0: invalid value 'maybe'",
        "wrap_mode0: unknown value 'spiral'",
        "scale_type0: unknown value 'huge'",
        "scale0: invalid value 'big'",
        "mipmap_input0 is not supported; the input is sampled without mipmaps",
        "feedback_pass is not supported",
    };
    EXPECT_EQ(loaded.preset.warnings, warnings);
    // Keys of passes beyond the count are overrides like any other numeric key; ignored keys are not.
    EXPECT_EQ(loaded.preset.parameters, (std::map<std::string, float>{{"scale3", 2.0f}}));
}

// A scale that is zero, negative or NaN fails the load, whichever axis it is given for. Extreme
// positive ones are let through.
TEST(PostProcessPresetFile, NonPositiveAndAbsurdScales) {
    // NaN needs its own care, since a plain "<= 0" test is false for it. 1e39 becomes an infinity
    // and 1e-45 rounds to the smallest positive float, so both still count as positive. For 0x10
    // only the success is checked, not the factor it gives.
    const std::pair<const char*, bool> cases[] = {
        {"scale0 = 0", false},    {"scale0 = -2", false},     {"scale_x0 = 0", false}, {"scale_y0 = -0.0", false},
        {"scale0 = nan", false},  {"scale_x0 = -nan", false}, {"scale0 = 1e39", true}, {"scale0 = 1e-45", true},
        {"scale_x0 = inf", true}, {"scale0 = 0x10", true},
    };
    for (const auto& [line, ok] : cases) {
        const Loaded loaded = loadText(onePass(line));
        EXPECT_EQ(loaded.ok, ok) << line;
        if (!ok) {
            EXPECT_EQ(loaded.error, "dir/p.slangp: pass 0 has a non-positive scale") << line;
        }
    }
    EXPECT_TRUE(std::isinf(loadText(onePass("scale0 = 1e39")).preset.passes[0].scaleX));
}

// Whatever the bytes, a load must return, and a failed one must give a message.
TEST(PostProcessPresetFile, HostileTextNeverCrashes) {
    // A fixed seed makes each run use the same texts, so a failing round can be repeated.
    std::mt19937 random(48);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 599 and the bytes take any value, including NUL and newlines, so
        // one text can break into many lines.
        std::string text(size_t(random() % 600), '\0');
        for (char& c : text) c = char(random());
        // Purely random text hardly ever holds a valid count. The prefix on even rounds gets the
        // load past that check and into the later steps.
        if (round % 2 == 0) text = "shaders = 1\nshader0 = \"" + text;  // quote left open around garbage
        const Loaded loaded = loadText(text);
        EXPECT_TRUE(loaded.ok || !loaded.error.empty());
    }
    // The s suffix carries the NUL into the text. It must make the count invalid rather than end
    // the value early and be read as 1.
    const Loaded nul = loadText("shaders = 1\0\nshader0 = a.slang\n"s);
    EXPECT_EQ(nul.error, "dir/p.slangp: missing or invalid 'shaders' count");
    // An open quote ends with its line, so the shader name is usable and the newline does not
    // become part of it.
    const Loaded open = loadText("shaders = 1\nshader0 = \"unterminated.slang\n");
    ASSERT_TRUE(open.ok) << open.error;
    EXPECT_EQ(open.preset.passes[0].shader, "dir/unterminated.slang");
}

// Covers the two other ways in: text handed over directly, and files read from disk with the
// built-in ones layered over them.
TEST(PostProcessPresetFile, TextInMemoryAndDiskFixtures) {
    MemoryFileProvider files;
    files.addFile("base/base.slangp", "shaders = 1\nshader0 = b.slang\n");
    Preset preset;
    std::string error;
    ASSERT_TRUE(
        parsePresetText(files, "x\\..\\top\\p.slangp", "#reference ../base/base.slangp\nscale0 = 2\n", preset, error))
        << error;
    EXPECT_EQ(preset.path, "top/p.slangp");
    EXPECT_EQ(preset.passes[0].shader, "base/b.slang");
    EXPECT_EQ(preset.passes[0].scaleX, 2.0f);

    // The layered provider is given a pointer to the disk provider, which is declared first and so
    // destroyed last.
    const DiskFileProvider disk;
    const LayeredFileProvider layered(&postprocess_test::builtinFixtures(), &disk);
    const std::string onDisk = postprocess_test::fixturePath("presets/user/user.slangp").string();
    const Loaded loaded = load(layered, onDisk);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.preset.passes.size(), 2u);
    // A path starting with "@builtin/" is not joined to the preset's folder, while local.slang in
    // the next pass is.
    EXPECT_EQ(loaded.preset.passes[0].shader, "@builtin/shaders/passthrough.slang");
    // The loader gives normalized paths, so the expected path from the file system must go through
    // the same step before the two can be compared.
    EXPECT_EQ(loaded.preset.passes[1].shader,
              normalizePath(postprocess_test::fixturePath("presets/user/local.slang").string()));
}
