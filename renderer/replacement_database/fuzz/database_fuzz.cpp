// Reads arbitrary text as a pack database; a database that reads must write back and read again to the same
// form, and its wildcards and hash text must not misbehave.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "renderer/replacement_database/replacement_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto database = PRISMO::parseReplacementDatabase(text);
    if (!database) return 0;
    const std::string written = nlohmann::json(*database).dump(4);
    auto again = PRISMO::parseReplacementDatabase(written);
    if (!again || nlohmann::json(*again).dump(4) != written) std::abort();
    for (const auto& filter : database->operationFilters) {
        for (const auto& texture : database->textures) {
            (void)PRISMO::checkWildcard(texture.path, filter.wildcard);
            (void)PRISMO::ReplacementDatabase::stringToHash(texture.hashes.prismo);
        }
    }
    return 0;
}
