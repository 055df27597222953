#include "renderer/pack_files/pack_names.h"

#include <cstdio>

#include "base/platform/log.h"

namespace PRISMO {

bool isSafePackName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    if (name.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

void reportUnsafePackName(std::string_view pack, std::string_view name) {
    platform::log::print(platform::log::Area::Untagged,
                         "Texture pack %.*s: refused entry name \"%.*s\" (absolute, drive letter or \"..\").",
                         static_cast<int>(pack.size()), pack.data(), static_cast<int>(name.size()), name.data());
}

}  // namespace PRISMO
