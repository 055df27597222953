#pragma once
// The one path syntax of post-processing files: "@builtin/" names a file built into the program, anything else is
// a UTF-8 disk path. Backslashes count as '/', and ".." never climbs above a root, a drive or "@builtin/".
#include <string>
#include <string_view>

namespace PRISMO::SlangFX {

inline constexpr std::string_view BuiltinRoot = "@builtin/";

// True when `path` begins with exactly "@builtin/" (not normalised first).
bool isBuiltinPath(std::string_view path);

// Canonical form: '/' separators, no empty, "." or climbable ".." components, no trailing '/' beyond the prefix.
std::string normalizePath(std::string_view path);

// The folder part of the normalised path: "@builtin/" for a file at the built-in root, "/" for one at the disk
// root, "C:" for one at a drive's root, empty for a bare name.
std::string parentPath(std::string_view path);

// `relative` taken relative to the folder `base`; absolute, drive and built-in paths stand alone.
std::string resolvePath(std::string_view base, std::string_view relative);

// The last component without its extension; the extension from the last dot, lower-cased. A name whose only dot
// is its first character has no extension.
std::string pathStem(std::string_view path);
std::string pathExtension(std::string_view path);

}  // namespace PRISMO::SlangFX
