// Any bytes as a mod archive: the mod file handle must open or refuse them, and read every entry the archive lists
// (and a few names mods always look for) within the entry's size cap, without crashing or reading out of bounds.
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "game/mods/mod_file_handles.h"

namespace {

// The entry names as libzip lists them, read straight from the bytes.
std::vector<std::string> entry_names(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr && source != nullptr) zip_source_free(source);
    zip_error_fini(&error);
    if (archive == nullptr) return names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
    }
    zip_discard(archive);
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantic::mods::ModOpenError result;
    vantic::mods::ZipModFileHandle handle(std::span<const std::uint8_t>(data, size), result);
    if (result != vantic::mods::ModOpenError::Good) return 0;
    std::vector<std::string> names = entry_names(data, size);
    for (const char* name : {"mod.json", "patch.bps", "mod_syms.bin", "mod_binary.bin", "thumb.png"}) {
        names.emplace_back(name);
    }
    for (const std::string& name : names) {
        bool exists = false;
        const std::vector<char> bytes = handle.read_file(name, exists);
        if (!exists && !bytes.empty()) std::abort();
        if (bytes.size() > vantic::mods::max_mod_file_size(name)) std::abort();
        (void)handle.file_exists(name);
    }
    return 0;
}
