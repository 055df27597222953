#pragma once
// Fuzz inputs hold several files: the first is the file under test, and each line "--- NAME" starts another file
// called NAME. A plain preset or shader file is an input of one file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/postprocess/file_provider.h"

inline void addFuzzFiles(const uint8_t* data, size_t size, const std::string& firstName,
                         PRISMO::SlangFX::MemoryFileProvider& files) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string marker = "\n--- ";
    std::string name = firstName;
    size_t start = 0;
    while (true) {
        const size_t next = input.find(marker, start);
        files.addFile(name, input.substr(start, next == std::string::npos ? std::string::npos : next - start + 1));
        if (next == std::string::npos) return;
        const size_t nameStart = next + marker.size();
        const size_t nameEnd = input.find('\n', nameStart);
        name = input.substr(nameStart, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
        if (nameEnd == std::string::npos) return;
        start = nameEnd + 1;
    }
}
