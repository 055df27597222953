// Pack file systems: zip packs made by the zip tool, Python's zipfile and our own writer (zstd, short streams,
// hostile names, sizes and offsets), and folder packs with links, FIFOs and names that try to leave the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/testing/peak_memory.h"
#include "renderer/pack_files/file_system.h"

namespace fs = std::filesystem;
using PRISMO::FileSystem;
using PRISMO::FileSystemDirectory;
using PRISMO::FileSystemZip;

namespace {

const fs::path kPacks = PACK_FIXTURES;

std::vector<uint8_t> pattern(size_t n, int step) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>((i * step) % 251);
    return out;
}

std::set<std::string> listing(const FileSystem& fs) {
    std::set<std::string> names;
    for (auto it = fs.begin(); it != fs.end(); ++it) names.insert(*it);
    return names;
}

std::string loadText(const FileSystem& fs, const std::string& name) {
    std::string out(fs.getSize(name), '\0');
    if (out.empty() || !fs.load(name, reinterpret_cast<uint8_t*>(out.data()), out.size())) return "<failed>";
    return out;
}

class TempFolder {
public:
    TempFolder() {
        path_ = fs::temp_directory_path() /
                ("prismo_pack_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    void write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << text;
    }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

}  // namespace

TEST(ZipPack, ZipToolArchiveListsFilesAndLoadsThem) {
    auto zip = FileSystemZip::create(kPacks / "tool.pmz", "");
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(listing(*zip), (std::set<std::string>{"prismo.json", "textures/small.txt", "textures/sub/big.bin"}));
    EXPECT_EQ(loadText(*zip, "textures/small.txt"), "hello pack");
    EXPECT_EQ(loadText(*zip, "prismo.json"), R"({"configuration": {"hashVersion": 5}})");
    const std::vector<uint8_t> expected = pattern(100000, 7);
    std::vector<uint8_t> big(zip->getSize("textures/sub/big.bin"));
    ASSERT_EQ(big.size(), expected.size());
    ASSERT_TRUE(zip->load("textures/sub/big.bin", big.data(), big.size()));
    EXPECT_EQ(big, expected);
    EXPECT_EQ(zip->makeCanonical("no/such/file"), "no/such/file");
    EXPECT_FALSE(zip->exists("textures"));
}

TEST(ZipPack, ZipfileEdgeCases) {
    auto zip = FileSystemZip::create(kPacks / "python.pmz", "");
    ASSERT_NE(zip, nullptr);
    // Backslashes become slashes; bzip2 and LZMA entries and folders are left out; the later "dup.txt" wins.
    EXPECT_EQ(listing(*zip), (std::set<std::string>{"dir/back.txt", "base/inside.txt", "base/deep/more.txt",
                                                    "outside.txt", "dup.txt"}));
    EXPECT_EQ(loadText(*zip, "dir/back.txt"), "backslash");
    EXPECT_FALSE(zip->exists("dir\\back.txt"));
    EXPECT_EQ(loadText(*zip, "dup.txt"), "second");
    EXPECT_FALSE(zip->exists("bzip2.txt"));
    EXPECT_FALSE(zip->exists("lzma.txt"));

    auto based = FileSystemZip::create(kPacks / "python.pmz", "base");
    ASSERT_NE(based, nullptr);
    EXPECT_EQ(listing(*based), (std::set<std::string>{"inside.txt", "deep/more.txt"}));
    EXPECT_EQ(loadText(*based, "deep/more.txt"), "more");
    // A base folder given with its slash gets a second one, so nothing matches.
    auto slashed = FileSystemZip::create(kPacks / "python.pmz", "base/");
    ASSERT_NE(slashed, nullptr);
    EXPECT_TRUE(listing(*slashed).empty());
}

TEST(ZipPack, DestinationSizesAndShortStreams) {
    auto zip = FileSystemZip::create(kPacks / "zstd.pmz", "");
    ASSERT_NE(zip, nullptr);
    const std::vector<uint8_t> data = pattern(5000, 13);
    for (const char* name : {"zstd.bin", "deflate.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(zip->getSize(name), data.size());
        // One byte short: refused, destination untouched.
        std::vector<uint8_t> small(data.size() - 1, 0xAB);
        EXPECT_FALSE(zip->load(name, small.data(), small.size()));
        EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xAB; }));
        std::vector<uint8_t> large(data.size() + 7);
        ASSERT_TRUE(zip->load(name, large.data(), large.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), large.begin()));
    }
    // A zstd frame shorter than its declared size fails; a deflate stream that ends short still loads.
    std::vector<uint8_t> out(data.size() + 10);
    EXPECT_FALSE(zip->load("zstd_short.bin", out.data(), out.size()));
    EXPECT_TRUE(zip->load("deflate_short.bin", out.data(), out.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    // Broken streams fail.
    EXPECT_FALSE(zip->load("deflate_cut.bin", out.data(), out.size()));
    EXPECT_FALSE(zip->load("zstd_garbage.bin", out.data(), out.size()));
}

TEST(ZipPack, HostileArchives) {
    // Names that would leave the pack are left out; the rest of the pack still loads.
    auto slip = FileSystemZip::create(kPacks / "slip.pmz", "");
    ASSERT_NE(slip, nullptr);
    EXPECT_EQ(listing(*slip), (std::set<std::string>{"good.txt"}));
    EXPECT_EQ(loadText(*slip, "good.txt"), "good");

    // Declared sizes over 1 GiB are left out before any allocation; data past the end fails to load.
    auto sizes = FileSystemZip::create(kPacks / "sizes.pmz", "");
    ASSERT_NE(sizes, nullptr);
    EXPECT_FALSE(sizes->exists("huge.bin"));
    EXPECT_FALSE(sizes->exists("huge_zstd.bin"));
    std::vector<uint8_t> out(4096);
    EXPECT_FALSE(sizes->load("past_end.bin", out.data(), out.size()));
    EXPECT_FALSE(sizes->load("bad_offset.bin", out.data(), out.size()));
    EXPECT_EQ(loadText(*sizes, "ok.bin"), "ok");

    // Archives that cannot be read are refused as a whole.
    for (const char* name : {"truncated.pmz", "garbage.pmz", "empty.pmz", "missing.pmz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FileSystemZip::create(kPacks / name, ""), nullptr);
    }
    TempFolder folder;
    EXPECT_EQ(FileSystemZip::create(folder.path(), ""), nullptr);
    ASSERT_EQ(mkfifo((folder.path() / "fifo.pmz").c_str(), 0600), 0);
    EXPECT_EQ(FileSystemZip::create(folder.path() / "fifo.pmz", ""), nullptr);
}

// Real bombs, 5 GiB of zeros in 5 MB: one stating its size is left out of the listing, one stating 1 MiB fails to
// load into its 1 MiB; the peak resident memory stays far below the inflated size and the 1 GiB cap.
TEST(ZipPack, ZipBombsAreRefusedBeforeTheyInflate) {
    ASSERT_TRUE(platform::testing::resetPeakResident());
    const uint64_t before = platform::testing::peakResidentBytes();
    auto stated = FileSystemZip::create(kPacks / "bomb_5g.pmz", "");
    ASSERT_NE(stated, nullptr);
    EXPECT_FALSE(stated->exists("bomb.bin"));
    auto liar = FileSystemZip::create(kPacks / "bomb_liar.pmz", "");
    ASSERT_NE(liar, nullptr);
    ASSERT_EQ(liar->getSize("bomb.bin"), 1u << 20);
    std::vector<uint8_t> out(liar->getSize("bomb.bin"));
    EXPECT_FALSE(liar->load("bomb.bin", out.data(), out.size()));
    if (platform::testing::residentSizeIsOurs()) {
        EXPECT_LT(platform::testing::peakResidentBytes() - before, uint64_t{32} << 20);
    }
}

TEST(ZipPack, ThreadsLoadEntriesTogether) {
    auto zip = FileSystemZip::create(kPacks / "zstd.pmz", "");
    ASSERT_NE(zip, nullptr);
    const std::vector<uint8_t> data = pattern(5000, 13);
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> out(data.size());
            for (int i = 0; i < 50; i++) {
                const char* name = (i + t) % 2 ? "zstd.bin" : "deflate.bin";
                if (zip->load(name, out.data(), out.size()) && out == data) good[t]++;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, std::vector<int>(4, 50));
}

TEST(FolderPack, ListsRegularFilesAndLoadsThem) {
    TempFolder pack;
    pack.write("prismo.json", "{}");
    pack.write("a/b/c.png", "png bytes");
    fs::create_directories(pack.path() / "empty");
    FileSystemDirectory folder(pack.path());
    EXPECT_EQ(listing(folder), (std::set<std::string>{"prismo.json", "a/b/c.png"}));
    EXPECT_EQ(loadText(folder, "a/b/c.png"), "png bytes");
    EXPECT_EQ(folder.makeCanonical("a/b/c.png"), "a/b/c.png");
    EXPECT_EQ(folder.makeCanonical("a/b/missing.png"), "");
    EXPECT_FALSE(folder.exists(""));
    EXPECT_FALSE(folder.exists("a"));
    EXPECT_EQ(folder.getSize("a"), 0u);
    // A smaller destination gets the first bytes.
    std::string head(3, '\0');
    EXPECT_TRUE(folder.load("a/b/c.png", reinterpret_cast<uint8_t*>(head.data()), head.size()));
    EXPECT_EQ(head, "png");
    // A missing folder lists nothing.
    FileSystemDirectory gone(pack.path() / "gone");
    EXPECT_TRUE(listing(gone).empty());
}

TEST(FolderPack, NamesNeverLeaveTheFolder) {
    TempFolder root;
    root.write("secret.txt", "secret");
    root.write("pack/inside.txt", "inside");
    const fs::path pack = root.path() / "pack";
    fs::create_symlink(root.path() / "secret.txt", pack / "link_out.txt");
    fs::create_symlink(pack / "inside.txt", pack / "link_in.txt");
    fs::create_directory_symlink(root.path(), pack / "dir_out");
    fs::create_symlink(pack / "nowhere", pack / "dangling.txt");
    ASSERT_EQ(mkfifo((pack / "fifo").c_str(), 0600), 0);
    FileSystemDirectory folder(pack);
    EXPECT_EQ(listing(folder), (std::set<std::string>{"inside.txt", "link_in.txt"}));
    for (const std::string& name : std::vector<std::string>{
             "../secret.txt", "link_out.txt", "dir_out/secret.txt", "/etc/passwd", root.path().string() + "/secret.txt",
             "C:/secret.txt", "fifo", "dangling.txt", "a/../../secret.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(folder.exists(name));
        EXPECT_EQ(folder.getSize(name), 0u);
        EXPECT_EQ(folder.makeCanonical(name), "");
        uint8_t buffer[16];
        EXPECT_FALSE(folder.load(name, buffer, sizeof(buffer)));
    }
    EXPECT_EQ(loadText(folder, "link_in.txt"), "inside");
    EXPECT_EQ(folder.makeCanonical("link_in.txt"), "inside.txt");
}
