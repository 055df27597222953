/*
 * Applies BPS patches to byte arrays with patch_rom and checks the result code and the output. The
 * first test builds its patches with PatchBuilder, which writes the header on construction,
 * appends one action per chained call and adds the footer in done(). The second has a Python tool
 * write source, patch and expected target files, and compares patch_rom with them for intact and
 * for damaged patches.
 */
#include "game/mods/patcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace {

using vantic::patcher::patch_rom;
using Bytes = std::vector<std::uint8_t>;

// BPS numbers, written the format's way, to build patches by hand.
void put_number(Bytes& out, std::uint64_t n) {
    // Seven bits per byte, lowest first, with the top bit marking the last byte. 300 gives 0x2C,
    // then 0x81.
    for (;;) {
        std::uint8_t x = n & 0x7F;
        n >>= 7;
        if (n == 0) {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        // Takes off the one that a further byte already implies, so each number has a single
        // encoding: 128 becomes 0x00 0x80, not 0x00 0x81.
        n--;
    }
}

void put_signed(Bytes& out, std::int64_t n) {
    // The sign goes into the lowest bit below the magnitude: 5 becomes 10, and -4 becomes 9.
    put_number(out, (static_cast<std::uint64_t>(n < 0 ? -n : n) << 1) | (n < 0 ? 1 : 0));
}

// The length is stored less one, above two bits for the kind, so a source read of 3 is 2 << 2 = 8.
// A length of 0 cannot be expressed and would wrap.
void put_action(Bytes& out, int kind, std::uint64_t length) { put_number(out, ((length - 1) << 2) | kind); }

// The sizes go into the header as given, without being checked against the actions, so a test can
// state false ones. The third number is the metadata length, zero here.
struct PatchBuilder {
    Bytes bytes{'B', 'P', 'S', '1'};
    PatchBuilder(std::uint64_t source, std::uint64_t target) {
        put_number(bytes, source);
        put_number(bytes, target);
        put_number(bytes, 0);
    }
    PatchBuilder& source_read(std::uint64_t n) { return put_action(bytes, 0, n), *this; }
    PatchBuilder& target_read(std::initializer_list<std::uint8_t> data) {
        put_action(bytes, 1, data.size());
        bytes.insert(bytes.end(), data);
        return *this;
    }
    // The delta counts from where the previous source copy ended. After source_copy(2, 5) the
    // position is 7, so a delta of -4 reads from 3 and gives 13, 14.
    PatchBuilder& source_copy(std::uint64_t n, std::int64_t delta) {
        put_action(bytes, 2, n);
        put_signed(bytes, delta);
        return *this;
    }
    // Has its own position in the output, apart from the source one. With three bytes written,
    // target_copy(4, 2) starts at the last of them and goes on reading bytes it has just written,
    // so that byte repeats four times.
    PatchBuilder& target_copy(std::uint64_t n, std::int64_t delta) {
        put_action(bytes, 3, n);
        put_signed(bytes, delta);
        return *this;
    }
    // Appends bytes as they are, for actions whose stated length does not match the data that
    // follows.
    PatchBuilder& raw(std::initializer_list<std::uint8_t> data) { return bytes.insert(bytes.end(), data), *this; }
    // Footer checksums are not verified, so any 12 bytes do.
    Bytes done() const {
        Bytes out = bytes;
        out.resize(out.size() + 12, 0xEE);
        return out;
    }
};

// Each byte is its offset plus 10, so an expected output shows where it was read from.
const Bytes kRom{10, 11, 12, 13, 14, 15, 16, 17};

struct Case {
    const char* name;
    Bytes rom;
    Bytes patch;
    // In the cases below, 0 means applied, 1 a malformed patch or one that leaves its bounds, and
    // 2 a stated source size that differs from the rom's.
    int result;
    Bytes output;
};

TEST(PatchRom, HandBuiltCases) {
    const Bytes empty_patch{'B', 'P', 'S', '1', 0x80, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Its source size is wrong too, which alone would give 2. The expected 1 shows that the magic
    // is checked before the size.
    Bytes bad_magic = PatchBuilder(kRom.size() + 1, 0).done();
    bad_magic[3] = '2';
    // In "target read into the footer", 0x8D holds 13, a target read of four bytes, but only three
    // come before the footer. In "output above the cap", one byte read plus 256 MiB copied is a
    // single byte too many.
    const Case cases[] = {
        {"empty patch, empty rom", {}, empty_patch, 0, {}},
        {"empty patch, other rom", kRom, empty_patch, 2, {}},
        {"source one byte longer", kRom, PatchBuilder(kRom.size() + 1, 0).done(), 2, {}},
        {"same with a damaged magic", kRom, bad_magic, 1, {}},
        {"magic only", {}, {'B', 'P', 'S', '1'}, 1, {}},
        {"shorter than magic", {}, {'B', 'P'}, 1, {}},
        {"header number runs off the end", {}, {'B', 'P', 'S', '1', 0x80, 0x00}, 1, {}},
        {"metadata reaches the end", {}, {'B', 'P', 'S', '1', 0x80, 0x80, 0x85, 1, 2, 3, 4, 5}, 1, {}},
        {"header fine, no room for the footer", kRom, {'B', 'P', 'S', '1', 0x88, 0x80, 0x80, 0}, 1, {}},
        {"source read", kRom, PatchBuilder(8, 3).source_read(3).done(), 0, {10, 11, 12}},
        {"source read past the rom", kRom, PatchBuilder(8, 9).source_read(9).done(), 1, {}},
        {"target copy repeats the last byte",
         kRom,
         PatchBuilder(8, 7).source_read(3).target_copy(4, 2).done(),
         0,
         {10, 11, 12, 12, 12, 12, 12}},
        {"target copy at the output end", kRom, PatchBuilder(8, 7).source_read(3).target_copy(4, 3).done(), 1, {}},
        {"target copy before the output", kRom, PatchBuilder(8, 7).source_read(3).target_copy(1, -1).done(), 1, {}},
        {"source copy goes back",
         kRom,
         PatchBuilder(8, 4).source_copy(2, 5).source_copy(2, -4).done(),
         0,
         {15, 16, 13, 14}},
        {"source copy below zero", kRom, PatchBuilder(8, 4).source_copy(2, 5).source_copy(2, -8).done(), 1, {}},
        {"source copy past the rom", kRom, PatchBuilder(8, 4).source_copy(4, 5).done(), 1, {}},
        {"target read into the footer", kRom, PatchBuilder(8, 4).raw({0x8D}).raw({1, 2, 3}).done(), 1, {}},
        {"target read", kRom, PatchBuilder(8, 2).target_read({7, 9}).done(), 0, {7, 9}},
        {"action runs off into the footer", kRom, PatchBuilder(8, 1).raw({0x00}).done(), 1, {}},
        // A stated target size only sizes the reservation; a forged huge one must neither allocate nor matter.
        {"forged target size", kRom, PatchBuilder(8, ~std::uint64_t{0} >> 1).source_read(2).done(), 0, {10, 11}},
        // Offsets and lengths near 2^64 must not wrap around the bounds checks.
        {"wrapping source copy", kRom, PatchBuilder(8, 1).source_copy(1, INT64_MAX).done(), 1, {}},
        {"wrapping target copy", kRom, PatchBuilder(8, 2).source_read(1).target_copy(1, INT64_MAX).done(), 1, {}},
        {"wrapping target read",
         kRom,
         PatchBuilder(8, 1).raw({0x7d, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0xbe}).done(),
         1,
         {}},
        // More than 256 MiB of output is refused before anything is allocated for it.
        {"output above the cap",
         kRom,
         PatchBuilder(8, 0).source_read(1).target_copy(std::size_t{256} << 20, 0).done(),
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker byte serves both outcomes: success must replace it, even with an empty
        // output, and failure must keep it.
        Bytes out{0xAA};
        ASSERT_EQ(patch_rom(c.rom, c.patch, out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out, c.output);
        } else {
            EXPECT_EQ(out, Bytes{0xAA}) << "a failed patch leaves the caller's vector alone";
        }
    }
}

Bytes read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty, without an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Seeded pairs encoded by an independent Python encoder (all four actions, zlib CRC footer); damaged copies of
// the patches are answered by the Python applier, which keeps the same bounds.
TEST(PatchRom, AgreesWithPythonEncoderAndApplier) {
    constexpr int count = 60;
    std::string pattern = (std::filesystem::path(testing::TempDir()) / "patcher_oracle_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path dir = pattern;
    std::string command =
        std::string("/usr/bin/python3 ") + QVC_BPS_TOOL + " gen 2718 " + std::to_string(count) + " " + dir.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int damaged_good = 0;
    for (int n = 0; n < count; ++n) {
        SCOPED_TRACE("case " + std::to_string(n));
        auto file = [&](const char* ext) { return dir / (std::to_string(n) + ext); };
        Bytes rom = read_file(file(".src"));
        Bytes out;
        ASSERT_EQ(patch_rom(rom, read_file(file(".bps")), out), 0);
        EXPECT_EQ(out, read_file(file(".tgt")));

        // Holds the expected result as one ASCII digit; the size check also catches a missing file
        // before the digit is used.
        Bytes code = read_file(file(".bad.code"));
        ASSERT_EQ(code.size(), 1u);
        Bytes bad_out{0xAA};
        ASSERT_EQ(patch_rom(rom, read_file(file(".bad.bps")), bad_out), code[0] - '0');
        // Damage may leave a patch that still applies, with a different output, so it is compared
        // with what the Python applier produced and not with the original target.
        if (code[0] == '0') {
            EXPECT_EQ(bad_out, read_file(file(".bad.out")));
            damaged_good++;
        }
    }
    // Without at least one such case, the output comparison above would not have run at all.
    EXPECT_GT(damaged_good, 0) << "some damaged patches should still apply";
    std::filesystem::remove_all(dir);
}

}  // namespace
