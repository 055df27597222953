// Shader sources: directives, parameter pragmas, include expansion and the split into stage texts.
#include "renderer/postprocess/shader_source.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace PRISMO::SlangFX;
using namespace std::string_literals;

namespace {

// Result of one load. Tests of failing sources compare only error, while the others assert ok
// before they read source.
struct LoadedSource {
    bool ok = false;
    SlangSource source;
    std::string error;
};

LoadedSource loadSource(const FileProvider& provider, const std::string& path) {
    LoadedSource result;
    result.ok = loadSlangSource(provider, path, result.source, result.error);
    return result;
}

// Counts newline characters, so a last line without one would not be included.
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST(PostProcessShaderSource, Directives) {
    struct Case {
        const char* line;
        const char* directive;
        const char* rest;  // null: not the directive
    };
    // Spaces and tabs may surround the '#', and the directive must be a whole word:
    // "#include<a.h>" matches, "#includes x" does not. The rest is expected with the white space
    // trimmed at both ends.
    const Case cases[] = {
        {"#include <a.h>", "include", "<a.h>"},
        {"  #  include\"a.h\"  ", "include", "\"a.h\""},
        {"#include<a.h>", "include", "<a.h>"},
        {"#includes x", "include", nullptr},
        {"#version 450", "version", "450"},
        {"#versions 450", "version", nullptr},
        {"\t# version", "version", ""},
        {"version 450", "version", nullptr},
        {"", "version", nullptr},
        {"#", "version", nullptr},
        {"#pragma   stage vertex  ", "pragma", "stage vertex"},
        {"x #pragma stage vertex", "pragma", nullptr},
    };
    for (const Case& c : cases) {
        std::string rest = "unchanged";
        const bool matched = matchDirective(c.line, c.directive, rest);
        EXPECT_EQ(matched, c.rest != nullptr) << c.line;
        // Both conditions are needed. If a row with a null rest matched by mistake, comparing a
        // string with that null pointer would be undefined behaviour; this way the failure above
        // is simply reported.
        if (matched && c.rest != nullptr) {
            EXPECT_EQ(rest, c.rest) << c.line;
        }
    }
}

TEST(PostProcessShaderSource, ParameterPragmas) {
    struct Case {
        const char* line;
        bool ok;
        ShaderParameter expected;
    };
    // The expected values are name, description, initial, minimum, maximum and step. Three numbers
    // are required and the fourth is optional: a missing or unreadable step becomes 0, and
    // whatever follows the step is ignored. Numbers may use exponent or hexadecimal float
    // notation, so 0x1p1 is 2 and -1e1 is -10.
    const Case cases[] = {
        {"#pragma parameter GAIN \"Gain, in steps\" 1.0 0.0 2.0 0.05",
         true,
         {"GAIN", "Gain, in steps", 1, 0, 2, 0.05f}},
        {"  # pragma parameter X \"\"   3 1 5", true, {"X", "", 3, 1, 5, 0}},
        {"#pragma parameter X \"d\" 1 2 3 4 5", true, {"X", "d", 1, 2, 3, 4}},
        {"#pragma parameter X \"d\" 1 2 3 junk 4", true, {"X", "d", 1, 2, 3, 0}},
        {"#pragma parameter X \"d\"1 2 3", true, {"X", "d", 1, 2, 3, 0}},
        {"#pragma parameter X \"d\" 0x1p1 -1e1 5", true, {"X", "d", 2, -10, 5, 0}},
        {"#pragma parameter X \"d\" 5 9 1 0", true, {"X", "d", 5, 9, 1, 0}},  // ranges are not checked here
        {"#pragma parameter X \"d\" 1 2", false, {}},
        {"#pragma parameter X \"d 1 2 3", false, {}},
        {"#pragma parameter X d 1 2 3", false, {}},
        {"#pragma parameter", false, {}},
        {"#pragma parameter \"d\" 1 2 3", false, {}},
        {"#pragma name X", false, {}},
    };
    for (const Case& c : cases) {
        ShaderParameter parameter;
        // A successful parse has to overwrite the old name. After a failed one the contents are
        // not looked at.
        parameter.name = "stale";
        EXPECT_EQ(parseParameterPragma(c.line, parameter), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(parameter.name, c.expected.name) << c.line;
        EXPECT_EQ(parameter.description, c.expected.description) << c.line;
        EXPECT_EQ(parameter.initial, c.expected.initial) << c.line;
        EXPECT_EQ(parameter.minimum, c.expected.minimum) << c.line;
        EXPECT_EQ(parameter.maximum, c.expected.maximum) << c.line;
        EXPECT_EQ(parameter.step, c.expected.step) << c.line;
    }
}

TEST(PostProcessShaderSource, IncludeExpansion) {
    MemoryFileProvider files;
    files.addFile("src/a.h", "float a;\r\nfloat b;\n");
    // The path ../a.h is resolved against src/inc, the directory of the including file, and so
    // leads to src/a.h. The last line has no newline and must still be expanded as a line.
    files.addFile("src/inc/c.h", "#include \"../a.h\"\nfloat c;");
    files.addFile("lib/d.h", "float d;\n");
    files.addFile("@builtin/e.h", "float e;\n");
    // Angle brackets and quotes are looked up the same way, and text after the closing quote is
    // ignored. a.h is reached three times, twice directly and once through c.h, and is expanded
    // each time, because only an include of a file that is still open is an error.
    files.addFile("src/s.slang",
                  "#version 450\n#include <a.h>\n#include \"a.h\" trailing text\n#include<inc/c.h>\n"
                  "#include \"/lib/../lib/d.h\"\n#include \"@builtin/e.h\"\nvoid main() {}\n");
    // Differs from lib/d.h above only in the leading slash. The expected origin /lib/d.h shows
    // that an absolute path stays absolute after its ".." has been folded away.
    files.addFile("/lib/d.h", "float d;\n");

    std::vector<ExpandedLine> expanded;
    // Holds the files currently being expanded, which is how recursion is noticed. Each file must
    // be taken out again when it is done, so the set has to be empty at the end; otherwise a
    // second include of a.h would look recursive.
    std::set<std::string> open;
    std::string text, error;
    ASSERT_TRUE(files.readFile("src/s.slang", text));
    // The last argument is the nesting depth to start from, 0 for the main file.
    ASSERT_TRUE(expandIncludes(files, "src/s.slang", text, expanded, open, error, 0)) << error;
    EXPECT_TRUE(open.empty());
    struct Expected {
        const char* text;
        const char* file;
        int line;
    };
    const Expected expected[] = {
        {"#version 450", "src/s.slang", 1}, {"float a;", "src/a.h", 1},           {"float b;", "src/a.h", 2},
        {"float a;", "src/a.h", 1},         {"float b;", "src/a.h", 2},           {"float a;", "src/a.h", 1},
        {"float b;", "src/a.h", 2},         {"float c;", "src/inc/c.h", 2},       {"float d;", "/lib/d.h", 1},
        {"float e;", "@builtin/e.h", 1},    {"void main() {}", "src/s.slang", 7},
    };
    ASSERT_EQ(expanded.size(), std::size(expected));
    for (size_t i = 0; i < expanded.size(); ++i) {
        EXPECT_EQ(expanded[i].text, expected[i].text) << i;
        EXPECT_EQ(expanded[i].file, expected[i].file) << i;
        EXPECT_EQ(expanded[i].line, expected[i].line) << i;
    }
}

TEST(PostProcessShaderSource, IncludeErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"#include a.h", "s.slang:2: malformed #include"},
        {"#include \"a.h", "s.slang:2: malformed #include"},
        {"#include <a.h\"", "s.slang:2: malformed #include"},
        {"#include \"", "s.slang:2: malformed #include"},
        {"#include", "s.slang:2: malformed #include"},
        {"#include \"missing.h\"", "s.slang:2: unable to open include missing.h"},
        {"#include \"loop_a.h\"", "loop_a.h: recursive #include"},
        {"#include \"bad_inside.h\"", "bad_inside.h:3: malformed #include"},
    };
    MemoryFileProvider files;
    files.addFile("loop_a.h", "#include \"loop_b.h\"\n");
    files.addFile("loop_b.h", "float b;\n#include \"loop_a.h\"\n");
    files.addFile("bad_inside.h", "\n\n#include nothing\n");
    for (const auto& [line, error] : cases) {
        files.addFile("s.slang", std::string("#version 450\n") + line + "\n");
        EXPECT_EQ(loadSource(files, "s.slang").error, error) << line;
    }
    EXPECT_EQ(loadSource(files, "none.slang").error, "Unable to read shader none.slang");
    // One byte over the size limit. Such a file is reported like one that cannot be opened, at the
    // line of the include.
    files.addFile("huge.h", std::string(MaxTextFileBytes + 1, '\n'));
    files.addFile("s.slang", "#version 450\n#include \"huge.h\"\n");
    EXPECT_EQ(loadSource(files, "s.slang").error, "s.slang:2: unable to open include huge.h");
}

TEST(PostProcessShaderSource, IncludeDepth) {
    MemoryFileProvider files;
    // Builds a chain in which n/i1.h includes i2.h and so on, with the marker text in the last
    // file only. The old files are cleared first so that no chain can borrow from the previous
    // one.
    const auto nest = [&files](int levels) {
        files.files.clear();
        files.addFile("s.slang", "#version 450\n#include \"n/i1.h\"\n");
        for (int i = 1; i <= levels; ++i) {
            files.addFile("n/i" + std::to_string(i) + ".h",
                          i < levels ? "#include \"i" + std::to_string(i + 1) + ".h\"\n" : "float deepest;\n");
        }
    };
    // 32 nested includes are the most that is accepted; one more must fail, and the error names
    // the first file beyond the limit.
    nest(32);
    const LoadedSource ok = loadSource(files, "s.slang");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_NE(ok.source.vertexSource.find("float deepest;"), std::string::npos);
    nest(33);
    EXPECT_EQ(loadSource(files, "s.slang").error, "n/i33.h: #include nesting is too deep");
}

TEST(PostProcessShaderSource, LargeAndMultipliedIncludes) {
    MemoryFileProvider files;
    std::string big;
    for (int i = 0; i < 10000; ++i) big += "float v" + std::to_string(i) + ";\n";
    files.addFile("big.h", big);
    files.addFile("s.slang", "#version 450\n#include \"big.h\"\n#pragma stage fragment\n#include \"big.h\"\n");
    const LoadedSource loaded = loadSource(files, "s.slang");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(lineCount(loaded.source.vertexSource), 20002u);
    EXPECT_EQ(lineCount(loaded.source.fragmentSource), 20002u);

    // Each level includes the next one eight times: 8^8 lines from a few bytes; and includes of an empty file
    // that multiply the same way.
    for (const char* leaf : {"float x;\n", ""}) {
        files.files.clear();
        for (int level = 0; level < 8; ++level) {
            std::string text;
            for (int i = 0; i < 8; ++i) text += "#include \"m" + std::to_string(level + 1) + ".h\"\n";
            files.addFile("m" + std::to_string(level) + ".h", text);
        }
        files.addFile("m8.h", leaf);
        files.addFile("s.slang", "#version 450\n#include \"m0.h\"\n");
        EXPECT_NE(loadSource(files, "s.slang").error.find(": expanded source is too large"), std::string::npos) << leaf;
    }
}

TEST(PostProcessShaderSource, StageSplitKeepsLineNumbers) {
    MemoryFileProvider files;
    files.addFile("common.h", "layout(std140, binding = 0) uniform UBO { mat4 MVP; } global;\n#version 450\n");
    // Thirteen lines, of which the include becomes the two lines of common.h, giving the fourteen
    // checked below. Keeping that count the same in both stages is what lets a compiler's line
    // number be traced back to the expanded source.
    const std::string text =
        "#version 450\n"
        "#include \"common.h\"\n"
        "#pragma parameter GAIN \"Gain\" 1 0 2 0.1\n"
        "#pragma name  Sharpen \n"
        "#pragma format R16G16B16A16_SFLOAT\n"
        "#pragma optimize(on)\n"
        "#pragma stage vertex\n"
        "void main() { gl_Position = vec4(0.0); }\n"
        "#pragma stage fragment\n"
        "#pragma parameter GAIN \"Other\" 5 5 5\n"
        "void main() {}\n"
        "#pragma stage vertex\n"
        "// back in the vertex stage\n";
    files.addFile("s.slang", text);
    const LoadedSource loaded = loadSource(files, "s.slang");
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const SlangSource& source = loaded.source;
    // Removed lines stay as empty ones, and each stage has the other stage's lines as empty ones.
    const std::string vertex =
        "#version 450\n"
        "layout(std140, binding = 0) uniform UBO { mat4 MVP; } global;\n"
        "\n\n\n\n"  // the second version line, the parameter, name and format pragmas
        "#pragma optimize(on)\n"
        "\n"  // stage vertex
        "void main() { gl_Position = vec4(0.0); }\n"
        "\n\n\n\n"  // stage fragment, the repeated parameter, the fragment's main, stage vertex
        "// back in the vertex stage\n";
    const std::string fragment =
        "#version 450\n"
        "layout(std140, binding = 0) uniform UBO { mat4 MVP; } global;\n"
        "\n\n\n\n"
        "#pragma optimize(on)\n"
        "\n\n\n\n"  // stage vertex, the vertex's main, stage fragment, the repeated parameter
        "void main() {}\n"
        "\n\n";  // stage vertex, the vertex stage's comment
    EXPECT_EQ(source.vertexSource, vertex);
    EXPECT_EQ(source.fragmentSource, fragment);
    EXPECT_EQ(lineCount(vertex), 14u);  // the expanded source's lines
    EXPECT_EQ(lineCount(fragment), 14u);
    ASSERT_EQ(source.parameters.size(), 1u);  // the first declaration wins
    EXPECT_EQ(source.parameters[0].description, "Gain");
    EXPECT_EQ(source.name, "Sharpen");
    EXPECT_EQ(source.format, "R16G16B16A16_SFLOAT");
    EXPECT_EQ(source.path, "s.slang");

    // The same source with CRLF line ends must give identical stage texts, with no carriage return
    // left in them.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    files.addFile("crlf.slang", crlf);
    const LoadedSource windows = loadSource(files, "crlf.slang");
    ASSERT_TRUE(windows.ok) << windows.error;
    EXPECT_EQ(windows.source.vertexSource, source.vertexSource);
    EXPECT_EQ(windows.source.fragmentSource, source.fragmentSource);

    files.addFile("plain.slang", "#version 450\nvoid main() {}\n");
    const LoadedSource plain = loadSource(files, "./plain.slang");
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.source.vertexSource, plain.source.fragmentSource);
    EXPECT_EQ(plain.source.vertexSource, "#version 450\nvoid main() {}\n");
}

TEST(PostProcessShaderSource, PragmaAndVersionErrors) {
    MemoryFileProvider files;
    files.addFile("inc/stage.h", "\n#pragma stage geometry\n");
    // Stage names are case-sensitive, and an error inside an include carries that file's own line
    // number. A missing version is reported for the file as a whole, and "#versions" does not
    // count as one.
    const std::pair<std::string, std::string> cases[] = {
        {"#version 450\n#pragma stage geometry\n", "s.slang:2: unknown #pragma stage geometry"},
        {"#version 450\n\n#pragma stage\n", "s.slang:3: unknown #pragma stage "},
        {"#version 450\n#pragma stage Vertex\n", "s.slang:2: unknown #pragma stage Vertex"},
        {"#version 450\n#include \"inc/stage.h\"\n", "inc/stage.h:2: unknown #pragma stage geometry"},
        {"#version 450\n#pragma parameter X \"d\" 1 2\n", "s.slang:2: malformed #pragma parameter"},
        {"#version 450\n#pragma parameter X \"d 1 2 3\n", "s.slang:2: malformed #pragma parameter"},
        {"void main() {}\n#versions 450\n", "s.slang: missing #version"},
        {"", "s.slang: missing #version"},
    };
    for (const auto& [text, error] : cases) {
        files.addFile("s.slang", text);
        EXPECT_EQ(loadSource(files, "s.slang").error, error) << text;
    }
    // Binary garbage and NUL bytes are plain text here; nothing reads past them.
    files.addFile("s.slang", "#version 450\n\0\xff\xfe#include\0\n#pragma stage \xc3\x80\n"s);
    EXPECT_EQ(loadSource(files, "s.slang").error, "s.slang:3: unknown #pragma stage \xc3\x80");
}
