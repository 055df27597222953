// The microcode database shipped with the renderer.
#include <cstdint>
#include <mutex>

#include "renderer/display_lists/gbi_manager.h"

namespace PRISMO {
namespace {
#include "test_ucode_digests.inc"
}  // namespace

// Fills the database on the first call; call_once makes concurrent first callers wait, and later
// calls return the same object.
const MicrocodeDatabase& defaultMicrocodeDatabase() {
    static MicrocodeDatabase database;
    static std::once_flag sorted;
    std::call_once(sorted, [] {
        // Order matters for the text entries: the one asking only for F3DEX must follow the one
        // that also asks for 2., or it would claim 2.x texts first.
        database.descriptors = {
            {"RSP Gfx ucode F3DEX 2.0 test cartridge", GBIFamily::F3DEX2, {0, 0, 0, 0}, 0, {}},
            // Version-text entries, tried in this order after every digest failed.
            {"F3DZEX 2.x (by version text)", GBIFamily::F3DZEX2, {0, 0, 0, 0}, 0, {"F3DZEX", "2."}},
            {"L3DEX 2.x (by version text)", GBIFamily::L3DEX2, {0, 0, 0, 0}, 0, {"L3DEX", "2."}},
            {"F3DEX 2.x (by version text)", GBIFamily::F3DEX2, {0, 0, 0, 0}, 0, {"F3DEX", "2."}},
            {"F3DEX 1.x (by version text)", GBIFamily::F3DEX, {0, 0, 0, 0}, 0, {"F3DEX"}},
            {"F3D (by version text)", GBIFamily::F3D, {0, 0, 0, 0}, 0, {"Gfx ucode F3D"}},
        };
        database.textSegments = {{kTestUcodeTextSize, kTestUcodeTextHash, {0}}};
        database.dataSegments = {{kTestUcodeDataSize, kTestUcodeDataHash, {0}}};
        // Sorting comes after all three lists are filled and before a caller can see them.
        sortMicrocodeDatabase(database);
    });
    return database;
}

}  // namespace PRISMO
