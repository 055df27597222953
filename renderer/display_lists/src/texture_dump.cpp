// Texture dumps: TMEM, the RDRAM bytes of the loads that filled the tile and its palette, and their records as
// JSON. A file that cannot be written is skipped; the others are still tried.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "renderer/display_lists/state.h"
#include "renderer/display_lists/texture_manager.h"

namespace PRISMO {

// The JSON library finds this overload by the argument's namespace, so it has to stay in PRISMO
// beside the type. It lets operationJson and dumpTexture put a LoadTile straight into a braced
// object.
void to_json(nlohmann::json& j, const LoadTile& t) {
    j = {{"cms", t.cms},       {"cmt", t.cmt},     {"fmt", t.fmt},     {"line", t.line},       {"lrs", t.lrs},
         {"lrt", t.lrt},       {"masks", t.masks}, {"maskt", t.maskt}, {"palette", t.palette}, {"shifts", t.shifts},
         {"shiftt", t.shiftt}, {"siz", t.siz},     {"tmem", t.tmem},   {"uls", t.uls},         {"ult", t.ult}};
}

void to_json(nlohmann::json& j, const LoadTexture& t) {
    j = {{"address", t.address}, {"fmt", t.fmt}, {"siz", t.siz}, {"width", t.width}};
}

namespace {

// Whatever is neither Block nor TLUT is written as "Tile", so a new load type needs its own case.
const char* typeName(LoadOperation::Type type) {
    switch (type) {
        case LoadOperation::Type::Block:
            return "Block";
        case LoadOperation::Type::TLUT:
            return "TLUT";
        default:
            return "Tile";
    }
}

// The value is compared in place, without a shift down to a small number. Zero, like other values
// not listed, gives "None".
const char* tlutName(uint32_t tlut) {
    if (tlut == 0xC000) return "IA16";
    if (tlut == 0x8000) return "RGBA16";
    return "None";
}

// Binary mode keeps the bytes exact on Windows, where text mode would write each 0x0A as two
// bytes.
void writeFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    if (out) out.write(static_cast<const char*>(data), std::streamsize(size));
}

void writeJson(const std::filesystem::path& path, const nlohmann::json& j) {
    const std::string text = j.dump(4) + "\n";
    writeFile(path, text.data(), text.size());
}

// RDRAM bytes as they lie in the window; the part of the range outside it is not read.
void writeRdram(const std::filesystem::path& path, const RdramView& rdram, int64_t pos, int64_t length) {
    const int64_t start = std::max<int64_t>(pos, 0);
    const int64_t end = std::min<int64_t>(pos + length, int64_t(rdram.size()));
    if (end <= start) return;
    writeFile(path, rdram.bytes(start, uint64_t(end - start)), size_t(end - start));
}

nlohmann::json operationJson(const LoadOperation& op) {
    return {{"texture", op.texture}, {"tile", op.tile}, {"type", typeName(op.type)}};
}

// siz 0 means half a byte per texel, and each step above it doubles that. A width of 320 gives 160
// bytes at siz 0 and 640 at siz 2.
int64_t dumpRowBytes(const LoadTexture& t) { return (int64_t(t.width) << t.siz) >> 1; }

void dumpLoad(const std::filesystem::path& prefix, State* state, const LoadTile& tile, uint16_t width,
              uint16_t height) {
    // TMEMReplay::load records each load under the TMEM word it starts at, so this is the latest
    // load that began at the tile's own word.
    const LoadOperation& op = state->rdp->tmemLoadOperations[tile.tmem & 511];
    int64_t R = dumpRowBytes(op.texture);
    // uls is in quarter texels. With uls 40 and siz 2 the data starts 10 texels, or 20 bytes, into
    // the row.
    const int64_t base = int64_t(op.texture.address) + ((int64_t(op.tile.uls / 4) << op.texture.siz) >> 1);
    int64_t pos = op.texture.address, size = 0;
    if (op.type == LoadOperation::Type::Tile) {
        pos = base + R * (op.tile.ult / 4);
        // Both edge rows count: ult 8 and lrt 124 are rows 2 to 31, which makes 30 rows.
        size = R * (int64_t(op.tile.lrt / 4) - op.tile.ult / 4 + 1);
    } else if (op.type == LoadOperation::Type::Block) {
        // For a block, ult is a whole row number, so it is not divided by 4.
        pos = base + R * op.tile.ult;
        R = std::max<int64_t>(R, int64_t(tile.line) * 8);
        // The texel span is turned into 64-bit words and the last word is added. At siz 2, uls 0
        // and lrs 1023 give 255 * 8 + 8 = 2048 bytes.
        size = ((int64_t(op.tile.lrs) - op.tile.uls) >> (4 - std::min<uint8_t>(op.tile.siz, 3))) * 8 + 8;
    }
    const int64_t T = (int64_t(width) << tile.siz) >> 1;
    // The dump covers every sampled row at the wider pitch, even when the load itself was smaller.
    // A TLUT load leaves size at 0, so only the rows count.
    const int64_t length = std::max(std::max(R, T) * height, size);
    if (length <= 0) return;
    writeRdram(prefix.string() + ".rice.rdram", state->rdram, pos, length);
    writeJson(prefix.string() + ".rice.json", operationJson(op));
}

void dumpPalette(const std::filesystem::path& prefix, State* state, const LoadTile& tile) {
    // Palettes begin at TMEM word 256, and a 4-bit tile uses 16 words of them. Palette 3 therefore
    // starts at word 304.
    const uint32_t p = tile.siz != 0 ? 256 : 256 + (tile.palette & 15) * 16u;
    const LoadOperation& pop = state->rdp->tmemLoadOperations[p];
    const int64_t R = dumpRowBytes(pop.texture);
    const int64_t size = R * (int64_t(pop.tile.lrt / 4) - pop.tile.ult / 4) + int64_t(pop.tile.lrs / 4) * 8 -
                         int64_t(pop.tile.uls / 4) * 8 + 8;
    if (size > 0) {
        const int64_t from = int64_t(pop.texture.address) + ((int64_t(pop.tile.uls / 4) << pop.texture.siz) >> 1) +
                             R * (pop.tile.ult / 4);
        writeRdram(prefix.string() + ".rice.palette.rdram", state->rdram, from, size);
    }
    // The record is written even when size is not positive and there are no bytes to dump.
    writeJson(prefix.string() + ".rice.palette.json", operationJson(pop));
}

}  // namespace

void TextureManager::dumpTexture(uint64_t hash, State* state, const LoadTile& tile, uint16_t width, uint16_t height,
                                 uint32_t tlut) {
    // The hash is noted before anything is written, so a later call with it returns here even if a
    // file could not be written.
    if (!dumpedHashes.insert(hash).second) return;
    char name[40];
    std::snprintf(name, sizeof(name), "%016" PRIx64 ".v%u", hash, kTextureHashVersion);
    const std::filesystem::path prefix = std::filesystem::path(state->textureDumpPath) / name;
    // Suffixes are joined to the string because replace_extension would replace the ".v" part of
    // the name. This reads rdp->tmem directly, so callers must have the pending loads copied
    // first.
    writeFile(prefix.string() + ".tmem", state->rdp->tmem.data(), kTmemBytes);
    dumpLoad(prefix, state, tile, width, height);
    if (tlut != 0) dumpPalette(prefix, state, tile);
    writeJson(prefix.string() + ".tile.json",
              {{"height", height}, {"tile", tile}, {"tlut", tlutName(tlut)}, {"width", width}});
}

}  // namespace PRISMO
