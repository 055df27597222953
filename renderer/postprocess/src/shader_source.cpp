// Shader sources: include expansion, stage splitting and the pragmas of the pass.
#include "renderer/postprocess/shader_source.h"

#include "renderer/postprocess/paths.h"
#include "renderer/postprocess/text.h"

namespace PRISMO::SlangFX {

namespace {

// Repeated includes multiply: the lines walked (include lines among them, so that includes of empty files count
// too) and their bytes are bounded, which also bounds what is read.
constexpr std::uint64_t MaxExpandedLines = 1u << 18;

// Flattens a file and its includes, depth first, into one list of lines. expand() walks a file and
// include() opens the file a directive names and calls expand() again. A single object serves the
// whole tree, so the byte and line counts cover all nested files together.
class IncludeExpander {
public:
    IncludeExpander(const FileProvider& provider, std::vector<ExpandedLine>& lines, std::set<std::string>& openFiles)
        : provider_(provider), lines_(lines), openFiles_(openFiles) {
        // Lines the caller has already collected count towards the limits, so spreading the work
        // over several calls does not raise them. The extra byte stands for the newline.
        for (const ExpandedLine& line : lines) bytes_ += line.text.size() + 1;
        linesWalked_ = lines.size();
    }

    bool expand(const std::string& path, const std::string& text, std::string& error, int depth);

private:
    bool include(const std::string& path, int lineNumber, const std::string& rest, const std::string& folder,
                 std::string& error, int depth);

    const FileProvider& provider_;
    std::vector<ExpandedLine>& lines_;
    std::set<std::string>& openFiles_;
    std::uint64_t bytes_ = 0;
    std::uint64_t linesWalked_ = 0;
};

// Lines of an included file land where its directive stood, and the directive itself is not added.
// On failure `path` stays in openFiles_ and lines_ keeps what was added so far, so a caller should
// discard both.
bool IncludeExpander::expand(const std::string& path, const std::string& text, std::string& error, int depth) {
    if (depth > MaxIncludeDepth) {
        error = path + ": #include nesting is too deep";
        return false;
    }
    // The set holds just the files on the current include chain, as each is erased when its end is
    // reached. A file may thus be included twice in a row, while one that includes itself,
    // directly or through others, is refused.
    if (!openFiles_.insert(path).second) {
        error = path + ": recursive #include";
        return false;
    }
    const std::string folder = parentPath(path);
    size_t start = 0;
    for (int lineNumber = 1; start < text.size(); ++lineNumber) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Only a '\r' that comes before a '\n' is part of the line ending; one at the very end of
        // the text stays.
        if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;

        std::string rest;
        const bool isInclude = matchDirective(line, "include", rest);
        bytes_ += line.size() + 1;
        // Checked before the line is stored or its include followed. The 262144th line still
        // passes and the next one fails.
        if (++linesWalked_ > MaxExpandedLines || bytes_ > MaxExpandedSourceBytes) {
            error = path + ": expanded source is too large";
            return false;
        }
        if (isInclude) {
            if (!include(path, lineNumber, rest, folder, error, depth)) return false;
            continue;
        }
        // Each line carries its own file and number, so that later errors point to the place it
        // was written and not to its place in the expanded list.
        lines_.push_back({std::move(line), path, lineNumber});
    }
    openFiles_.erase(path);
    return true;
}

bool IncludeExpander::include(const std::string& path, int lineNumber, const std::string& rest,
                              const std::string& folder, std::string& error, int depth) {
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    // The closing mark must match the opening one. For "a.inc" in quotes the closing quote is
    // found at index 6 and the path is the 5 characters from index 1. Text after the closing mark
    // is ignored.
    const char close = rest.size() >= 2 && rest[0] == '<' ? '>' : '"';
    const size_t end = rest.size() >= 2 && (rest[0] == '"' || rest[0] == '<') ? rest.find(close, 1) : std::string::npos;
    if (end == std::string::npos) {
        error = where + "malformed #include";
        return false;
    }
    // Both forms, quotes and angle brackets, are resolved against the folder of the file that
    // contains the directive, not that of the top-level shader.
    const std::string includePath = resolvePath(folder, std::string_view(rest).substr(1, end - 1));
    std::string text;
    if (!provider_.readFile(includePath, text, MaxTextFileBytes)) {
        error = where + "unable to open include " + includePath;
        return false;
    }
    return expand(includePath, text, error, depth + 1);
}

bool startsWith(std::string_view text, std::string_view word) { return text.substr(0, word.size()) == word; }

// When `text` begins with `word`, the trimmed text after it.
bool afterWord(std::string_view text, std::string_view word, std::string& rest) {
    // `rest` is left alone when the word does not match. processLine relies on this when it passes
    // source.name and source.format directly.
    if (!startsWith(text, word)) return false;
    rest = trim(text.substr(word.size()));
    return true;
}

enum class Stage { Both, Vertex, Fragment };

// What processLine must remember from one line to the next; one instance lasts for a whole source.
struct SplitState {
    Stage stage = Stage::Both;
    bool versionSeen = false;
    std::set<std::string> parameterNames;
};

std::string where(const ExpandedLine& line) { return line.file + ":" + std::to_string(line.line) + ": "; }

// Applies the pragmas and version rule to one expanded line; `text` becomes what the stages receive.
bool processLine(const ExpandedLine& line, SlangSource& source, SplitState& state, std::string& text,
                 std::string& error) {
    std::string rest, word;
    if (matchDirective(text, "pragma", rest)) {
        if (afterWord(rest, "stage", word)) {
            if (word == "vertex") {
                state.stage = Stage::Vertex;
            } else if (word == "fragment") {
                state.stage = Stage::Fragment;
            } else {
                error = where(line) + "unknown #pragma stage " + word;
                return false;
            }
            text.clear();
        } else if (startsWith(rest, "parameter")) {
            ShaderParameter parameter;
            if (!parseParameterPragma(text, parameter)) {
                error = where(line) + "malformed #pragma parameter";
                return false;
            }
            // A repeated declaration is parsed and blanked but not added, so the first one in
            // expanded order counts.
            if (state.parameterNames.insert(parameter.name).second) source.parameters.push_back(std::move(parameter));
            text.clear();
        } else if (afterWord(rest, "name", source.name) || afterWord(rest, "format", source.format)) {
            text.clear();
        }
    } else if (matchDirective(text, "version", rest)) {
        // GLSL allows a single #version per shader, so those that come in through later includes
        // are blanked and the first is kept.
        if (state.versionSeen) text.clear();
        state.versionSeen = true;
    }
    return true;
}

}  // namespace

// Accepts spaces before and after the '#', so "  # include" matches too. `rest` is written only on
// success.
bool matchDirective(std::string_view line, std::string_view directive, std::string& rest) {
    const std::string trimmed = trim(line);
    if (trimmed.empty() || trimmed[0] != '#') return false;
    const std::string word = trim(std::string_view(trimmed).substr(1));
    if (!startsWith(word, directive)) return false;
    if (word.size() > directive.size()) {
        const char next = word[directive.size()];
        // The directive must end here, so "#includes" is no include, but an opening quote or
        // bracket may follow without a space, as in #include<a.inc>.
        if (!isSpace(next) && next != '"' && next != '<') return false;
    }
    rest = trim(std::string_view(word).substr(directive.size()));
    return true;
}

bool parseParameterPragma(std::string_view line, ShaderParameter& parameter) {
    parameter = ShaderParameter();
    std::string rest;
    std::string remainder;
    if (!matchDirective(line, "pragma", rest) || !afterWord(rest, "parameter", remainder)) return false;

    size_t nameEnd = 0;
    while (nameEnd < remainder.size() && !isSpace(remainder[nameEnd])) ++nameEnd;
    if (nameEnd == 0) return false;
    const std::string afterName = trim(std::string_view(remainder).substr(nameEnd));
    const size_t closeQuote = afterName.empty() || afterName[0] != '"' ? std::string::npos : afterName.find('"', 1);
    if (closeQuote == std::string::npos) return false;

    float numbers[4] = {};
    int count = 0;
    std::string_view tokens = std::string_view(afterName).substr(closeQuote + 1);
    while (count < 4) {
        size_t begin = 0;
        while (begin < tokens.size() && isSpace(tokens[begin])) ++begin;
        size_t end = begin;
        while (end < tokens.size() && !isSpace(tokens[end])) ++end;
        // Stops at the end of the text or at the first token that is not a number, so trailing
        // words after the third value are tolerated.
        if (begin == end || !parseFloat(tokens.substr(begin, end - begin), numbers[count])) break;
        ++count;
        // `end` is counted from the start of the remaining text, so this drops the leading spaces
        // together with the token.
        tokens.remove_prefix(end);
    }
    if (count < 3) return false;
    parameter.name = remainder.substr(0, nameEnd);
    parameter.description = afterName.substr(1, closeQuote - 1);
    parameter.initial = numbers[0];
    parameter.minimum = numbers[1];
    parameter.maximum = numbers[2];
    parameter.step = count == 4 ? numbers[3] : 0.0f;
    return true;
}

// `openFiles` names the files already being expanded, and `depth` is the level at which `path`
// counts against MaxIncludeDepth; a fresh start uses an empty set and 0.
bool expandIncludes(const FileProvider& provider, const std::string& path, const std::string& text,
                    std::vector<ExpandedLine>& lines, std::set<std::string>& openFiles, std::string& error, int depth) {
    IncludeExpander expander(provider, lines, openFiles);
    return expander.expand(path, text, error, depth);
}

bool preprocessSlangText(const FileProvider& provider, const std::string& path, const std::string& text,
                         SlangSource& source, std::string& error) {
    source = SlangSource();
    source.path = normalizePath(path);
    std::vector<ExpandedLine> lines;
    std::set<std::string> openFiles;
    if (!expandIncludes(provider, source.path, text, lines, openFiles, error, 0)) return false;

    // Each stage gets one line per expanded line (the other stage's lines as empty ones), so the line numbers of
    // compiler messages are those of the expanded source in both stages.
    SplitState state;
    for (const ExpandedLine& line : lines) {
        std::string copy = line.text;
        if (!processLine(line, source, state, copy, error)) return false;
        source.vertexSource += state.stage == Stage::Fragment ? std::string_view() : std::string_view(copy);
        source.vertexSource += '\n';
        source.fragmentSource += state.stage == Stage::Vertex ? std::string_view() : std::string_view(copy);
        source.fragmentSource += '\n';
    }
    // Tested after the last line because the #version may come from an include.
    if (!state.versionSeen) {
        error = source.path + ": missing #version";
        return false;
    }
    return true;
}

bool loadSlangSource(const FileProvider& provider, const std::string& path, SlangSource& source, std::string& error) {
    std::string text;
    if (!provider.readFile(path, text, MaxTextFileBytes)) {
        error = "Unable to read shader " + path;
        return false;
    }
    return preprocessSlangText(provider, path, text, source, error);
}

}  // namespace PRISMO::SlangFX
