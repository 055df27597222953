// Paths in a database may be written with backslashes; the database keeps them with forward slashes.
#pragma once

#include <string>

namespace PRISMO::replacement_paths {

inline std::string forwardSlashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

}  // namespace PRISMO::replacement_paths
