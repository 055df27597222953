// The key/value stage of preset files: lines, "#reference" merging and path resolution.
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "renderer/postprocess/paths.h"
#include "renderer/postprocess/preset_file.h"
#include "renderer/postprocess/text.h"

namespace PRISMO::SlangFX {

namespace {

constexpr std::string_view ReferenceDirective = "#reference";

// True for "shader0" or "shader12", whose values are file paths. "shaders" holds the pass count
// and must stay out, or the count would be resolved as a path.
bool isShaderKey(std::string_view key) {
    constexpr std::string_view prefix = "shader";
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return false;
    for (char c : key.substr(prefix.size())) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// One load's reading of referenced files. A file's merged keys depend only on its path and its depth, so each
// pair is parsed once: references that repeat or form cycles cost one parse per depth instead of one per path
// through the reference graph.
class ReferenceReader {
public:
    explicit ReferenceReader(const FileProvider& provider) : provider_(provider) {}

    bool parse(const std::string& path, const std::string& text, ConfigMap& map, std::string& error, int depth);

private:
    // The outcome of one parse. Failures are stored with their message, so a broken reference is
    // not parsed again at the same depth.
    struct Parsed {
        bool ok = false;
        ConfigMap map;
        std::string error;
    };

    const std::optional<std::string>& read(const std::string& path);
    const Parsed& parseReference(const std::string& path, const std::string& text, int depth);

    const FileProvider& provider_;
    // An empty optional records a file that could not be read. std::map never moves its elements,
    // so references handed out by read() stay valid while nested parses add entries.
    std::map<std::string, std::optional<std::string>> texts_;
    std::map<std::pair<std::string, int>, Parsed> parsed_;
};

// Keyed by path alone, because the depth changes how a text is parsed but not the text itself.
const std::optional<std::string>& ReferenceReader::read(const std::string& path) {
    auto found = texts_.find(path);
    if (found == texts_.end()) {
        std::string text;
        std::optional<std::string> content;
        if (provider_.readFile(path, text, MaxTextFileBytes)) content = std::move(text);
        found = texts_.emplace(path, std::move(content)).first;
    }
    return found->second;
}

const ReferenceReader::Parsed& ReferenceReader::parseReference(const std::string& path, const std::string& text,
                                                               int depth) {
    const auto key = std::make_pair(path, depth);
    auto found = parsed_.find(key);
    if (found != parsed_.end()) return found->second;
    Parsed result;
    // Recursion can't ask for the entry being computed: each nested reference has a greater depth
    // and so a different key. The result is stored only when complete.
    result.ok = parse(path, text, result.map, result.error, depth);
    return parsed_.emplace(key, std::move(result)).first->second;
}

// Collects this file's own keys in `local`, merges the referenced files into `map`, then lays
// `local` on top. A file thus overrides what it references, wherever the directive stands in it.
// After a failure `map` may be partly filled.
bool ReferenceReader::parse(const std::string& path, const std::string& text, ConfigMap& map, std::string& error,
                            int depth) {
    // This is what ends a cycle. A file that references itself is parsed at growing depths until
    // the limit is passed, and the error then fails the whole load.
    if (depth > MaxReferenceDepth) {
        error = "Too many nested #reference directives at " + path;
        return false;
    }
    const std::string folder = parentPath(path);
    ConfigMap local;
    std::vector<std::string> references;

    size_t start = 0;
    // Blank and comment lines are counted too, so the number in an error matches the file. `<=`
    // also takes in a last line without a newline.
    for (int lineNumber = 1; start <= text.size(); ++lineNumber) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        // Has to precede the comment test below, which would discard the directive for its '#'.
        if (line.compare(0, ReferenceDirective.size(), ReferenceDirective) == 0) {
            const std::string value = parseValue(std::string_view(line).substr(ReferenceDirective.size()));
            if (value.empty()) {
                error = path + ":" + std::to_string(lineNumber) + ": empty #reference";
                return false;
            }
            // Relative to the file that contains the directive, not to the preset that was opened
            // first.
            references.push_back(resolvePath(folder, value));
            continue;
        }
        if (line[0] == '#' || line[0] == ';' || line.compare(0, 2, "//") == 0) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = trim(std::string_view(line).substr(0, equals));
        // Strips one pair of quotes. The size test keeps a lone '"' from counting as both ends.
        if (key.size() >= 2 && key.front() == '"' && key.back() == '"') key = key.substr(1, key.size() - 2);
        if (key.empty()) continue;
        // Within one file the last line for a key wins.
        local[key] = parseValue(std::string_view(line).substr(equals + 1));
    }

    // Merging repeats of one reference gives what its last occurrence gives, as each parses to the same keys.
    std::map<std::string, size_t> lastOccurrence;
    for (size_t i = 0; i < references.size(); ++i) lastOccurrence[references[i]] = i;
    for (size_t i = 0; i < references.size(); ++i) {
        const std::string& reference = references[i];
        const std::optional<std::string>& referenced = read(reference);
        if (!referenced) {
            error = "Unable to read referenced preset " + reference + " (from " + path + ")";
            return false;
        }
        const Parsed& parsed = parseReference(reference, *referenced, depth + 1);
        if (!parsed.ok) {
            error = parsed.error;
            return false;
        }
        // For references A, B, A the map holds A = 2 and B = 1. Entry 0 is skipped, B is merged,
        // then A over it, just as if all three had been merged in turn.
        if (lastOccurrence[reference] != i) continue;
        for (const auto& [key, value] : parsed.map) map[key] = value;
    }

    std::set<std::string> textureNames;
    // Names come from both maps, since a file may give a new path to a texture that only a
    // referenced preset lists.
    for (const ConfigMap* names : {&map, &local}) {
        const auto list = names->find("textures");
        if (list == names->end()) continue;
        for (std::string& name : splitList(list->second)) textureNames.insert(std::move(name));
    }
    for (auto& [key, value] : local) {
        // resolvePath would turn an empty value into the folder itself, and buildPreset could no
        // longer see that the path is missing.
        if (value.empty()) continue;
        // Only `local` is resolved here; values in `map` were resolved against their own file's
        // folder. In folder "a/b", "../x.png" becomes "a/x.png".
        if (isShaderKey(key) || textureNames.count(key) != 0) value = resolvePath(folder, value);
    }
    for (auto& [key, value] : local) map[key] = std::move(value);
    return true;
}

}  // namespace

// A new reader for each call means that cached texts last for one load, and a later load sees
// changed files.
bool parseConfigText(const FileProvider& provider, const std::string& path, const std::string& text, ConfigMap& map,
                     std::string& error, int depth) {
    ReferenceReader reader(provider);
    return reader.parse(path, text, map, error, depth);
}

bool parsePresetConfig(const FileProvider& provider, const std::string& path, ConfigMap& map, std::string& error,
                       int depth) {
    std::string text;
    if (!provider.readFile(path, text, MaxTextFileBytes)) {
        error = "Unable to read preset " + path;
        return false;
    }
    return parseConfigText(provider, normalizePath(path), text, map, error, depth);
}

// The && keeps `preset` untouched when the file can't be read or parsed.
bool loadPreset(const FileProvider& provider, const std::string& path, Preset& preset, std::string& error) {
    ConfigMap map;
    return parsePresetConfig(provider, path, map, error, 0) && buildPreset(path, map, preset, error);
}

// `path` need not exist, because the text comes from the caller. It serves as the base for
// relative paths and appears in errors, while referenced files are still read through `provider`.
bool parsePresetText(const FileProvider& provider, const std::string& path, const std::string& text, Preset& preset,
                     std::string& error) {
    ConfigMap map;
    return parseConfigText(provider, normalizePath(path), text, map, error, 0) && buildPreset(path, map, preset, error);
}

}  // namespace PRISMO::SlangFX
