// Which block of a style runs for a screen, and what "@bg" stands for there.
#include <string_view>

#include "game/borders/manifest.h"

namespace qvcws {

// Scans all entries without stopping at a match, since a later exact key replaces an earlier one.
// For "map_town", "map_*" with prefix length 4 beats "*" with length 0.
const ScreenEntry* chooseBlock(const StyleDef& style, const std::string& screen) {
    const ScreenEntry* candidate = nullptr;
    std::size_t prefixLength = 0;
    bool exact = false;
    for (const ScreenEntry& entry : style.entries) {
        for (const std::string& key : entry.keys) {
            // Once an exact key is found, patterns are ignored. An empty screen name skips this
            // test and can match just "*".
            if (!screen.empty() && key == screen) {
                candidate = &entry;
                exact = true;
            } else if (!exact && !key.empty() && key.back() == '*') {
                const std::string_view prefix(key.data(), key.size() - 1);
                if (std::string_view(screen).substr(0, prefix.size()) != prefix) continue;
                // The strict comparison keeps the earlier block when prefixes are equally long.
                if (candidate == nullptr || prefix.size() > prefixLength) {
                    candidate = &entry;
                    prefixLength = prefix.size();
                }
            }
        }
    }
    return candidate;
}

std::string backgroundOf(const Manifest& manifest, const std::string& screen) {
    std::string bg;
    for (const ScreenDef& def : manifest.screens) {
        if (def.key == screen) bg = def.bg;
    }
    return bg;
}

}  // namespace qvcws
