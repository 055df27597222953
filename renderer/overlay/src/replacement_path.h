#pragma once
// Where a chosen replacement image lies relative to the pack folder it is entered into.
#include <filesystem>
#include <optional>
#include <string>

namespace PRISMO {

// The path of `chosen` relative to `packDirectory` in UTF-8 with forward slashes, or nothing when it does not lie
// inside the folder: a path that normalises to empty, to an absolute path or to one climbing out with ".." would
// put a file outside the pack into its database.
std::optional<std::string> pathInsidePack(const std::filesystem::path& chosen,
                                          const std::filesystem::path& packDirectory);

}  // namespace PRISMO
