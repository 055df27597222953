/*
 * Rewrites paths purely as text, never asking the disk, into one form with forward slashes, no
 * empty or "." pieces and ".." resolved where possible. The functions that cut a path apart run it
 * through normalizePath first, so they need to search for '/' alone. resolvePath joins before it
 * normalizes, which lets a ".." in the relative part climb into the base.
 */
#include "renderer/postprocess/paths.h"

#include <vector>

#include "renderer/postprocess/text.h"

namespace PRISMO::SlangFX {

namespace {

// The size test comes first, so the two index reads stay in range for empty and one-letter paths.
bool startsWithDrive(std::string_view path) { return path.size() > 1 && isAlpha(path[0]) && path[1] == ':'; }

// The result is a view into `normalized`, so callers keep that string in a local while they use
// it.
std::string_view lastComponent(const std::string& normalized) {
    const size_t slash = normalized.rfind('/');
    return slash == std::string::npos ? std::string_view(normalized) : std::string_view(normalized).substr(slash + 1);
}

}  // namespace

// substr clamps its length, so a path shorter than the root compares unequal instead of throwing.
bool isBuiltinPath(std::string_view path) { return path.substr(0, BuiltinRoot.size()) == BuiltinRoot; }

std::string normalizePath(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }

    // The prefix is what ".." can never climb above.
    std::string prefix;
    // `rest` and the pieces in `kept` are views into `text`, which must not change from here on.
    std::string_view rest = text;
    if (isBuiltinPath(text)) {
        prefix = BuiltinRoot;
        rest.remove_prefix(BuiltinRoot.size());
    } else if (startsWithDrive(text)) {
        prefix = text.substr(0, 2);
        rest.remove_prefix(2);
        // "C:/a" and "C:a" stay distinct. The slash left in `rest` only yields an empty piece,
        // which the loop skips.
        if (!rest.empty() && rest[0] == '/') prefix += '/';
    } else if (!text.empty() && text[0] == '/') {
        prefix = "/";
    }

    std::vector<std::string_view> kept;
    size_t start = 0;
    // `<=` lets the last piece through; after it `start` is size + 1 and the loop ends. A trailing
    // slash gives an empty last piece and so disappears.
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view piece = rest.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // "a/../../b" becomes "../b": the first ".." removes "a", the second has nothing to
            // remove and is kept. With a prefix it is dropped, so "/../b" becomes "/b".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (prefix.empty()) {
                kept.push_back(piece);  // a relative path keeps the ".." it cannot resolve
            }
            continue;
        }
        kept.push_back(piece);
    }

    std::string result = prefix;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result += '/';
        result += kept[i];
    }
    return result;
}

std::string parentPath(std::string_view path) {
    const std::string normalized = normalizePath(path);
    const size_t slash = normalized.rfind('/');
    if (slash == std::string::npos) return {};
    // The built-in root is its own parent and keeps its final slash, without which isBuiltinPath
    // would no longer recognize it.
    if (isBuiltinPath(normalized) && slash == BuiltinRoot.size() - 1) return std::string(BuiltinRoot);
    if (slash == 0) return "/";
    return normalized.substr(0, slash);
}

std::string resolvePath(std::string_view base, std::string_view relative) {
    // `relative` is not normalized yet, so both slash kinds are tested. An absolute path replaces
    // the base entirely.
    const bool absolute = (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) ||
                          isBuiltinPath(relative) || startsWithDrive(relative);
    if (absolute || base.empty()) return normalizePath(relative);
    std::string joined(base);
    if (joined.back() != '/') joined += '/';
    joined += relative;
    return normalizePath(joined);
}

std::string pathStem(std::string_view path) {
    const std::string normalized = normalizePath(path);
    const std::string_view name = lastComponent(normalized);
    const size_t dot = name.rfind('.');
    // `dot > 0` treats a leading dot as part of the name: ".cfg" has stem ".cfg" and no extension,
    // while "a.b.c" splits into "a.b" and ".c".
    return std::string(dot != std::string_view::npos && dot > 0 ? name.substr(0, dot) : name);
}

std::string pathExtension(std::string_view path) {
    const std::string normalized = normalizePath(path);
    const std::string_view name = lastComponent(normalized);
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 ? toLower(name.substr(dot)) : std::string();
}

}  // namespace PRISMO::SlangFX
