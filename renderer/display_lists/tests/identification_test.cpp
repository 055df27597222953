// Microcode identification: digests of the bytes as they lie in the window, the longest match, the failure
// messages and the diagnostic read of the data segment.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "test_support.h"
#include "xxh3_prefixes.h"

namespace PRISMO::test {
namespace {

// Checks how a microcode is recognised from its text and data segments in RDRAM. Tests lay out a
// synthetic cartridge image, build a database from digests of that image, and load it through the
// interpreter, then look at the chosen family and the exact text printed. Where a database needs
// digests, a first harness supplies the memory to hash, and a second one is built on the database
// and receives a copy of the same bytes.
constexpr uint32_t kText = 0x1000, kData = 0x3000;

// Hashes the stored bytes directly, without the byte and word accessors, so the digest covers the
// memory layout itself. The range is not checked here: address + size must stay inside the window.
uint64_t hashOf(Rdram& r, uint32_t address, uint32_t size) { return XXH3_64bits(&r.bytes[address], size); }

// The test cartridge's microcode as the runtime leaves it in RDRAM.
void writeCartridgeMicrocode(Rdram& r) {
    // A repeating pattern gives the text segment known content, so its digests can be reproduced
    // at any prefix length up to 0x1000.
    for (uint32_t i = 0; i < 0x1000; i++) r.byte(kText + i, uint8_t(i * 7 + 3));
    const char name[] = "RSP Gfx ucode F3DEX 2.0 test cartridge";
    // Copies the 38 characters without the terminator. They start at 0x100, just past the 0x100
    // bytes that the data entries below hash, so removing the name later leaves those digests as
    // they were.
    for (uint32_t i = 0; i < sizeof(name) - 1; i++) r.byte(kData + 0x100 + i, uint8_t(name[i]));
    // The diagnostic tests expect their sizes from these fields: 0xFFF + 1 is reported as text
    // size 0x1000, and the 0x800 below as the data size.
    r.word(kData + 0x410, 0xFFF);
    r.half(kData + 0x380, 0x800);
}

MicrocodeDescriptor descriptor(const char* name, uint32_t family) { return {name, family, {0, 0, 0, 0}, 0, {}}; }

TEST(Identification, ShippedDigestsAgreeWithXxhsum) {
    // The shipped entry was computed at build time by xxhsum -H3 over the host-order image; the library's own
    // streaming hash of the window must find it.
    Harness h(defaultMicrocodeDatabase());
    writeCartridgeMicrocode(h.rdram);
    EXPECT_EQ(hashOf(h.rdram, kText, 0x1000), defaultMicrocodeDatabase().textSegments.at(0).hash);
    // An empty capture proves that the digests alone found the entry, since the fallback that
    // reads the name prints what it detects.
    testing::internal::CaptureStderr();
    h.interpreter.loadUCodeGBI(kText, kData, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(h.interpreter.current(), nullptr);
    EXPECT_EQ(h.interpreter.current()->family, uint32_t(GBIFamily::F3DEX2));
}

// The one-pass prefix digests against the library's one-shot hash: every length from 0 across the short-input
// paths, the first long lengths and several 1 KiB blocks (whose ends scramble the state), closed in a shuffled
// order; then seeded sparse lists with repeated lengths, as a database lists them.
TEST(Identification, PrefixDigestsAreTheLibrarysXxh3) {
    // A fixed seed gives the same 4700 bytes on each run, so a failing length can be reproduced.
    std::mt19937 random(54);
    std::vector<uint8_t> bytes(4700);
    for (uint8_t& b : bytes) b = uint8_t(random());
    // One prepare call takes the whole list, then digests are asked for by index into that list.
    // The shuffled order shows that closing one prefix does not disturb the state another still
    // needs.
    auto check = [&](const std::vector<uint32_t>& lengths) {
        Xxh3Prefixes prefixes;
        prefixes.prepare(bytes.data(), lengths);
        std::vector<size_t> order(lengths.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t i : order)
            ASSERT_EQ(prefixes.digest(i), XXH3_64bits(bytes.data(), lengths[i])) << "length " << lengths[i];
    };
    // One entry more than there are bytes, so both the empty prefix and the full 4700 bytes are
    // included. That spans four whole 1 KiB blocks and a partial fifth.
    std::vector<uint32_t> every(bytes.size() + 1);
    for (uint32_t length = 0; length < every.size(); length++) every[length] = length;
    check(every);
    for (int list = 0; list < 20; list++) {
        SCOPED_TRACE(list);
        std::vector<uint32_t> sparse;
        // Steps range from 0 to 699. A step of 0 repeats a length, and the list stays in ascending
        // order.
        for (uint32_t length = random() % 300; length <= bytes.size(); length += random() % 700)
            sparse.push_back(length);
        check(sparse);
    }
}

TEST(Identification, LongestMatchWinsAndEqualAddressesHashOnce) {
    Harness base;
    writeCartridgeMicrocode(base.rdram);
    MicrocodeDatabase db;
    db.descriptors = {descriptor("short", GBIFamily::F3D), descriptor("long", GBIFamily::F3DEX)};
    // Listed longest first: the manager sorts by length.
    db.textSegments = {{0x800, hashOf(base.rdram, kText, 0x800), {1}}, {0x400, hashOf(base.rdram, kText, 0x400), {0}}};
    // The data entry lists both descriptors, so it cannot decide between them and the text length
    // alone must.
    db.dataSegments = {{0x100, hashOf(base.rdram, kData, 0x100), {0, 1}}};
    Harness h(db);
    h.rdram.bytes = base.rdram.bytes;
    h.interpreter.loadUCodeGBI(kText, kData, true);
    ASSERT_NE(h.interpreter.current(), nullptr);
    EXPECT_EQ(h.interpreter.current()->family, uint32_t(GBIFamily::F3DEX));
    // Low three bits and bits above 23 do not count.
    h.interpreter.loadUCodeGBI(kText | 0x5000007, kData | 0x3, true);
    // 0x5001007 reduces to 0x1000 and 0x3003 to 0x3000, the pair just identified. The count
    // staying at 1 shows that the second load reused the stored result.
    EXPECT_EQ(h.interpreter.manager().identificationCount(), 1u);
}

// The flags choose which digests in the database are real and whether both segments point at one
// descriptor. Expected is compared with the whole of stderr.
struct FailureRow {
    const char* name;
    bool textKnown, dataKnown, sharedDescriptor;
    bool writeName;
    const char* expected;
};

class IdentificationFailures : public ::testing::TestWithParam<FailureRow> {};

TEST_P(IdentificationFailures, MessagesAndNull) {
    const FailureRow& row = GetParam();
    Harness base;
    writeCartridgeMicrocode(base.rdram);
    // Clears 64 bytes, more than the 38 the name occupies. This leaves the diagnostic nothing to
    // detect without changing a hashed segment.
    if (!row.writeName)
        for (uint32_t i = 0; i < 0x40; i++) base.rdram.byte(kData + 0x100 + i, 0);
    MicrocodeDatabase db;
    db.descriptors = {descriptor("a", GBIFamily::F3D), descriptor("b", GBIFamily::F3DEX)};
    // A digest of 1 stands for an unknown segment: it does not equal the true one, so the entry
    // fails to match.
    db.textSegments = {{0x400, row.textKnown ? hashOf(base.rdram, kText, 0x400) : 1, {0}}};
    // The text entry points at descriptor 0. Pointing data at 1 makes both segments match with no
    // descriptor in common, which is a different failure from an unknown segment.
    db.dataSegments = {
        {0x100, row.dataKnown ? hashOf(base.rdram, kData, 0x100) : 1, {uint32_t(row.sharedDescriptor ? 0 : 1)}}};
    Harness h(db);
    h.rdram.bytes = base.rdram.bytes;
    testing::internal::CaptureStderr();
    h.interpreter.loadUCodeGBI(kText, kData, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.expected);
    EXPECT_EQ(h.interpreter.current(), nullptr);
}

constexpr const char* kNotFound =
    "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n";
// Extends the plain message with the name and the sizes, which appear only when a name is found in
// the data segment.
constexpr const char* kDiagnostic =
    "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n"
    "Detected name in data: RSP Gfx ucode F3DEX 2.0 test cartridge\n"
    "Detected text size is 0x1000\n"
    "Estimated data size is 0x800\n";
constexpr const char* kNotShared =
    "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured "
    "incorrectly?\n";

INSTANTIATE_TEST_SUITE_P(Rows, IdentificationFailures,
                         ::testing::Values(FailureRow{"data unknown", true, false, true, true, kDiagnostic},
                                           FailureRow{"text unknown", false, true, true, true, kDiagnostic},
                                           FailureRow{"no name in data", true, false, true, false, kNotFound},
                                           FailureRow{"different builds", true, true, false, true, kNotShared}));

TEST(Identification, VersionTextEntryIdentifiesAfterDigestsFail) {
    Harness base;
    writeCartridgeMicrocode(base.rdram);
    MicrocodeDatabase db;
    db.descriptors = {descriptor("F3DEX2 by name", GBIFamily::F3DEX2)};
    // Both fragments occur in \"F3DEX 2.0\". The database has no segment entries, so the name is
    // the only route to a match, and the detected name is printed without the not-found message.
    db.descriptors[0].versionText = {"F3DEX", "2."};
    Harness h(db);
    h.rdram.bytes = base.rdram.bytes;
    testing::internal::CaptureStderr();
    h.interpreter.loadUCodeGBI(kText, kData, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Detected name in data: RSP Gfx ucode F3DEX 2.0 test cartridge\n");
    ASSERT_NE(h.interpreter.current(), nullptr);
    EXPECT_EQ(h.interpreter.current()->family, uint32_t(GBIFamily::F3DEX2));
}

TEST(Identification, PlaceholderPrintsTheRunningDigest) {
    Harness base;
    writeCartridgeMicrocode(base.rdram);
    MicrocodeDatabase db;
    db.descriptors = {descriptor("new", GBIFamily::F3DEX)};
    // The placeholder asks for the digest to be printed so that it can be copied into the
    // database. The line gives the entry's own size, 0x200.
    db.textSegments = {{0x200, kPlaceholderHash, {0}}};
    db.dataSegments = {{0x100, kPlaceholderHash, {0}}};
    Harness h(db);
    h.rdram.bytes = base.rdram.bytes;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    h.interpreter.loadUCodeGBI(kText, kData, true);
    // Ends the capture and drops the text, since this test is about stdout.
    testing::internal::GetCapturedStderr();
    char expected[128];
    std::snprintf(expected, sizeof(expected), "HASH: 0x%016llXULL SIZE: 0x200\n",
                  static_cast<unsigned long long>(hashOf(h.rdram, kText, 0x200)));
    // Compares only the start of the output, because the data entry is a placeholder too and more
    // may follow. Shorter output makes substr return less, which fails the comparison normally.
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, std::string(expected).size()), expected);
}

TEST(Identification, SegmentsPastTheWindowDoNotMatch) {
    Harness h(defaultMicrocodeDatabase());
    testing::internal::CaptureStderr();
    // Leaves 0x800 bytes for a text entry that covers 0x1000, so the entry must be passed over
    // without reading beyond the window.
    h.interpreter.loadUCodeGBI(kRdramSize - 0x800, kRdramSize - 0x100, true);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.interpreter.current(), nullptr);
}

}  // namespace
}  // namespace PRISMO::test
