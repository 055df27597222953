#pragma once
// Shader sources (".slang"): one GLSL text holding both stages of a pass, split by "#pragma stage", with
// "#include" expanded and the parameter, name and format pragmas taken out.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "renderer/postprocess/file_provider.h"

namespace PRISMO::SlangFX {

// Includes may nest this deep below the pass's own file.
inline constexpr int MaxIncludeDepth = 32;
// The largest expanded source: repeated includes cannot grow one past this.
inline constexpr std::uint64_t MaxExpandedSourceBytes = 8u << 20;

struct ShaderParameter {
    std::string name;
    std::string description;
    float initial = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float step = 0.0f;
};

struct ExpandedLine {
    std::string text;  // without its line ending
    std::string file;  // normalised path of the file the line came from
    std::int32_t line = 0;
};

struct SlangSource {
    std::string path;  // normalised
    std::string vertexSource;
    std::string fragmentSource;
    std::vector<ShaderParameter> parameters;  // first declaration of each name, in order
    std::string name;                         // "#pragma name"
    std::string format;                       // "#pragma format"
};

bool loadSlangSource(const FileProvider& provider, const std::string& path, SlangSource& source, std::string& error);

// Builds `source` from the text of the file at `path`: includes expanded, stages split (every stage text has one
// line for each expanded line, so compiler line numbers match), pragmas taken out.
bool preprocessSlangText(const FileProvider& provider, const std::string& path, const std::string& text,
                         SlangSource& source, std::string& error);

// Appends the lines of `text` (the file at `path`) to `lines` with every include replaced by its own lines.
// `openFiles` holds the files being expanded; `depth` is 0 for the pass's own file.
bool expandIncludes(const FileProvider& provider, const std::string& path, const std::string& text,
                    std::vector<ExpandedLine>& lines, std::set<std::string>& openFiles, std::string& error, int depth);

// Recognises "# directive rest" and gives the trimmed rest; the word must end at white space, '"', '<' or the end.
bool matchDirective(std::string_view line, std::string_view directive, std::string& rest);

// "#pragma parameter NAME "DESCRIPTION" INITIAL MINIMUM MAXIMUM [STEP]".
bool parseParameterPragma(std::string_view line, ShaderParameter& parameter);

}  // namespace PRISMO::SlangFX
