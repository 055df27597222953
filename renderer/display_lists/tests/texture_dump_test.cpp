// Texture dumps: a colour-indexed tile with its palette and a block-loaded RGBA16 tile against golden files in the
// repository (regenerate with PRISMO_UPDATE_DUMP_GOLDENS=1), palette words, clamped RDRAM reads and unwritable
// folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fake_texture_cache.h"
#include "test_support.h"

namespace PRISMO::test {
namespace {

namespace fs = std::filesystem;
constexpr uint64_t kHash = 0x0123456789abcdefull;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DumpFolder {
    fs::path path;
    explicit DumpFolder(const std::string& name) {
        path = fs::temp_directory_path() / ("prismo_dump_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~DumpFolder() { fs::remove_all(path); }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(path)) out.insert(e.path().filename().string());
        return out;
    }
};

struct DumpState {
    Harness h;
    RDP& rdp = *h.state.rdp;
    DumpState() {
        for (uint32_t i = 0; i < 0x400; i++) h.rdram.byte(0x200000 + i, uint8_t(i * 13 + 1));
    }
    // Replays what the loads recorded, as the full sync would.
    void replay() {
        for (const LoadOperation& op : h.seam.current->drawData.loadOperations) rdp.replayLoad(op);
    }
    void dump(const fs::path& folder, const LoadTile& tile, uint16_t w, uint16_t hgt, uint32_t tlut) {
        h.state.textureDumpPath = folder;
        h.state.textureManager.dumpTexture(kHash, &h.state, tile, w, hgt, tlut);
    }
};

// 16 x 16 4-bit indices from 0x200000 (8 bytes a row), palette 3 of 16 RGBA16 entries from 0x200200.
LoadTile ci4Tile(DumpState& d) {
    d.rdp.setTextureImage(0, 2, 1, 0x200200);
    d.rdp.setTile(7, 0, 0, 0, 304, 0, 0, 0, 0, 0, 0, 0);
    d.rdp.loadTLUT(7, 0, 0, 15 << 2, 0);
    d.rdp.setTextureImage(2, 0, 16, 0x200000);
    d.rdp.setTile(7, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    d.rdp.loadTile(7, 0, 0, 15 << 2, 15 << 2);
    d.rdp.setTile(0, 2, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0);
    d.rdp.setTileSize(0, 0, 0, 15 << 2, 15 << 2);
    return d.rdp.tiles[0];
}

// 16 x 16 RGBA16 texels block-loaded: 256 texels, four words a row (dxt 512).
LoadTile rgba16BlockTile(DumpState& d) {
    d.rdp.setTextureImage(0, 2, 1, 0x200000);
    d.rdp.setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    d.rdp.loadBlock(7, 0, 0, 255, 512);
    d.rdp.setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    d.rdp.setTileSize(0, 0, 0, 15 << 2, 15 << 2);
    return d.rdp.tiles[0];
}

TEST(TextureDumps, FilesEqualTheGoldenOnes) {
    struct Row {
        const char* name;
        LoadTile (*make)(DumpState&);
        uint32_t tlut;
        std::set<std::string> suffixes;
    };
    const Row rows[] = {
        {"ci4",
         ci4Tile,
         0x8000,
         {".tmem", ".rice.rdram", ".rice.json", ".rice.palette.rdram", ".rice.palette.json", ".tile.json"}},
        {"rgba16_block", rgba16BlockTile, 0, {".tmem", ".rice.rdram", ".rice.json", ".tile.json"}},
    };
    const bool update = std::getenv("PRISMO_UPDATE_DUMP_GOLDENS") != nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DumpState d;
        const LoadTile tile = row.make(d);
        d.replay();
        DumpFolder out(row.name);
        d.dump(out.path, tile, 16, 16, row.tlut);
        std::set<std::string> expected;
        for (const std::string& s : row.suffixes) expected.insert("0123456789abcdef.v5" + s);
        ASSERT_EQ(out.names(), expected);
        const fs::path golden = fs::path(PRISMO_DL_TEST_DATA) / "dumps" / row.name;
        for (const std::string& name : expected) {
            SCOPED_TRACE(name);
            if (update) {
                fs::create_directories(golden);
                fs::copy_file(out.path / name, golden / name, fs::copy_options::overwrite_existing);
            }
            EXPECT_EQ(readFile(out.path / name), readFile(golden / name));
        }
    }
}

TEST(TextureDumps, PaletteWords) {
    struct Row {
        uint8_t siz, palette;
        uint16_t word;
    };
    for (const Row& row : {Row{0, 3, 304}, Row{1, 3, 256}, Row{0, 0, 256}}) {
        SCOPED_TRACE(row.word);
        DumpState d;
        LoadOperation marker;
        marker.tile.tmem = row.word;
        marker.texture.address = 0x200000 + row.word;
        d.rdp.tmemLoadOperations[row.word] = marker;
        LoadTile tile;
        tile.fmt = 2, tile.siz = row.siz, tile.palette = row.palette, tile.line = 2;
        DumpFolder out("palette");
        d.dump(out.path, tile, 16, 16, 0xC000);
        const std::string json = readFile(out.path / "0123456789abcdef.v5.rice.palette.json");
        EXPECT_NE(json.find("\"address\": " + std::to_string(0x200000 + row.word)), std::string::npos) << json;
        EXPECT_NE(readFile(out.path / "0123456789abcdef.v5.tile.json").find("\"tlut\": \"IA16\""), std::string::npos);
    }
}

TEST(TextureDumps, RdramReadsStayInsideTheWindow) {
    struct Row {
        const char* name;
        uint32_t address;
        size_t bytes;
    };
    // 16 x 16 16-bit texels: 512 bytes; a zero record reads from address 0.
    const Row rows[] = {
        {"never replayed", 0, 512}, {"near the end", kRdramSize - 100, 100}, {"past the end", kRdramSize + 64, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DumpState d;
        LoadOperation op;
        op.texture = {row.address, 0, 2, 16};
        op.tile.lrt = 15 << 2;
        if (row.address != 0) d.rdp.tmemLoadOperations[0] = op;
        LoadTile tile;
        tile.siz = 2, tile.line = 4;
        DumpFolder out("window");
        d.dump(out.path, tile, 16, 16, 0);
        const fs::path rdram = out.path / "0123456789abcdef.v5.rice.rdram";
        EXPECT_EQ(fs::exists(rdram) ? fs::file_size(rdram) : 0, row.bytes);
    }
}

TEST(TextureDumps, OncePerHashAndUnwritableFoldersBreakNothing) {
    DumpState d;
    const LoadTile tile = rgba16BlockTile(d);
    d.replay();
    d.dump("/proc/prismo-no-such-folder", tile, 16, 16, 0);
    EXPECT_EQ(d.h.state.textureManager.dumpedHashes.count(kHash), 1u);
    DumpFolder out("once");
    d.dump(out.path, tile, 16, 16, 0);
    EXPECT_TRUE(out.names().empty());
    d.h.state.textureManager.forgetDumpedHashes();
    d.dump(out.path, tile, 16, 16, 0);
    EXPECT_EQ(out.names().size(), 4u);
}

TEST(TextureDumps, UploadsDumpWhileTheFolderIsSet) {
    DumpState d;
    FakeTextureCache cache;
    const LoadTile tile = rgba16BlockTile(d);
    d.replay();
    DumpFolder out("uploads");
    d.h.state.textureDumpPath = out.path;
    TextureManager& m = d.h.state.textureManager;
    m.uploadTMEM(&d.h.state, tile, &cache, 1, 0, 4096, 0, 16, 0);
    EXPECT_TRUE(out.names().empty());  // width 0 never dumps
    const uint64_t hash = m.uploadTexture(&d.h.state, tile, &cache, 1, 16, 16, 0);
    EXPECT_EQ(m.uploadTexture(&d.h.state, tile, &cache, 2, 16, 16, 0), hash);
    EXPECT_EQ(cache.uploads.size(), 2u);
    EXPECT_EQ(out.names().size(), 4u);
}

}  // namespace
}  // namespace PRISMO::test
