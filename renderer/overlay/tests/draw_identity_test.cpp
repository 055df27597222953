// Draw-call identity: attribute names, the change set, the 88-byte key with its hash (xxhsum is the oracle) and
// the JSON forms of the key and the mask, older member names included.
#include "renderer/overlay/draw_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

namespace PRISMO {
namespace {

using nlohmann::json;

// Checks how a draw call is named, compared and stored. Attribute numbers give names and bits of a
// DrawStatus, and drawCallKeyOf gathers a call's modes and tile hashes into a key that is
// compared, hashed and written as JSON. CallFixture feeds the key tests with a DrawCall and the
// DrawData that its tile range points into. The expected hash comes from an outside program run on
// the key's raw bytes, so layout and padding count as much as the fields. The JSON tests then read
// back what was written, and short, overlong, older and mistyped documents.
TEST(DrawAttributeTest, NamesByBit) {
    const struct {
        uint32_t value;
        const char* name;
    } cases[] = {{0, "Zero"},     {1, "UID"},      {2, "Tris"},      {3, "Unknown"},       {5, "Scissor"},
                 {7, "Combine"},  {8, "Texture"},  {9, "OtherMode"}, {11, "GeometryMode"}, {16, "BlendColor"},
                 {18, "Lights"},  {21, "Unknown"}, {25, "Unknown"},  {26, "Extended"},     {27, "Unknown"},
                 {28, "Unknown"}, {200, "Unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(drawAttributeName(DrawAttribute(c.value)), c.name) << c.value;
}

// The steps are given as 16-bit patterns and cast to signed: 0x0400 is 1024 and 0xFC00 is -1024.
// Either sign counts as a unit step, while 0, 512 or 2048 on one axis is enough to refuse the
// call.
TEST(DrawAttributeTest, IdentityRectScaleNeedsUnitStepsOnBothAxes) {
    const struct {
        uint16_t dsdx, dtdy;
        bool identity;
    } cases[] = {{0x0400, 0xFC00, true},  {0xFC00, 0xFC00, true},  {0x0400, 0x0400, true},
                 {0x0400, 0x0200, false}, {0x0000, 0x0400, false}, {0x0800, 0x0400, false}};
    for (const auto& c : cases) {
        DrawCall call;
        call.rectDsdx = int16_t(c.dsdx);
        call.rectDtdy = int16_t(c.dtdy);
        EXPECT_EQ(identityRectScale(call), c.identity) << std::hex << c.dsdx << " " << c.dtdy;
    }
}

TEST(DrawStatusTest, SetsClearsAndReadsBits) {
    DrawStatus status;
    EXPECT_FALSE(status.isChanged());
    status.setChanged(DrawAttribute::Texture);
    EXPECT_TRUE(status.isChanged(DrawAttribute::Texture));
    EXPECT_FALSE(status.isChanged(DrawAttribute::Combine));
    EXPECT_TRUE(status.isChanged());
    status.clearChange(DrawAttribute::Texture);
    EXPECT_FALSE(status.isChanged());
    // Bit numbers wrap at 32.
    status.setChanged(DrawAttribute(33));
    // 33 wraps to bit 1, so the mask is 1 << 1 = 2. An unwrapped shift of a 32-bit value by 33
    // would be undefined.
    EXPECT_EQ(status.changed, 2u);
    status.reset();
    EXPECT_EQ(status.changed, 0u);

    // Bits 0 to 27 are set and bit 28 is clear, so the loop also fails if kDrawAttributeCount
    // grows past 28.
    const DrawStatus all(0x0FFFFFFF);
    for (uint32_t a = 0; a < kDrawAttributeCount; a++) EXPECT_TRUE(all.isChanged(DrawAttribute(a))) << a;
    EXPECT_FALSE(all.isChanged(DrawAttribute(28)));
}

// A call with the given tiles (hash or copy id, and whether the tile samples a framebuffer copy).
struct CallFixture {
    // The call refers to its tiles by index and count into data.callTiles, so a key needs both
    // objects.
    DrawData data;
    DrawCall call;
    CallFixture(std::initializer_list<std::pair<uint64_t, bool>> tiles) {
        call.colorCombiner = 0x2222222211111111ull;
        call.otherModeL = 0x00550048;
        call.otherModeH = 0xEF102CF0;
        call.geometryMode = 0x00220405;
        data.callTiles.resize(3);  // tiles of an earlier call
        // The call's tiles start at index 3, behind three default ones. A key that read from index
        // 0 would miss the hashes given here.
        call.tileIndex = uint32_t(data.callTiles.size());
        for (const auto& [value, copy] : tiles) {
            DrawCallTile tile;
            tile.tmemHashOrID = value;
            tile.usesTileCopy = copy;
            data.callTiles.push_back(tile);
        }
        call.tileCount = uint32_t(tiles.size());
    }
    // The key is computed anew on each call, so a test may change `call` after construction and
    // see the effect.
    DrawCallKey key() const { return drawCallKeyOf(call, data); }
};

// The middle tile samples a framebuffer copy, so its 77 is an id and not a content hash. Its slot
// is written as 0 but still takes its place: 0xC2 stays in slot 2. The combiner's low half goes to
// combineL, its high half to combineH.
TEST(DrawCallKeyTest, FromDrawCallTakesModesAndTileHashes) {
    const DrawCallKey key = CallFixture({{0xA0, false}, {77, true}, {0xC2, false}}).key();
    EXPECT_EQ(key.tmemHashes, (std::array<uint64_t, 8>{0xA0, 0, 0xC2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(key.combineL, 0x11111111u);
    EXPECT_EQ(key.combineH, 0x22222222u);
    EXPECT_EQ(key.otherModeL, 0x00550048u);
    EXPECT_EQ(key.otherModeH, 0xEF102CF0u);
    EXPECT_EQ(key.geometryMode, 0x00220405u);
    // Eight 8-byte hashes and five 4-byte words make 84 bytes, and the padding fills them up to
    // 88. The hash covers it too, so leftover bytes there would give equal calls different hashes.
    EXPECT_EQ(key.padding, 0u);

    const DrawCallKey untextured = CallFixture({}).key();
    EXPECT_EQ(untextured.tmemHashes, (std::array<uint64_t, 8>{}));
    EXPECT_EQ(untextured.combineH, 0x22222222u);
    EXPECT_EQ(untextured.geometryMode, 0x00220405u);

    // Tiles past the eighth are not recorded.
    CallFixture many(
        {{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}, {7, false}, {8, false}, {9, false}});
    // Calls that differ only from the ninth tile on therefore share a key.
    EXPECT_EQ(many.key().tmemHashes, (std::array<uint64_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Fixtures built alike must agree in hash and equality. Flipping the lowest bit, 0x00220405 to
// 0x00220404, must change both.
TEST(DrawCallKeyTest, HashFollowsEveryField) {
    CallFixture a({{0xA0, false}}), b({{0xA0, false}});
    EXPECT_EQ(a.key().hash(), b.key().hash());
    EXPECT_EQ(a.key(), b.key());
    b.call.geometryMode ^= 1;
    EXPECT_NE(a.key().hash(), b.key().hash());
    EXPECT_NE(a.key(), b.key());
}

// Returns the 16 hex digits that xxhsum prints for the key's bytes in memory. If the command
// cannot run or prints nothing, the result is empty and the caller's comparison fails instead of
// passing unnoticed.
std::string xxhsumOf(const DrawCallKey& key) {
    const std::string path = testing::TempDir() + "draw_call_key.bin";
    {
        // The inner scope closes the stream, so the bytes are on file before the command reads
        // them.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(&key), sizeof(key));
    }
    FILE* pipe = popen(("xxhsum -q -H3 " + path + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return "";
    char line[512] = {};
    const bool read = fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    std::remove(path.c_str());
    const std::string text(read ? line : "");
    // Searching from the end finds the separator before the digits even if the path holds the same
    // characters. Taking 16 characters leaves out the line break.
    const size_t equals = text.rfind("= ");
    return equals == std::string::npos ? text : text.substr(equals + 2, 16);
}

TEST(DrawCallKeyTest, HashIsXxh3OfTheDumped88Bytes) {
    std::vector<DrawCallKey> keys = {DrawCallKey{}, CallFixture({{0xA0, false}, {77, true}}).key()};
    // The fixed seed gives the same keys on every run. The loop leaves padding at its default.
    std::mt19937_64 random(52);
    for (int i = 0; i < 4; i++) {
        DrawCallKey key;
        for (uint64_t& hash : key.tmemHashes) hash = random();
        key.combineL = uint32_t(random());
        key.combineH = uint32_t(random());
        key.otherModeL = uint32_t(random());
        key.otherModeH = uint32_t(random());
        key.geometryMode = uint32_t(random());
        keys.push_back(key);
    }
    for (const DrawCallKey& key : keys) {
        char hex[17];
        // Zero-filled to 16 digits, since a hash with leading zeros would otherwise differ from
        // the tool's text.
        snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(key.hash()));
        EXPECT_EQ(xxhsumOf(key), hex) << json(key).dump();
    }
}

// The first hash has all 64 bits set and must come out as an exact unsigned integer; a double
// would round it. Padding is not written, and the key still reads back equal.
TEST(DrawCallKeyJsonTest, WritesSortedMembersAndReadsThemBack) {
    const DrawCallKey key = CallFixture({{0xFFFFFFFFFFFFFFFFull, false}, {77, true}, {5, false}}).key();
    const json written = key;
    EXPECT_EQ(written.dump(),
              "{\"combineH\":572662306,\"combineL\":286331153,\"geometryMode\":2229253,\"otherModeH\":4010814704,"
              "\"otherModeL\":5570632,\"tmemHashes\":[18446744073709551615,0,5,0,0,0,0,0]}");
    EXPECT_EQ(written.get<DrawCallKey>(), key);
}

TEST(DrawCallKeyJsonTest, ReadsShortLongAndOlderForms) {
    const struct {
        const char* document;
        std::array<uint64_t, 8> hashes;
        uint32_t combineL, combineH;
    } cases[] = {
        {R"({"tmemHashes": [5]})", {5, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {R"({"tmemHashes": [1,2,3,4,5,6,7,8,9,10]})", {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
        {R"({"combine": 8589934593})", {}, 1, 2},
        {R"({"combine": 8589934593, "combineL": 7, "combineH": 9})", {}, 1, 2},
        {R"({"textureHashes": [], "tmemHashes": [3]})", {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull}, 0, 0},
        {R"({"combineL": 4294967295, "combineH": 3})", {}, 0xFFFFFFFF, 3},
        {"{}", {}, 0, 0},
    };
    // 8589934593 is 2 * 2^32 + 1, so `combine` splits into combineL 1 and combineH 2 and wins over
    // the separate members. An empty textureHashes likewise wins over tmemHashes and fills all
    // eight slots with ones. Otherwise missing entries are 0 and entries past the eighth are
    // dropped.
    for (const auto& c : cases) {
        const DrawCallKey key = json::parse(c.document).get<DrawCallKey>();
        EXPECT_EQ(key.tmemHashes, c.hashes) << c.document;
        EXPECT_EQ(key.combineL, c.combineL) << c.document;
        EXPECT_EQ(key.combineH, c.combineH) << c.document;
        EXPECT_EQ(key.otherModeL, 0u);
        EXPECT_EQ(key.padding, 0u);
    }
    EXPECT_EQ(json::parse("{}").get<DrawCallKey>(), DrawCallKey{});
}

TEST(DrawCallKeyJsonTest, WrongShapesRaiseTheLibrarysTypeError) {
    const struct {
        const char* document;
        const char* message;
    } cases[] = {
        {"[1, 2]", "cannot use value() with array"},
        {"5", "cannot use value() with number"},
        {R"({"tmemHashes": 3})", "type must be array"},
        {R"({"otherModeL": "x"})", "type must be number"},
    };
    for (const auto& c : cases) {
        try {
            json::parse(c.document).get<DrawCallKey>();
            ADD_FAILURE() << c.document << " was read";
        } catch (const json::type_error& error) {
            // Only a part of the message is compared, because the library puts its own error id in
            // front.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(json::parse("[]").get<DrawCallMask>(), json::type_error);
}

TEST(DrawCallMaskJsonTest, DefaultAllAndRoundTrip) {
    EXPECT_EQ(json(DrawCallMask::defaultAll()).dump(),
              "{\"attributes\":18446744073709551615,\"geometryMode\":4294967295,\"otherModeH\":4294967295,"
              "\"otherModeL\":4294967295}");
    EXPECT_EQ(json::parse("{}").get<DrawCallMask>(), DrawCallMask{});
    // Bit 40 shows that attributes keeps its upper 32 bits through the round trip.
    const DrawCallMask mask{0x30, 0x300000, 0x4, (1ull << 7) | (1ull << 40)};
    EXPECT_EQ(json(mask).get<DrawCallMask>(), mask);
    EXPECT_EQ(json::parse(R"({"attributes": 384})").get<DrawCallMask>().attributes, 384u);
}

}  // namespace
}  // namespace PRISMO
