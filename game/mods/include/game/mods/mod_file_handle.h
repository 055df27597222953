#pragma once
// Read access to the files of one mod, whatever holds them. Names are relative, with "/" between folders.
#include <string>
#include <vector>

namespace vantic::mods {

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file and `exists` true; an empty vector and `exists` false when it cannot be found or read whole.
    virtual std::vector<char> read_file(const std::string& filepath, bool& exists) const = 0;
    virtual bool file_exists(const std::string& filepath) const = 0;
};

}  // namespace vantic::mods
