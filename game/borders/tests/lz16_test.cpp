// LZ16 streams: hand-made vectors for every rule of the format, and round trips through the test encoder.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "base/platform/files.h"
#include "border_test_support.h"
#include "game/borders/texels.h"

namespace qvcws {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Vector {
    const char* what;
    Bytes stream;
    std::uint64_t outSize;
    bool ok;
    Bytes out;  // what the output holds afterwards, also on failure
};

// A flag word is read from its top bit down: 0 means a literal word, 1 a copy. A copy word holds
// the count N in its top 5 bits and the distance D, in words, in the low 11. So 0x40 0x00 is one
// literal and then a copy, and 0x28 0x01 gives N=5, D=1: one word plus five repeats make 12 bytes.
// N=0 takes the count from the next word, and D=0 with count 0 ends the stream.
TEST(BorderLz16, Vectors) {
    // A zero flag word announces sixteen literals, which fill the 32 bytes of output exactly, so
    // no second flag word is needed.
    Bytes sixteen = {0x00, 0x00};
    Bytes thirtyTwo;
    for (int i = 0; i < 32; i++) thirtyTwo.push_back(std::uint8_t(i * 7));
    sixteen.insert(sixteen.end(), thirtyTwo.begin(), thirtyTwo.end());
    const Vector vectors[] = {
        {"16 literal words", sixteen, 32, true, thirtyTwo},
        {"D=1 N=5 repeats a word",
         {0x40, 0x00, 0xAB, 0xCD, 0x28, 0x01},
         12,
         true,
         {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
        {"D=2 N=3 repeats a pattern of two words",
         {0x20, 0x00, 1, 2, 3, 4, 0x18, 0x02},
         10,
         true,
         {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}},
        {"long count", {0x40, 0x00, 9, 8, 0x00, 0x01, 0x00, 0x03}, 8, true, {9, 8, 9, 8, 9, 8, 9, 8}},
        {"end marker stops early", {0x40, 0x00, 0x11, 0x22, 0x00, 0x00, 0x00, 0x00}, 100, true, {0x11, 0x22}},
        {"end marker at once", {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, 4, true, {}},
        {"count 0 with D != 0 appends nothing",
         {0x40, 0x00, 5, 6, 0x00, 0x01, 0x00, 0x00, 7, 8},
         4,
         true,
         {5, 6, 7, 8}},
        {"the copy stops at outSize", {0x40, 0x00, 1, 2, 0xF8, 0x01}, 5, true, {1, 2, 1, 2, 1}},
        {"odd outSize", {0x00, 0x00, 1, 2, 3, 4}, 3, true, {1, 2, 3}},
        {"outSize 0 reads nothing", {}, 0, true, {}},
        {"D=0 N=1 fails", {0x40, 0x00, 1, 2, 0x08, 0x00}, 8, false, {1, 2}},
        {"reaching before the output fails", {0x40, 0x00, 1, 2, 0x08, 0x02}, 8, false, {1, 2}},
        {"no flag word", {0x00}, 2, false, {}},
        {"a literal cut short", {0x00, 0x00, 1}, 2, false, {}},
        {"a long count cut short", {0x40, 0x00, 1, 2, 0x00, 0x01, 0x00}, 8, false, {1, 2}},
        {"the stream ends before outSize", {0x00, 0x00, 1, 2}, 4, false, {1, 2}},
        {"an outSize above the cap", {0x00, 0x00, 1, 2}, kMaxLz16Output + 1, false, {}},
    };
    for (const Vector& v : vectors) {
        // The stale byte shows that the decoder empties its output even when it fails at once, as
        // with an outSize above the cap.
        Bytes out = {0xEE};
        EXPECT_EQ(lz16Decompress(v.stream.data(), v.stream.size(), v.outSize, out), v.ok) << v.what;
        EXPECT_EQ(out, v.out) << v.what;
    }
}

// Data with literals, short and long runs, repeats near and beyond the 2047-word window.
Bytes sample(std::mt19937& random, std::size_t size) {
    Bytes data;
    while (data.size() < size) {
        switch (random() % 4) {
            case 0:
                for (int i = random() % 40; i > 0; i--) data.push_back(std::uint8_t(random()));
                break;
            case 1:
                data.insert(data.end(), random() % 3000, std::uint8_t(random() % 4));
                break;
            default: {
                // This leaves the switch, not the loop, so another kind of piece is drawn. On
                // empty data the modulo below would divide by zero.
                if (data.size() < 2) break;
                const std::size_t from = random() % data.size(), length = random() % 500;
                // The data grows with each push, so the copy can run on into bytes it has just
                // appended. From two bytes before the end it repeats that pair, which gives the
                // encoder overlapping matches.
                for (std::size_t i = 0; i < length; i++) data.push_back(data[from + i % (data.size() - from)]);
            }
        }
    }
    // The last piece may overshoot the wanted size, so the surplus is cut off.
    data.resize(size);
    return data;
}

TEST(BorderLz16, RoundTripsThroughTheTestEncoder) {
    const auto dir = testing::scratchDir("lz16");
    // All sizes draw from this one fixed-seed generator, so adding or moving a size changes the
    // data of those after it.
    std::mt19937 random(20261216);
    const std::size_t sizes[] = {1, 2, 3, 64, 1001, 4096, 20000, 76800, 140001};
    for (std::size_t size : sizes) {
        const Bytes data = sample(random, size);
        const auto in = dir / ("in" + std::to_string(size)), out = dir / ("out" + std::to_string(size));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the encoder opens it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        ASSERT_TRUE(testing::runPython({std::string(QVC_BORDER_TOOLS) + "/make_border_cartridge.py", "lz16", in, out}));
        Bytes stream;
        ASSERT_EQ(platform::read_regular_file(out, stream).status, platform::FileReadStatus::ok);
        Bytes decoded;
        ASSERT_TRUE(lz16Decompress(stream.data(), stream.size(), size, decoded)) << size;
        EXPECT_EQ(decoded, data) << size;
        if (size >= 4096) {
            EXPECT_LT(stream.size(), size / 2) << "the sample repeats enough to halve it";
        }
        // The stream ends with its marker: asking for more gives exactly the data.
        ASSERT_TRUE(lz16Decompress(stream.data(), stream.size(), size + 64, decoded));
        // The format stores whole 16-bit words, so odd data comes back with one padding byte: 1001
        // bytes give 1002.
        EXPECT_EQ(decoded.size(), size + size % 2);
    }
    // A failed ASSERT returns before this line, so the files of a failing size stay on disk.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qvcws
