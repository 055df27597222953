// The PNG writer against PIL (the picture) and zlib (CRC-32 of every chunk, Adler-32 of the image data).
#include "game/borders/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/platform/files.h"
#include "border_test_support.h"

namespace qvcws {
namespace {

// PNG and zlib store numbers with the highest byte first. There is no range check: the caller must
// leave four readable bytes from at.
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

// Each channel follows its own formula, so swapped channels, swapped axes or a shifted row would
// show. In the large image alpha runs down to 0 where x + y is 255, which checks that the colour
// of fully transparent pixels survives.
Image pattern(int w, int h) {
    Image image;
    image.resize(w, h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            std::uint8_t* p = image.at(x, y);
            p[0] = std::uint8_t(x * 7);
            p[1] = std::uint8_t(y * 13);
            p[2] = std::uint8_t(x ^ y);
            p[3] = std::uint8_t(255 - (x + y) % 256);
        }
    }
    return image;
}

TEST(BorderPng, PilReadsWhatWeWriteAndZlibAgreesOnTheChecksums) {
    const auto dir = testing::scratchDir("png");
    // 200 x 100 needs two stored blocks (80100 bytes of rows); 3 x 2 only one.
    for (const auto& [w, h] : {std::pair{3, 2}, std::pair{200, 100}}) {
        const Image image = pattern(w, h);
        const auto png = dir / "image.png", raw = dir / "image.raw";
        std::string error;
        ASSERT_TRUE(writePng(png, image, error)) << error;
        // The script gets the two paths and the size as arguments 1 to 4, checks mode and size,
        // and dumps the pixels as plain RGBA rows that can be compared with image.pixels.
        ASSERT_TRUE(testing::runPython(
            {"-c",
             "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
             "assert im.mode == 'RGBA' and im.size == (int(sys.argv[3]), int(sys.argv[4])), (im.mode, im.size)\n"
             "open(sys.argv[2], 'wb').write(im.tobytes())",
             png.string(), raw.string(), std::to_string(w), std::to_string(h)}));
        std::vector<std::uint8_t> decoded;
        ASSERT_EQ(platform::read_regular_file(raw, decoded).status, platform::FileReadStatus::ok);
        EXPECT_TRUE(decoded == image.pixels);

        const std::vector<std::uint8_t> file = encodePng(image);
        std::vector<std::uint8_t> written;
        ASSERT_EQ(platform::read_regular_file(png, written).status, platform::FileReadStatus::ok);
        EXPECT_EQ(written, file);
        std::vector<std::string> types;
        std::vector<std::uint8_t> zlibStream;
        // The walk starts behind the 8-byte signature. A chunk is length, type, data and CRC, so
        // the next one begins 12 + length bytes on.
        for (std::size_t at = 8; at < file.size();) {
            const std::uint32_t length = be32(file, at);
            types.emplace_back(file.begin() + at + 4, file.begin() + at + 8);
            // The CRC covers the type and the data but not the length field, hence the start at at
            // + 4 and the 4 extra bytes.
            EXPECT_EQ(be32(file, at + 8 + length), crc32(0, &file[at + 4], length + 4)) << types.back();
            // assign would keep just the last of several IDAT chunks; the list of types checked
            // below makes sure there is one.
            if (types.back() == "IDAT") zlibStream.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
            at += 12 + length;
        }
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        // Each row is one filter byte followed by its pixels: 3 x 2 gives 2 * 13 = 26 bytes.
        std::vector<std::uint8_t> rows((std::size_t(w) * 4 + 1) * h);
        uLongf size = rows.size();
        ASSERT_EQ(uncompress(rows.data(), &size, zlibStream.data(), zlibStream.size()), Z_OK);
        // The zlib stream ends with the Adler-32 of the uncompressed rows, whose running value
        // starts at 1.
        EXPECT_EQ(be32(zlibStream, zlibStream.size() - 4), adler32(1, rows.data(), rows.size()));
        EXPECT_EQ(rows[0], 0) << "filter byte";
    }
    std::filesystem::remove_all(dir);
}

TEST(BorderPng, Failures) {
    std::string error;
    EXPECT_FALSE(writePng("/tmp/never.png", Image{}, error));
    EXPECT_EQ(error, "empty image");
    const Image image = pattern(4, 4);
    EXPECT_FALSE(writePng("/nonexistent/folder/x.png", image, error));
    EXPECT_EQ(error, "cannot write /nonexistent/folder/x.png");
    // On Linux this device can be opened, but writes to it fail for lack of space, which reaches
    // the error after a successful open.
    EXPECT_FALSE(writePng("/dev/full", image, error));
    EXPECT_EQ(error, "short write to /dev/full");
}

}  // namespace
}  // namespace qvcws
