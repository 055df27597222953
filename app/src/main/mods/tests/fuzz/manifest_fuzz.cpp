// Any bytes as "mod.json": the parser must answer with a known error and never throw or crash. A good manifest's
// id and library names must be plain file names.
#include <cstdlib>

#include "vantic/mods/mod_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    vantic::mods::ModManifest manifest;
    std::string detail;
    auto error = vantic::mods::parse_manifest(manifest, bytes, detail);
    auto value = static_cast<std::uint32_t>(error);
    if (value > 20) std::abort();
    if (error == vantic::mods::ModOpenError::Good) {
        if (!vantic::mods::is_safe_file_name(manifest.mod_id)) std::abort();
        for (const auto& library : manifest.native_libraries) {
            if (!vantic::mods::is_safe_file_name(library.name)) std::abort();
        }
    }
    return 0;
}
