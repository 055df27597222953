// The questions the game glue asks of a loaded manifest, and the cartridge check.
#include "game/borders/borders.h"

namespace qvcws {

namespace {

constexpr std::size_t kHeaderSize = 64;
// The code fills bytes 0x3B to 0x3E, inside the 64-byte header.
constexpr std::size_t kGameCodeOffset = 0x3B;
constexpr std::size_t kGameCodeLength = 4;

}  // namespace

Borders::Borders() = default;
Borders::~Borders() = default;

// The size test comes first because it makes reading the code bytes valid, and it applies even
// when the manifest names no code. The comparison is exact, so a manifest code that is not four
// characters long matches no image.
bool Borders::checkRom(const Rom& rom, std::string& error) const {
    if (rom.bytes.size() < kHeaderSize) {
        error = "ROM too small";
        return false;
    }
    if (manifest_.code.empty()) return true;
    const std::string code(rom.bytes.begin() + kGameCodeOffset, rom.bytes.begin() + kGameCodeOffset + kGameCodeLength);
    if (manifest_.code == code) return true;
    error = "ROM game code " + code + " does not match the manifest (" + manifest_.code + ")";
    return false;
}

std::string Borders::expectedSha1() const { return manifest_.sha1; }

// Names come in manifest order, the same order in which styleLabel() and compose() search.
std::vector<std::string> Borders::styles() const {
    std::vector<std::string> names;
    for (const StyleDef& style : manifest_.styles) names.push_back(style.name);
    return names;
}

// An unknown style and a style with an empty label both give an empty string.
std::string Borders::styleLabel(const std::string& name) const {
    for (const StyleDef& style : manifest_.styles) {
        if (style.name == name) return style.label;
    }
    return "";
}

std::string Borders::defaultStyle() const { return manifest_.defaultStyle; }

// Returns copies of the key and match list; the background names are left out.
std::vector<ScreenInfo> Borders::screens() const {
    std::vector<ScreenInfo> list;
    for (const ScreenDef& screen : manifest_.screens) list.push_back(ScreenInfo{screen.key, screen.match});
    return list;
}

// Searches in manifest order, so an offset listed under two screens always selects the earlier
// one.
std::string Borders::screenForBgLoad(std::uint32_t offset) const {
    for (const ScreenDef& screen : manifest_.screens) {
        for (std::uint32_t match : screen.match) {
            if (match == offset) return screen.key;
        }
    }
    return "";
}

std::vector<std::string> Borders::assetNames() const { return manifest_.assetOrder; }
std::int32_t Borders::defaultSideWidth() const { return manifest_.side; }
std::int32_t Borders::gameWidth() const { return manifest_.gameW; }
std::int32_t Borders::gameHeight() const { return manifest_.gameH; }

}  // namespace qvcws
