/*
 * Holds a pack's entries and turns them into a map from texture hash to file. Entries sit in a
 * vector, with indexByHash giving the position for a hash; lookups and edits by hash go through
 * that index. resolvePaths matches the entries with the files of a pack and fills a
 * ResolvedPathMap, applying defaults and filters on the way. resolveOperations and resolveShifts
 * then recompute only those settings in an existing map, without searching the files again.
 */
#pragma once
// A texture pack's database ("prismo.json"): which TMEM hash each image replaces, how the image is loaded and
// whether it is drawn shifted by half a texel, pack-wide defaults and wildcard filters, and the resolution of all
// of that against the pack's files.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace PRISMO {

class FileSystem;

inline constexpr const char* ReplacementDatabaseFilename = "prismo.json";
inline constexpr const char* ReplacementLowMipCacheFilename = "prismo-low-mip-cache.bin";
inline constexpr const char* ReplacementPackExtension = ".pmz";
// The order is a preference: resolvePaths takes the first extension that exists, so a .dds wins
// over a .png of the same name.
inline constexpr const char* ReplacementKnownExtensions[] = {".dds", ".png"};

// Selects how a file name yields the key for entries without a path: the text before the first
// dot, or the text between the first "#" and the last "_".
enum class ReplacementAutoPath : uint32_t { Prismo = 0, Rice = 1 };
// Auto on an entry hands the choice to the filters and the pack default; another value on the
// entry overrides both.
enum class ReplacementOperation : uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : uint32_t { None = 0, Half = 1, Auto = 2 };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Prismo;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;
};

// Hashes as text. The first is parsed as hexadecimal and identifies the texture everywhere; the
// second serves only as a key for matching file names.
struct ReplacementHashes {
    std::string prismo;
    std::string rice;
};

struct ReplacementTexture {
    // Empty means the file is found by automatic naming. An extension given here does not bind, as
    // the known ones are tried in turn.
    std::string path;
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

// One outcome of resolvePaths. The entry's own settings are stored beside the resolved ones so
// that the latter can be worked out again after a filter or default changes.
struct ReplacementResolvedPath {
    uint32_t packIndex = 0;
    uint64_t hash = 0;
    std::string relativePath;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementOperation entryOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    ReplacementShift entryShift = ReplacementShift::Auto;
};

using ResolvedPathMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;

// Case-sensitive byte match: "?" is one byte, "*" any run of bytes (also across "/").
bool checkWildcard(std::string_view path, std::string_view wildcard);

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    // Positions in textures. Code that reorders, removes or adds entries directly must call
    // buildHashMaps before the next lookup.
    std::unordered_map<uint64_t, uint32_t> indexByHash;

    // Overwrites the entry indexed under the same hash, or appends; returns its position either
    // way.
    uint32_t addReplacement(const ReplacementTexture& texture);
    // Returns a copy, and a default-constructed entry when the hash is unknown.
    ReplacementTexture getReplacement(uint64_t hash) const;
    ReplacementTexture getReplacement(const std::string& hash) const;
    // Keeps the entry's position while its hash may change; an unknown old hash changes nothing.
    void fixReplacement(const std::string& oldHash, const ReplacementTexture& texture);
    void buildHashMaps();
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;
    // Entries whose path could leave the pack are refused with one message naming `packName` and the path.
    void resolvePaths(const FileSystem& fileSystem, uint32_t packIndex, ResolvedPathMap& resolvedPaths, bool ddsOnly,
                      std::vector<uint64_t>* missingHashes = nullptr,
                      std::unordered_set<std::string>* preloadPaths = nullptr, std::string_view packName = {}) const;
    void resolveOperations(ResolvedPathMap& resolvedPaths) const;
    void resolveShifts(ResolvedPathMap& resolvedPaths) const;

    static uint64_t stringToHash(const std::string& text);
    // The argument's type sets the width: 16 digits here, 8 for the 32-bit overload, both padded
    // with zeros.
    static std::string hashToString(uint64_t hash);
    static std::string hashToString(uint32_t hash);
    static std::string toLower(std::string text);
    // Expects the dot and lower case; ".PNG" is not recognised.
    static bool isExtensionKnown(const std::string& extension);
    static std::string removeKnownExtension(const std::string& path);
    static bool endsWith(const std::string& text, const std::string& suffix);
};

// The JSON library finds these pairs by argument-dependent lookup, so they must stay in the
// namespace of their types.
void to_json(nlohmann::json& j, const ReplacementAutoPath& value);
void from_json(const nlohmann::json& j, ReplacementAutoPath& value);
void to_json(nlohmann::json& j, const ReplacementOperation& value);
void from_json(const nlohmann::json& j, ReplacementOperation& value);
void to_json(nlohmann::json& j, const ReplacementShift& value);
void from_json(const nlohmann::json& j, ReplacementShift& value);
void to_json(nlohmann::json& j, const ReplacementConfiguration& value);
void from_json(const nlohmann::json& j, ReplacementConfiguration& value);
void to_json(nlohmann::json& j, const ReplacementHashes& value);
void from_json(const nlohmann::json& j, ReplacementHashes& value);
void to_json(nlohmann::json& j, const ReplacementTexture& value);
void from_json(const nlohmann::json& j, ReplacementTexture& value);
void to_json(nlohmann::json& j, const ReplacementOperationFilter& value);
void from_json(const nlohmann::json& j, ReplacementOperationFilter& value);
void to_json(nlohmann::json& j, const ReplacementShiftFilter& value);
void from_json(const nlohmann::json& j, ReplacementShiftFilter& value);
void to_json(nlohmann::json& j, const ReplacementDatabase& value);
void from_json(const nlohmann::json& j, ReplacementDatabase& value);

// Reads a database file's text; on malformed JSON or a wrong shape prints "JSON parsing error: %s\n" and gives
// nothing.
std::optional<ReplacementDatabase> parseReplacementDatabase(std::string_view text);

}  // namespace PRISMO
