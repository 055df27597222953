// Border assets decoded from the synthetic cartridge with damaged tables and streams, or declared by arbitrary
// asset statements appended to the built-in manifest. The first byte chooses:
//   even: each following group of 4 bytes (region, offset high, offset low, value) changes one byte in one of
//         the regions the decoders read, then one built-in asset (the second byte picks it) is decoded;
//   odd:  the rest is manifest text appended to the built-in manifest, and every asset it declares is decoded.
// No decode may read outside the image, however the bytes or keys lie.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/borders/borders.h"

namespace {

struct Region {
    std::uint32_t start, size;
};
// Tables, palettes and streams of the synthetic cartridge.
constexpr Region kRegions[] = {
    {0x7A4C0, 0xD0},    {0x7C650, 0x4E0},  {0x8A898, 0x20},   {0x8B000, 0x700},  {0x9F264, 0x1F0},
    {0xA0000, 0x130},   {0xA5990, 0x300},  {0xB0200, 0xEA4},  {0xFE140, 0x200},  {0x11A940, 0x200},
    {0x120080, 0x1960}, {0x12FC80, 0x1A0}, {0x131000, 0x6B8}, {0x140000, 0x925}, {0x6E93E0, 0x924},
};

qvcws::Rom loadRom() {
    std::ifstream in(QVC_BORDER_CARTRIDGE, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qvcws::Rom rom;
    std::string error;
    if (!rom.assign(bytes.data(), bytes.size(), error)) std::abort();
    return rom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qvcws::Rom rom = loadRom();
    if (size < 2) return 0;
    qvcws::Borders borders;
    std::string error;
    qvcws::Image image;
    if (data[0] % 2 == 1) {
        const std::string extra(reinterpret_cast<const char*>(data + 1), size - 1);
        if (!borders.loadManifest(qvcws::builtinManifest() + "\n" + extra, error)) return 0;
        const std::size_t builtin = 24;
        const std::vector<std::string> names = borders.assetNames();
        for (std::size_t i = builtin; i < names.size(); i++) (void)borders.decodeAsset(rom, names[i], image, error);
        return 0;
    }
    if (!borders.loadManifest(qvcws::builtinManifest(), error)) std::abort();
    std::vector<std::pair<std::uint32_t, std::uint8_t>> saved;
    for (std::size_t i = 2; i + 4 <= size; i += 4) {
        const Region& region = kRegions[data[i] % (sizeof(kRegions) / sizeof(kRegions[0]))];
        const std::uint32_t at = region.start + (std::uint32_t(data[i + 1]) << 8 | data[i + 2]) % region.size;
        saved.emplace_back(at, rom.bytes[at]);
        rom.bytes[at] = data[i + 3];
    }
    const std::vector<std::string> names = borders.assetNames();
    (void)borders.decodeAsset(rom, names[data[1] % names.size()], image, error);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) rom.bytes[it->first] = it->second;
    return 0;
}
