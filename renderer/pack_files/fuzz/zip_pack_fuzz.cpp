// Opens arbitrary bytes as a zip texture pack, lists it and loads every entry; nothing may crash or read outside
// the mapped file. The first input byte picks a base folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "renderer/pack_files/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    static const std::string path = "/tmp/prismo_zip_pack_fuzz_" + std::to_string(::getpid()) + ".pmz";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    static const char* const kBases[] = {"", "base", "textures"};
    auto zip = PRISMO::FileSystemZip::create(path, kBases[data[0] % 3]);
    if (zip == nullptr) return 0;
    std::vector<uint8_t> buffer;
    for (auto it = zip->begin(); it != zip->end(); ++it) {
        const uint64_t entrySize = zip->getSize(*it);
        if (entrySize > (16u << 20)) continue;  // the fuzzer's memory limit, not the pack's
        buffer.assign(entrySize + 1, 0);
        (void)zip->load(*it, buffer.data(), entrySize);
        (void)zip->load(*it, buffer.data(), entrySize + 1);
    }
    return 0;
}
