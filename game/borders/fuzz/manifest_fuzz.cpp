// Arbitrary text as a border manifest; when it loads, every query, every asset decode and every style's canvas
// on a small crafted cartridge image. Nothing may crash, hang or read outside the image.
#include <cstdint>
#include <string>

#include "game/borders/borders.h"

namespace {

qvcws::Rom smallRom() {
    std::vector<std::uint8_t> bytes(0x10000, 0);
    const std::uint8_t header[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(header, header + 4, bytes.begin());
    for (std::size_t i = 0x1000; i < bytes.size(); i++) bytes[i] = std::uint8_t(i * 37 >> 3);
    qvcws::Rom rom;
    std::string error;
    rom.assign(bytes.data(), bytes.size(), error);
    return rom;
}

// Canvases beyond this many pixels only cost the fuzzer time.
constexpr std::int64_t kMaxFuzzCanvas = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qvcws::Rom rom = smallRom();
    qvcws::Borders borders;
    std::string error;
    if (!borders.loadManifest(std::string(reinterpret_cast<const char*>(data), size), error)) return 0;
    (void)borders.checkRom(rom, error);
    for (const auto& screen : borders.screens())
        (void)borders.screenForBgLoad(screen.match.empty() ? 0 : screen.match[0]);
    qvcws::Image image;
    for (const std::string& name : borders.assetNames()) (void)borders.decodeAsset(rom, name, image, error);
    const std::int64_t width = 2 * std::int64_t(borders.defaultSideWidth()) + borders.gameWidth();
    if (width * borders.gameHeight() > kMaxFuzzCanvas) return 0;
    for (const std::string& style : borders.styles()) {
        (void)borders.styleLabel(style);
        for (const auto& screen : borders.screens()) (void)borders.compose(rom, style, screen.key, 0, image, error);
        (void)borders.compose(rom, style, "other", 0, image, error);
    }
    return 0;
}
