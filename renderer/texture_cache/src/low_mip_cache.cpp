// The low-mip cache file: entries of "LOMC", version, size, DXGI format, mip count, path length, per-level sizes
// and row pitches, the path, then each level at the next multiple of 512 bytes. Every field is checked before it
// is used.
#include <algorithm>
#include <cstring>

#include "renderer/pack_files/pack_names.h"
#include "renderer/texture_cache/image_data.h"

namespace PRISMO {

namespace {

constexpr uint32_t kLowMipMagic = 0x434D4F4C;  // "LOMC"

bool read32(const uint8_t* bytes, size_t size, uint64_t offset, uint32_t& value) {
    if (offset > size || size - offset < 4) return false;
    std::memcpy(&value, bytes + offset, 4);
    return true;
}

uint64_t alignOffset(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// One entry at `position`; on success `position` is where the next one starts.
bool readEntry(const uint8_t* bytes, size_t size, uint64_t& position, LowMipEntry& entry) {
    uint32_t header[7];
    for (int i = 0; i < 7; i++) {
        if (!read32(bytes, size, position + 4 * i, header[i])) return false;
    }
    const uint32_t width = header[2], height = header[3], dxgi = header[4], mips = header[5], pathLength = header[6];
    if (header[0] != kLowMipMagic || header[1] > kLowMipCacheVersion) return false;
    entry.format = toRenderFormat(dxgi);
    if (entry.format == RenderFormat::UNKNOWN) return false;
    if (width == 0 || height == 0 || width > kMaxImageDimension || height > kMaxImageDimension) return false;
    uint32_t maxLevels = 1;
    while ((std::max(width, height) >> maxLevels) != 0) maxLevels++;
    if (mips == 0 || mips > maxLevels) return false;
    const uint64_t arrays = position + 28;
    const uint64_t pathStart = arrays + uint64_t{8} * mips;
    if (pathStart > size || size - pathStart < pathLength) return false;
    entry.path.assign(reinterpret_cast<const char*>(bytes + pathStart), pathLength);
    for (char& c : entry.path) {
        if (c == '\\') c = '/';
    }
    if (!isSafePackName(entry.path)) return false;
    entry.width = width;
    entry.height = height;
    const bool blocks = RenderFormatIsBlockCompressed(entry.format);
    const uint32_t elementBytes = RenderFormatSize(entry.format);
    uint64_t offset = pathStart + pathLength;
    for (uint32_t i = 0; i < mips; i++) {
        ImageLevel level;
        uint32_t levelSize = 0, pitch = 0;
        read32(bytes, size, arrays + 4 * i, levelSize);
        read32(bytes, size, arrays + 4 * (mips + i), pitch);
        level.width = std::max(width >> i, 1u);
        level.height = std::max(height >> i, 1u);
        level.rows = blocks ? (level.height + 3) / 4 : level.height;
        const uint32_t minimumRow = (blocks ? (level.width + 3) / 4 : level.width) * elementBytes;
        // The copies use the pitch as the source row pitch: it must be aligned and hold a row.
        if (pitch == 0 || pitch % kRowPitchAlignment != 0 || pitch % elementBytes != 0 || pitch < minimumRow) {
            return false;
        }
        if (uint64_t{levelSize} < uint64_t{pitch} * level.rows) return false;
        level.rowBytes = pitch;
        level.offset = alignOffset(offset, kMipOffsetAlignment);
        level.size = levelSize;
        if (level.offset > size || size - level.offset < levelSize) return false;
        offset = level.offset + levelSize;
        entry.levels.push_back(level);
    }
    position = offset;
    return true;
}

}  // namespace

bool readLowMipCache(const uint8_t* bytes, size_t size, std::vector<LowMipEntry>& entries) {
    entries.clear();
    uint64_t position = 0;
    while (position < size) {
        LowMipEntry entry;
        if (!readEntry(bytes, size, position, entry)) {
            entries.clear();
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace PRISMO
