/*
 * Resolves pack entries to files and keeps the hash index in step with the entries. resolvePaths
 * first derives automatic names for the images in the file system, then walks the entries: those
 * without a path look up their hash text among these names, the others try their path with each
 * known extension. Both routes end in the same helper, which applies filters and defaults and adds
 * the result to the caller's map. Hash text is turned into a number before it is used as a key in
 * that map or in the index.
 */
#include "renderer/replacement_database/replacement_database.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "forward_slashes.h"
#include "renderer/pack_files/file_system.h"
#include "renderer/pack_files/pack_names.h"

namespace PRISMO {

namespace {

using replacement_paths::forwardSlashes;

// The name automatic naming gives a file, or nothing.
std::optional<std::string> autoName(ReplacementAutoPath mode, const std::string& fileName) {
    if (mode == ReplacementAutoPath::Prismo) {
        // Cuts at the first dot, not the last, so "0A1B.mip.dds" gives "0a1b".
        return ReplacementDatabase::toLower(fileName.substr(0, fileName.find('.')));
    }
    if (mode == ReplacementAutoPath::Rice) {
        // First "#" and last "_" bound the key: "GAME#12AB#0#2_all.png" gives "12ab#0#2". A name
        // lacking either mark, or with them in the wrong order, has no automatic name.
        const size_t hashMark = fileName.find('#');
        const size_t underscore = fileName.rfind('_');
        if (hashMark == std::string::npos || underscore == std::string::npos || hashMark > underscore) {
            return std::nullopt;
        }
        return ReplacementDatabase::toLower(fileName.substr(hashMark + 1, underscore - hashMark - 1));
    }
    return std::nullopt;
}

}  // namespace

// Matches without recursion by remembering the latest star. For "aab" against "*ab", the star
// first takes nothing, "a" matches and the second "a" fails against "b"; the star then takes one
// byte and the rest matches.
bool checkWildcard(std::string_view path, std::string_view wildcard) {
    size_t p = 0, i = 0;
    size_t star = std::string_view::npos, mark = 0;
    while (i < path.size()) {
        if (p < wildcard.size() && (wildcard[p] == '?' || wildcard[p] == path[i])) {
            p++;
            i++;
        } else if (p < wildcard.size() && wildcard[p] == '*') {
            star = p++;
            mark = i;
        } else if (star != std::string_view::npos) {
            // Lets the latest star swallow one more byte and retries from just after it. Earlier
            // stars need no retry, since the latest one can absorb whatever they would have.
            i = ++mark;
            p = star + 1;
        } else {
            return false;
        }
    }
    while (p < wildcard.size() && wildcard[p] == '*') p++;
    // The path is used up, so only trailing stars, skipped above, may remain. An empty wildcard
    // therefore matches only an empty path.
    return p == wildcard.size();
}

// Parsing stops at the first character that is not a hexadecimal digit. Text without digits gives
// 0, and a value beyond 64 bits gives the largest one.
uint64_t ReplacementDatabase::stringToHash(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string ReplacementDatabase::hashToString(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", hash);
    return text;
}

std::string ReplacementDatabase::toLower(std::string text) {
    // The cast matters for bytes above 127, such as UTF-8 in file names: tolower is undefined for
    // negative values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ReplacementDatabase::isExtensionKnown(const std::string& extension) {
    return extension == ".dds" || extension == ".png";
}

std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    const std::string lower = toLower(path);
    // Compares in lower case but cuts the original, so "Tex/A.PNG" becomes "Tex/A" with its case
    // kept. Both extensions are 4 characters long.
    if (endsWith(lower, ".dds") || endsWith(lower, ".png")) return path.substr(0, path.size() - 4);
    return path;
}

bool ReplacementDatabase::endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void ReplacementDatabase::buildHashMaps() {
    indexByHash.clear();
    for (size_t i = 0; i < textures.size(); i++) {
        // Entries without this hash are left out, as they would all share the key 0. When two
        // entries have the same hash, the later one is indexed.
        if (!textures[i].hashes.prismo.empty()) {
            indexByHash[stringToHash(textures[i].hashes.prismo)] = static_cast<uint32_t>(i);
        }
    }
}

uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    const uint64_t hash = stringToHash(texture.hashes.prismo);
    const auto found = indexByHash.find(hash);
    if (found != indexByHash.end()) {
        textures[found->second] = texture;
        return found->second;
    }
    const auto index = static_cast<uint32_t>(textures.size());
    indexByHash[hash] = index;
    textures.push_back(texture);
    return index;
}

ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    const auto found = indexByHash.find(hash);
    return found == indexByHash.end() ? ReplacementTexture{} : textures[found->second];
}

ReplacementTexture ReplacementDatabase::getReplacement(const std::string& hash) const {
    return getReplacement(stringToHash(hash));
}

void ReplacementDatabase::fixReplacement(const std::string& oldHash, const ReplacementTexture& texture) {
    const uint64_t oldValue = stringToHash(oldHash);
    const auto found = indexByHash.find(oldValue);
    if (found == indexByHash.end()) return;
    // Copied out of the iterator because the insertion below may rehash the map and invalidate it.
    const uint32_t index = found->second;
    textures[index] = texture;
    const uint64_t newValue = stringToHash(texture.hashes.prismo);
    indexByHash[newValue] = index;
    // With an unchanged hash, erasing would remove the mapping just written.
    if (newValue != oldValue) indexByHash.erase(oldValue);
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    if (operation != ReplacementOperation::Auto) return operation;
    ReplacementOperation result = configuration.defaultOperation;
    for (const ReplacementOperationFilter& filter : operationFilters) {
        if (checkWildcard(relativePath, filter.wildcard)) result = filter.operation;
    }
    return result;
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath, ReplacementShift shift) const {
    if (shift != ReplacementShift::Auto) return shift;
    ReplacementShift result = configuration.defaultShift;
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        if (checkWildcard(relativePath, filter.wildcard)) result = filter.shift;
    }
    return result;
}

void ReplacementDatabase::resolveOperations(ResolvedPathMap& resolvedPaths) const {
    // Starts from the entry's own setting, not the previous result, which would otherwise count as
    // an explicit choice and block the filters.
    for (auto& [hash, path] : resolvedPaths) path.operation = resolveOperation(path.relativePath, path.entryOperation);
}

void ReplacementDatabase::resolveShifts(ResolvedPathMap& resolvedPaths) const {
    // Uses the entry's own shift for the same reason.
    for (auto& [hash, path] : resolvedPaths) path.shift = resolveShift(path.relativePath, path.entryShift);
}

void ReplacementDatabase::resolvePaths(const FileSystem& fileSystem, uint32_t packIndex, ResolvedPathMap& resolvedPaths,
                                       bool ddsOnly, std::vector<uint64_t>* missingHashes,
                                       std::unordered_set<std::string>* preloadPaths, std::string_view packName) const {
    std::unordered_map<std::string, std::string> autoPathNames;
    for (auto it = fileSystem.begin(); it != fileSystem.end(); ++it) {
        const std::string& name = *it;
        const std::filesystem::path asPath(name);
        const std::string extension = toLower(asPath.extension().string());
        if (extension != ".dds" && extension != ".png") continue;
        const std::optional<std::string> derived = autoName(configuration.autoPath, asPath.filename().string());
        // When several files derive the same name, such as "a.dds" and "a.png", the one enumerated
        // last stays.
        if (derived) autoPathNames[*derived] = forwardSlashes(name);
    }

    const auto add = [&](uint64_t hash, const std::string& relativePath, const ReplacementTexture& entry) {
        // The first claim on a hash stands. This holds across calls too, so when packs share one
        // map, the pack resolved first takes precedence.
        if (resolvedPaths.count(hash) != 0) return;
        ReplacementResolvedPath resolved{packIndex,       hash,
                                         relativePath,    resolveOperation(relativePath, entry.operation),
                                         entry.operation, resolveShift(relativePath, entry.shift),
                                         entry.shift};
        // Tests the resolved operation, so files preloaded through a filter or the default are
        // collected as well.
        if (resolved.operation == ReplacementOperation::Preload && preloadPaths != nullptr) {
            preloadPaths->insert(relativePath);
        }
        resolvedPaths.emplace(hash, std::move(resolved));
    };

    for (const ReplacementTexture& entry : textures) {
        if (entry.path.empty()) {
            std::string key;
            if (configuration.autoPath == ReplacementAutoPath::Prismo) key = entry.hashes.prismo;
            if (configuration.autoPath == ReplacementAutoPath::Rice) key = entry.hashes.rice;
            // The derived names are lower case and the lookup is exact, so the hash text has to be
            // lower case to match. Entries that find no file here are not added to missingHashes.
            const auto found = autoPathNames.find(key);
            if (found != autoPathNames.end()) add(stringToHash(entry.hashes.prismo), found->second, entry);
            continue;
        }
        const uint64_t hash = stringToHash(entry.hashes.prismo);
        const std::string path = forwardSlashes(entry.path);
        // Checked after the slashes are unified, so both spellings of a path are judged alike, and
        // before the file system is asked. The message shows the path as the database wrote it.
        if (!isSafePackName(path)) {
            reportUnsafePackName(packName, entry.path);
            continue;
        }
        // Dropping the extension lets an entry written as "a.png" pick up "a.dds" when the pack
        // has it.
        const std::string base = removeKnownExtension(path);
        bool found = false;
        for (const char* extension : ReplacementKnownExtensions) {
            const std::string canonical = fileSystem.makeCanonical(base + extension);
            if (canonical.empty() || !fileSystem.exists(canonical)) continue;
            found = true;
            // With ddsOnly, an entry that has only a .png is left out of the map but still counts
            // as found, so its hash is not reported missing.
            if (!(ddsOnly && std::string_view(extension) == ".png")) add(hash, forwardSlashes(canonical), entry);
            break;
        }
        if (!found && missingHashes != nullptr) missingHashes->push_back(hash);
    }
}

}  // namespace PRISMO
