// Our DDS reader: the DDS header, the DX10 extension, FourCC and channel-mask formats, and the level layout of
// the first slice, every part checked against the file's length.
#include <algorithm>
#include <array>
#include <cstring>

#include "renderer/texture_cache/image_data.h"

namespace PRISMO {

namespace {

// DXGI number per RenderFormat, in RenderFormat order; 0 where DXGI has none.
constexpr std::array<uint16_t, RenderFormatCount> kDxgiOfRenderFormat = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 27, 28, 30, 31, 32, 87,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,
    62, 63, 64, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 94, 95, 96, 97, 98, 99};

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
// The magic takes 4 bytes and the header 124, so pixel data or the DX10 extension starts at 128;
// the extension adds 20 bytes.
constexpr size_t kHeaderEnd = 128;
constexpr size_t kDx10HeaderEnd = 148;
constexpr uint32_t kPixelFourCC = 0x4, kPixelRGB = 0x40, kPixelLuminance = 0x20000, kPixelAlphaPixels = 0x1;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2Volume = 0x200000;
constexpr uint32_t kDx10MiscCube = 0x4;

// Packs the first character into the lowest byte, matching what read32 yields from a file on a
// little-endian machine. The array type admits only four-character literals, and the uint8_t casts
// stop a negative char from spilling into the higher bytes.
constexpr uint32_t fourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Copies rather than casting the pointer, since the bytes need not be aligned. It checks no
// bounds: the caller must already know that offset + 4 lies inside the buffer.
uint32_t read32(const uint8_t* bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

// A code is either four packed characters or a plain small number such as 36 or 111; both are
// compared as the same 32-bit value.
struct FourCCFormat {
    uint32_t code;
    uint32_t dxgi;
};
// DXT2 and DXT4 share the numbers of DXT3 and DXT5, so their premultiplied alpha is not reported
// to the caller.
constexpr FourCCFormat kFourCCFormats[] = {
    {fourCC("DXT1"), 71},
    {fourCC("DXT2"), 74},
    {fourCC("DXT3"), 74},
    {fourCC("DXT4"), 77},
    {fourCC("DXT5"), 77},
    {fourCC("ATI1"), 80},
    {fourCC("BC4U"), 80},
    {fourCC("BC4S"), 81},
    {fourCC("ATI2"), 83},
    {fourCC("BC5U"), 83},
    {fourCC("BC5S"), 84},
    {36, 11},   // R16G16B16A16_UNORM
    {111, 54},  // R16_FLOAT
    {112, 34},  // R16G16_FLOAT
    {113, 10},  // R16G16B16A16_FLOAT
    {114, 41},  // R32_FLOAT
    {115, 16},  // R32G32_FLOAT
    {116, 2},   // R32G32B32A32_FLOAT
};

struct MaskFormat {
    uint32_t bits, r, g, b, a;
    uint32_t dxgi;
};
constexpr MaskFormat kMaskFormats[] = {
    {32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 28},  // R8G8B8A8_UNORM
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 87},  // B8G8R8A8_UNORM
    {32, 0xFFFF, 0xFFFF0000, 0, 0, 35},            // R16G16_UNORM
    {32, 0xFFFFFFFF, 0, 0, 0, 41},                 // R32_FLOAT
    {16, 0xFF, 0, 0, 0xFF00, 49},                  // R8G8_UNORM (luminance and alpha)
    {16, 0xFFFF, 0, 0, 0, 56},                     // R16_UNORM
    {8, 0xFF, 0, 0, 0, 61},                        // R8_UNORM
};

bool fail(std::string* error, const char* reason) {
    if (error != nullptr) *error = reason;
    return false;
}

// Returns 0 when nothing matches, which toRenderFormat turns into UNKNOWN and readDds then
// refuses. The furthest read ends at byte 108, inside the header length readDds has checked.
uint32_t dxgiFromPixelFormat(const uint8_t* bytes) {
    const uint32_t flags = read32(bytes, 80);
    if (flags & kPixelFourCC) {
        const uint32_t code = read32(bytes, 84);
        for (const FourCCFormat& f : kFourCCFormats) {
            if (f.code == code) return f.dxgi;
        }
        return 0;
    }
    if (!(flags & (kPixelRGB | kPixelLuminance))) return 0;
    const uint32_t bits = read32(bytes, 88);
    // The alpha mask field counts only when its flag is set; otherwise whatever it holds is
    // treated as 0.
    const uint32_t a = (flags & kPixelAlphaPixels) ? read32(bytes, 104) : 0;
    for (const MaskFormat& m : kMaskFormats) {
        // Masks must match exactly, except that a file without alpha still matches number 28: 32
        // bits with FF, FF00, FF0000 and no alpha flag gives 28.
        if (m.bits == bits && m.r == read32(bytes, 92) && m.g == read32(bytes, 96) && m.b == read32(bytes, 100) &&
            (m.a == a || (a == 0 && m.dxgi == 28))) {
            return m.dxgi;
        }
    }
    return 0;
}

}  // namespace

RenderFormat toRenderFormat(uint32_t dxgiFormat) {
    // 0 marks a missing number in the table, so it must not reach the search and match such an
    // entry.
    if (dxgiFormat == 0) return RenderFormat::UNKNOWN;
    for (uint32_t i = 0; i < RenderFormatCount; i++) {
        if (kDxgiOfRenderFormat[i] == dxgiFormat) return static_cast<RenderFormat>(i);
    }
    return RenderFormat::UNKNOWN;
}

uint32_t toDxgiFormat(RenderFormat format) {
    const auto index = static_cast<uint32_t>(format);
    return index < RenderFormatCount ? kDxgiOfRenderFormat[index] : 0;
}

// On failure the image may be partly filled, including levels found before the bad one, so it is
// usable only after true.
bool readDds(const uint8_t* bytes, size_t size, DdsImage& image, std::string* error) {
    image = {};
    // The length test comes first because every fixed header read below relies on these 128 bytes.
    if (size < kHeaderEnd || read32(bytes, 0) != kDdsMagic) return fail(error, "not a DDS file");
    if (read32(bytes, 4) != 124 || read32(bytes, 76) != 32) return fail(error, "DDS header of a wrong size");
    const uint32_t height = read32(bytes, 12), width = read32(bytes, 16), depth = read32(bytes, 24);
    // A mip count of 0 means the file holds just the base level.
    const uint32_t mipCount = std::max(read32(bytes, 28), 1u);
    const uint32_t caps2 = read32(bytes, 112);
    uint32_t dxgi = 0;
    size_t dataStart = kHeaderEnd;
    image.dimension = (caps2 & kCaps2Volume) ? RenderTextureDimension::TEXTURE_3D : RenderTextureDimension::TEXTURE_2D;
    if (caps2 & kCaps2Cubemap) return fail(error, "cube maps are not supported");
    if ((read32(bytes, 80) & kPixelFourCC) && read32(bytes, 84) == fourCC("DX10")) {
        if (size < kDx10HeaderEnd) return fail(error, "DX10 header past the end");
        dxgi = read32(bytes, 128);
        const uint32_t resourceDimension = read32(bytes, 132);
        if (resourceDimension < 2 || resourceDimension > 4) return fail(error, "unknown DX10 dimension");
        // DX10 numbers 1D, 2D and 3D as 2, 3 and 4, one above the RenderTextureDimension values;
        // this replaces the guess made from the caps bits.
        image.dimension = static_cast<RenderTextureDimension>(resourceDimension - 1);
        if (read32(bytes, 136) & kDx10MiscCube) return fail(error, "cube maps are not supported");
        dataStart = kDx10HeaderEnd;
    } else {
        dxgi = dxgiFromPixelFormat(bytes);
    }
    if (image.dimension == RenderTextureDimension::TEXTURE_3D && depth > 1) {
        return fail(error, "3D textures deeper than one slice are not supported");
    }
    image.format = toRenderFormat(dxgi);
    if (image.format == RenderFormat::UNKNOWN) return fail(error, "format without a render format");
    const uint32_t effectiveHeight = image.dimension == RenderTextureDimension::TEXTURE_1D ? 1 : height;
    // Must precede the level arithmetic: the limit keeps row sizes within 32 bits and the shifts
    // below small.
    if (width == 0 || effectiveHeight == 0 || width > kMaxImageDimension || effectiveHeight > kMaxImageDimension) {
        return fail(error, "size out of range");
    }
    // Counts halvings until nothing is left: a longest side of 256 gives 9 levels, 16384 gives 15.
    uint32_t maxLevels = 1;
    while ((std::max(width, effectiveHeight) >> maxLevels) != 0) maxLevels++;
    if (mipCount > maxLevels) return fail(error, "more mip levels than the size has");

    image.width = width;
    image.height = effectiveHeight;
    image.blockSize = RenderFormatIsBlockCompressed(image.format) ? 4 : 1;
    image.elementBytes = RenderFormatSize(image.format);
    image.paddedWidth = (width + image.blockSize - 1) / image.blockSize * image.blockSize;
    image.paddedHeight = (effectiveHeight + image.blockSize - 1) / image.blockSize * image.blockSize;
    uint64_t offset = dataStart;
    for (uint32_t i = 0; i < mipCount; i++) {
        ImageLevel level;
        level.width = std::max(width >> i, 1u);
        level.height = std::max(effectiveHeight >> i, 1u);
        // With 8-byte blocks, a 10x6 level has 3 blocks per row, so 24 bytes, and 2 rows, 48 bytes
        // in all. The next level, 5x3, takes 16 bytes and starts 48 bytes later.
        level.rowBytes = (level.width + image.blockSize - 1) / image.blockSize * image.elementBytes;
        level.rows = (level.height + image.blockSize - 1) / image.blockSize;
        level.offset = offset;
        level.size = uint64_t{level.rowBytes} * level.rows;
        offset += level.size;
        // Tested before the level is stored, so each stored level ends inside the file; ending
        // exactly at its last byte is accepted.
        if (offset > size) return fail(error, "mip level past the end of the file");
        image.levels.push_back(level);
    }
    return true;
}

}  // namespace PRISMO
