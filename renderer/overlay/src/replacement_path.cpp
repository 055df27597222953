/*
 * Compares the two paths purely as text, without consulting the disk, so symbolic links are not
 * resolved.
 */
#include "replacement_path.h"

namespace PRISMO {

std::optional<std::string> pathInsidePack(const std::filesystem::path& chosen,
                                          const std::filesystem::path& packDirectory) {
    const std::filesystem::path relative =
        chosen.lexically_normal().lexically_relative(packDirectory.lexically_normal());
    if (relative.empty() || relative.is_absolute() || relative == ".") return std::nullopt;
    // For pack "/p/a", choosing "/p/b/x.png" gives "../b/x.png", which is rejected; testing the
    // whole first component still admits a file named "..x.png".
    if (*relative.begin() == "..") return std::nullopt;
    return relative.generic_string();
}

}  // namespace PRISMO
