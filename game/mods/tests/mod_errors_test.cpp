/*
 * Checks that each listed number of the two mod loading enums turns into its fixed text. Both
 * tests work the same way: a table pairs a plain integer with the expected words, and a loop casts
 * the integer to the enum and passes it to the matching error_to_string overload. The tests share
 * no state and need no set-up.
 */
#include "game/mods/mod_errors.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using vantic::mods::CodeModLoadError;
using vantic::mods::ModLoadError;

// Both tables were copied mechanically from the design tables; the last rows are values outside them.
TEST(ModLoadErrorText, EveryValueAndTheUnknownOnes) {
    // Rows hold integers instead of enumerators, so the numbering itself is pinned and numbers
    // outside the table can be listed too. For those the text carries the number in signed
    // decimal: 8 ends in "8" and -1 in "-1".
    const std::pair<int, const char*> texts[] = {
        {0, "Good"},
        {1, "Invalid game"},
        {2, "Mod requires a newer version of this project"},
        {3, "Missing dependency"},
        {4, "Wrong dependency version"},
        {5, "Failed to load mod code"},
        {6, "ROM patch mod conflict"},
        {7, "Invalid ROM patch"},
        {8, "Unknown mod loading error 8"},
        {-1, "Unknown mod loading error -1"},
    };
    for (auto [value, text] : texts) {
        EXPECT_EQ(vantic::mods::error_to_string(static_cast<ModLoadError>(value)), text) << value;
    }
}

TEST(CodeModLoadErrorText, EveryValue) {
    const std::pair<int, const char*> texts[] = {
        {0, "Good"},
        {1, "Code mod loading internal error"},
        {2, "Mod has a symbol file but no binary file"},
        {3, "Mod has a binary file but no symbol file"},
        {4, "Failed to parse mod symbol file"},
        {5, "Dependency is present in mod symbols but not in the manifest"},
        {6, "Failed to load offline mod library"},
        {7, "Failed to load mod library"},
        {8, "Failed to find native export"},
        {9, "Failed to vanticile mod"},
        {10, "Reference symbol does not exist"},
        {11, "Imported function not found"},
        {12, "Event for callback not found"},
        {13, "Function to be replaced does not exist"},
        {14, "Function hooks are currently unavailable in this project"},
        {15, "Function to be hooked does not exist"},
        {16, "Function is not hookable"},
        {17, "Failed to find replacement function"},
        {18, "Attempted to replace a function that's been patched by the base vantic"},
        {19, "Conflicts with other mod"},
        {20, "Duplicate exports in mod"},
        {21, "Offline vanticked mod has a function hooked by another mod"},
        {22, "Mod DLL does not specify an API version"},
        {23, "Mod DLL has an unsupported API version"},
    };
    // Rows 0 to 23 make 24. The count guards against a dropped row but is not tied to the enum, so
    // a new error value needs its own row and a higher count here.
    ASSERT_EQ(std::size(texts), 24u);
    for (auto [value, text] : texts) {
        EXPECT_EQ(vantic::mods::error_to_string(static_cast<CodeModLoadError>(value)), text) << value;
    }
}

}  // namespace
