// RGBA8 images as PNG files: one IDAT of stored deflate blocks, every row with filter 0.
#include "game/borders/png.h"

#include <array>
#include <cstdio>

namespace qvcws {

namespace {

// The leading byte above 0x7F and the mixed CR LF, 0x1A, LF bytes let a reader notice a transfer
// that stripped the eighth bit or rewrote line endings.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColorTypeRgba = 6;
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
// A stored block keeps its length in 16 bits, so longer input has to be spread over several
// blocks.
constexpr std::size_t kMaxStoredBlock = 65535;
constexpr std::uint32_t kAdlerModulus = 65521;

// Entry n is the CRC remainder of the single byte n, for the bit-reversed polynomial. The table is
// built on the first call and shared afterwards.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; n++) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// The complement on entry and exit means a finished result can be passed back as crc to continue
// over more data; the default 0 starts the register at all ones.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    const auto& table = crcTable();
    crc = ~crc;
    for (std::size_t i = 0; i < size; i++) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reducing both sums at each byte keeps them below 65521, so b fits the upper half of the result.
// The single byte 1 gives a = 2, b = 2 and 0x00020002; empty input gives 1.
std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % kAdlerModulus;
        b = (b + a) % kAdlerModulus;
    }
    return b << 16 | a;
}

void put16le(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}

// Wraps raw in a zlib stream without compressing it. 70000 bytes become a block of 65535 with flag
// 0 and a block of 4465 with flag 1.
std::vector<std::uint8_t> zlibStored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out(std::begin(kZlibHeader), std::end(kZlibHeader));
    std::size_t pos = 0;
    // The test comes after the body so that empty input still gets one final block of length 0,
    // which the stream needs to end.
    do {
        const std::size_t length = std::min(kMaxStoredBlock, raw.size() - pos);
        const bool last = pos + length == raw.size();
        out.push_back(last ? 1 : 0);
        put16le(out, std::uint16_t(length));
        // The format repeats the length as its one's complement: 5 is followed by 0xFFFA.
        put16le(out, std::uint16_t(~length));
        out.insert(out.end(), raw.begin() + pos, raw.begin() + pos + length);
        pos += length;
    } while (pos < raw.size());
    // The checksum covers the uncompressed bytes and is big-endian, unlike the block lengths.
    put32(out, adler32(raw));
    return out;
}

}  // namespace

void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
}

void chunk(std::vector<std::uint8_t>& bytes, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    put32(bytes, std::uint32_t(data.size()));
    // Taken after the length field, because the CRC covers the type and the data but not the
    // length.
    const std::size_t start = bytes.size();
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    put32(bytes, crc32(bytes.data() + start, bytes.size() - start));
}

std::vector<std::uint8_t> encodePng(const Image& image) {
    std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header;
    put32(header, std::uint32_t(image.width));
    put32(header, std::uint32_t(image.height));
    // The three zeros select deflate, the standard filter set and no interlacing.
    header.insert(header.end(), {kBitDepth, kColorTypeRgba, 0, 0, 0});
    chunk(file, "IHDR", header);
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte more than its pixels: a 2 x 2 image needs 2 * (8 + 1) = 18
    // bytes.
    raw.reserve((rowBytes + 1) * std::size_t(image.height));
    for (std::int32_t y = 0; y < image.height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), image.at(0, y), image.at(0, y) + rowBytes);
    }
    chunk(file, "IDAT", zlibStored(raw));
    chunk(file, "IEND", {});
    return file;
}

bool writePng(const std::string& path, const Image& image, std::string& error) {
    if (image.empty()) {
        error = "empty image";
        return false;
    }
    // Encoding finishes before the file is opened, since opening with "wb" truncates whatever was
    // there.
    const std::vector<std::uint8_t> file = encodePng(image);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    const std::size_t written = std::fwrite(file.data(), 1, file.size(), out);
    // Closing flushes buffered bytes and can fail by itself, so its result counts too. It runs
    // before the size test so that the handle is released on both outcomes.
    const bool closed = std::fclose(out) == 0;
    if (written != file.size() || !closed) {
        error = "short write to " + path;
        return false;
    }
    return true;
}

}  // namespace qvcws
