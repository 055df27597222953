/*
 * Gives the border tests their inputs and the means to check results: a ROM loaded once and
 * shared, small images built byte by byte, raw pictures and PNGs turned into an Image, and a
 * Python runner. The ROM and manifest loaders and the Python runner record a test failure
 * themselves, while the picture readers answer with an empty Image or false and leave the verdict
 * to the test.
 */
#include "border_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/platform/files.h"
#include "base/platform/process.h"

namespace qvcws::testing {

const Rom& syntheticRom() {
    // Filled on the first call, then shared by later ones. ASSERT needs a void function, so a
    // failed load is only recorded here and the caller still gets the Rom.
    static const Rom rom = [] {
        Rom r;
        std::string error;
        EXPECT_TRUE(r.load(QVC_BORDER_CARTRIDGE, error)) << error;
        return r;
    }();
    return rom;
}

Image expectedAsset(const std::string& name) {
    Image image;
    std::vector<std::uint8_t> data;
    const auto path = std::filesystem::path(QVC_BORDER_EXPECTED) / (name + ".rgba");
    if (platform::read_regular_file(path, data).status != platform::FileReadStatus::ok || data.size() < 8) {
        return image;
    }
    const auto le32 = [&](std::size_t at) {
        return std::int32_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
    };
    image.resize(le32(0), le32(4));
    // A 2x1 picture needs 8 + 2 * 4 = 16 bytes; a file of another length gives an empty Image, not
    // a partial one.
    if (image.pixels.size() + 8 != data.size()) return Image{};
    std::copy(data.begin() + 8, data.end(), image.pixels.begin());
    return image;
}

// A failed ASSERT leaves only this helper, so the calling test runs on. The extra text is joined
// on directly, with no newline put in between.
void loadBuiltin(Borders& borders, const std::string& extra) {
    std::string error;
    ASSERT_TRUE(borders.loadManifest(builtinManifest() + extra, error)) << error;
}

// The size must be at least 0x3F: the magic and the code at 0x3B to 0x3E are written unchecked,
// whereas put8 goes through at(), which throws past the end.
CraftedRom::CraftedRom(std::size_t size, const char* code) {
    rom.bytes.assign(size, 0);
    const std::uint8_t magic[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(magic), std::end(magic), rom.bytes.begin());
    for (int i = 0; i < 4 && code[i] != 0; i++) rom.bytes[0x3B + i] = std::uint8_t(code[i]);
}

// High byte first: 0x1234 at 6 stores 0x12 at 6 and 0x34 at 7.
void CraftedRom::put16(std::size_t at, std::uint16_t v) {
    put8(at, std::uint8_t(v >> 8));
    put8(at + 1, std::uint8_t(v));
}

void CraftedRom::put32(std::size_t at, std::uint32_t v) {
    put16(at, std::uint16_t(v >> 16));
    put16(at + 2, std::uint16_t(v));
}

void CraftedRom::put(std::size_t at, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); i++) put8(at + i, data[i]);
}

std::uint32_t pixel(const Image& image, int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    return rgba(p[0], p[1], p[2], p[3]);
}

std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

// PNG's Paeth predictor: the neighbour closest to a + b - c, ties going to a, then b. For 10, 20,
// 12 the estimate is 18, the distances are 8, 2 and 6, and b = 20 wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

}  // namespace

bool readPng(const std::filesystem::path& path, Image& image) {
    std::vector<std::uint8_t> file;
    if (platform::read_regular_file(path, file).status != platform::FileReadStatus::ok || file.size() < 8) {
        return false;
    }
    std::vector<std::uint8_t> idat;
    std::int32_t w = 0, h = 0;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        // A chunk is length, type, data and CRC, so 12 bytes surround the data; this must hold
        // before the data is read.
        if (at + 12 + length > file.size()) return false;
        const auto data = file.begin() + at + 8;
        if (type == "IHDR") {
            if (length != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return false;
            w = std::int32_t(be32(file, at + 8));
            h = std::int32_t(be32(file, at + 12));
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so they are joined before
            // inflating.
            idat.insert(idat.end(), data, data + length);
        }
        at += 12 + length;
    }
    if (w < 1 || h < 1) return false;
    const std::size_t stride = std::size_t(w) * 4;
    std::vector<std::uint8_t> raw((stride + 1) * std::size_t(h));
    uLongf size = raw.size();
    // The inflated size must match exactly: a longer stream fails in uncompress, a shorter one
    // leaves size too small.
    if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) return false;
    image.resize(w, h);
    for (std::int32_t y = 0; y < h; y++) {
        const std::uint8_t filter = raw[y * (stride + 1)];
        const std::uint8_t* in = &raw[y * (stride + 1) + 1];
        std::uint8_t* out = image.at(0, y);
        const std::uint8_t* up = y > 0 ? image.at(0, y - 1) : nullptr;
        for (std::size_t i = 0; i < stride; i++) {
            // Neighbours come from finished output, not from the filtered input, so rows and bytes
            // must be decoded in order. Those outside the picture count as 0.
            const int a = i >= 4 ? out[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
            const int predictor[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            if (filter > 4) return false;
            // The sum wraps modulo 256: 250 plus a predictor of 10 gives 4.
            out[i] = std::uint8_t(in[i] + predictor[filter]);
        }
    }
    return true;
}

bool runPython(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QVC_PYTHON};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto log = std::filesystem::temp_directory_path() / ("qvc_borders_" + platform::unique_name_part() + ".log");
    const platform::ChildResult result = platform::run_child(argv, log);
    const bool ok = result.started && result.exit_code == 0;
    std::string output;
    // The log has to be read before it is removed, as its text goes into the failure message.
    platform::read_regular_file(log, output);
    std::filesystem::remove(log);
    if (!ok) ADD_FAILURE() << "python failed (" << result.exit_code << "): " << result.error << output;
    return ok;
}

// The directory is created here and left in place; removing it is up to the caller.
std::filesystem::path scratchDir(const std::string& name) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("qvc_borders_" + name + "_" + platform::unique_name_part());
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace qvcws::testing
