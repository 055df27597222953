#pragma once
// Names inside a texture pack are relative to the pack's root with "/" between folders. A name that could leave
// the pack (absolute, a drive letter, a ".." part) is refused wherever it comes from: archive entries, database
// paths and folder packs alike.
#include <string>
#include <string_view>

namespace PRISMO {

// True when the name is non-empty, not absolute, has no drive letter and no ".." part ("/" or "\" separate).
bool isSafePackName(std::string_view name);

// Prints the one message for a refused name: "Texture pack <pack>: refused entry name "<name>" ...".
void reportUnsafePackName(std::string_view pack, std::string_view name);

// Largest entry a pack may declare; larger ones are left out before anything is allocated for them.
inline constexpr unsigned long long kMaxPackEntryBytes = 1ull << 30;

}  // namespace PRISMO
