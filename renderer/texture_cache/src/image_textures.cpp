// GPU textures of replacement images: one upload buffer laid out as the copies read it (rows 256-byte aligned,
// levels 512-byte aligned) and one recorded copy per level. The caller runs the list and keeps the buffer alive.
#include <algorithm>
#include <cstring>

#include "renderer/texture_cache/image_data.h"
#include "renderer/texture_cache/texture_map.h"

namespace PRISMO {

namespace {

// Rounds up by division, so the alignment need not be a power of two but must not be zero. With
// 256, 300 becomes 512, while 512 and 0 stay as they are.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Takes the buffer from the pool when there is one and from the device otherwise; the mutex
// matters just for the pool. The result replaces whatever uploadBuffer held, which releases the
// old buffer, so a buffer that a pending copy still reads must not be passed in.
void createUploadBuffer(RenderDevice* device, uint64_t size, std::unique_ptr<RenderBuffer>& uploadBuffer,
                        RenderPool* pool, std::mutex* poolMutex) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::UPLOAD;
    if (pool != nullptr) {
        // Declared outside the condition so that a lock, once taken, lasts through createBuffer;
        // with no mutex it stays empty and unlocks nothing.
        std::unique_lock<std::mutex> lock;
        if (poolMutex != nullptr) lock = std::unique_lock(*poolMutex);
        uploadBuffer = pool->createBuffer(desc);
    } else {
        uploadBuffer = device->createBuffer(desc);
    }
}

std::unique_ptr<RenderTexture> createTexture(RenderDevice* device, RenderTextureDimension dimension,
                                             RenderFormat format, uint32_t width, uint32_t height, uint32_t mips) {
    RenderTextureDesc desc;
    desc.dimension = dimension;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = static_cast<uint16_t>(mips);
    desc.format = format;
    return device->createTexture(desc);
}

}  // namespace

// Builds a texture with a single level from 4-byte pixels whose rows start rowPitch bytes apart.
// The copy is only recorded here, and the texture is left in COPY_DEST, so the move to a readable
// layout has to follow elsewhere.
void setRGBA32(Texture* texture, RenderDevice* device, RenderCommandList* commandList, const uint8_t* pixels,
               uint32_t width, uint32_t height, uint32_t rowPitch, std::unique_ptr<RenderBuffer>& uploadBuffer,
               RenderPool* pool, std::mutex* poolMutex) {
    texture->format = static_cast<uint32_t>(RenderFormat::R8G8B8A8_UNORM);
    texture->width = width;
    texture->height = height;
    texture->mipmaps = 1;
    texture->texture =
        createTexture(device, RenderTextureDimension::TEXTURE_2D, RenderFormat::R8G8B8A8_UNORM, width, height, 1);
    // A row 100 pixels wide has 400 bytes and takes 512 in the buffer, so 100 such rows need 51200
    // bytes.
    const uint64_t alignedPitch = alignUp(rowPitch, kRowPitchAlignment);
    const uint64_t uploadSize = height * alignedPitch;
    createUploadBuffer(device, uploadSize, uploadBuffer, pool, poolMutex);
    texture->memorySize = uploadSize;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    // One copy works only when source and buffer rows are equally long, as at 64 pixels (256
    // bytes). Otherwise copying uploadSize bytes would read past the end of the pixels, so rows go
    // one by one and the padding stays unwritten.
    if (rowPitch == alignedPitch) {
        std::memcpy(mapped, pixels, uploadSize);
    } else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(mapped + row * alignedPitch, pixels + size_t(row) * rowPitch, rowPitch);
        }
    }
    uploadBuffer->unmap();
    const RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // The footprint wants its row length in texels, not bytes: a 512-byte row of 4-byte pixels
    // gives 128, even if the image is just 100 wide.
    commandList->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(texture->texture.get()),
        RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1,
                                                   static_cast<uint32_t>(alignedPitch / 4)));
}

// Returns false before the texture or the upload buffer is touched if readDds rejects the data.
// After that it lays out all levels in one buffer, then records one copy for each, using the same
// offsets and pitches both times.
bool setDDS(Texture* texture, RenderDevice* device, RenderCommandList* commandList, const uint8_t* bytes, size_t size,
            std::unique_ptr<RenderBuffer>& uploadBuffer, RenderPool* pool, std::mutex* poolMutex) {
    DdsImage image;
    if (!readDds(bytes, size, image)) return false;
    const auto mips = static_cast<uint32_t>(image.levels.size());
    texture->format = static_cast<uint32_t>(image.format);
    texture->width = image.paddedWidth;
    texture->height = image.paddedHeight;
    texture->mipmaps = mips;
    texture->texture =
        createTexture(device, image.dimension, image.format, image.paddedWidth, image.paddedHeight, mips);
    std::vector<uint64_t> offsets;
    uint64_t total = 0;
    for (const ImageLevel& level : image.levels) {
        // Each level starts at the next aligned offset after the previous one. A first level of 3
        // rows of 100 bytes takes 3 * 256 = 768 bytes, so the second starts at 1024.
        offsets.push_back(alignUp(total, kMipOffsetAlignment));
        total = offsets.back() + alignUp(level.rowBytes, kRowPitchAlignment) * level.rows;
    }
    createUploadBuffer(device, total, uploadBuffer, pool, poolMutex);
    texture->memorySize = total;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    // The row copies below leave the row padding and the gaps between levels untouched; clearing
    // first gives those bytes a defined value.
    std::memset(mapped, 0, total);
    for (uint32_t i = 0; i < mips; i++) {
        const ImageLevel& level = image.levels[i];
        const uint64_t alignedPitch = alignUp(level.rowBytes, kRowPitchAlignment);
        for (uint32_t row = 0; row < level.rows; row++) {
            // Two layouts meet here: level.offset and rowBytes locate the tightly packed row in
            // the file, offsets[i] and alignedPitch its place in the buffer. Widening row keeps
            // the product from wrapping at 32 bits.
            std::memcpy(mapped + offsets[i] + row * alignedPitch, bytes + level.offset + uint64_t{row} * level.rowBytes,
                        level.rowBytes);
        }
    }
    uploadBuffer->unmap();
    const RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    for (uint32_t i = 0; i < mips; i++) {
        const uint64_t alignedPitch = alignUp(image.levels[i].rowBytes, kRowPitchAlignment);
        // Row length in texels: elements per padded row times the texels an element spans. For
        // 8-byte blocks 4 texels wide, a 256-byte row gives 256 / 8 * 4 = 128.
        const uint32_t rowWidth = static_cast<uint32_t>(alignedPitch / image.elementBytes) * image.blockSize;
        // Halving stops at 1, since a side can reach zero before the last level: level 2 of an 8x2
        // image is 2x1.
        commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture->texture.get(), i),
                                       RenderTextureCopyLocation::PlacedFootprint(
                                           uploadBuffer.get(), image.format, std::max(image.paddedWidth >> i, 1u),
                                           std::max(image.paddedHeight >> i, 1u), 1, rowWidth, offsets[i]));
    }
    return true;
}

// Picks the reader by the first four bytes, not by a file name. The caller owns the returned
// texture; null means data that is too short, of another kind or rejected by its reader, and the
// unfinished texture is then freed by its unique_ptr.
Texture* loadTextureFromBytes(RenderDevice* device, RenderCommandList* commandList, const std::vector<uint8_t>& bytes,
                              std::unique_ptr<RenderBuffer>& uploadBuffer, RenderPool* pool, std::mutex* poolMutex) {
    if (bytes.size() < 4) return nullptr;
    uint32_t signature;
    std::memcpy(&signature, bytes.data(), 4);
    auto texture = std::make_unique<Texture>();
    if (signature == 0x20534444) {
        if (!setDDS(texture.get(), device, commandList, bytes.data(), bytes.size(), uploadBuffer, pool, poolMutex)) {
            return nullptr;
        }
        return texture.release();
    }
    // These are the first four signature bytes read as a little-endian number; decodePng checks
    // all eight.
    if (signature == 0x474E5089) {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        if (!decodePng(bytes.data(), bytes.size(), pixels, width, height)) return nullptr;
        setRGBA32(texture.get(), device, commandList, pixels.data(), width, height, width * 4, uploadBuffer, pool,
                  poolMutex);
        return texture.release();
    }
    return nullptr;
}

// Creates a texture for each path the map lacks, with all copies reading from one buffer. It
// returns false on a malformed file, leaving the map unchanged. When there is nothing new it
// returns true with no command recorded and uploadBuffer untouched, so success does not imply a
// buffer.
bool setLowMipCache(RenderDevice* device, RenderCommandList* commandList, const std::vector<uint8_t>& bytes,
                    std::unique_ptr<RenderBuffer>& uploadBuffer,
                    std::unordered_map<std::string, LowMipCacheTexture>& lowMipCache, uint64_t& totalMemorySize) {
    std::vector<LowMipEntry> entries;
    if (!readLowMipCache(bytes.data(), bytes.size(), entries)) return false;
    // A path listed twice in one file takes its later entry.
    std::unordered_map<std::string, size_t> lastEntry;
    for (size_t i = 0; i < entries.size(); i++) lastEntry[entries[i].path] = i;
    std::vector<std::pair<std::string, std::unique_ptr<Texture>>> created;
    std::vector<const LowMipEntry*> createdEntries;
    for (size_t e = 0; e < entries.size(); e++) {
        const LowMipEntry& entry = entries[e];
        // Skipping known paths keeps textures already in the map: the assignment at the end would
        // overwrite their raw pointers without freeing them.
        if (lastEntry[entry.path] != e || lowMipCache.count(entry.path) != 0) continue;
        // The pointers stay valid because entries no longer grows. This list and created are
        // filled in step, so one index serves both.
        createdEntries.push_back(&entry);
        auto texture = std::make_unique<Texture>();
        const auto mips = static_cast<uint32_t>(entry.levels.size());
        texture->format = static_cast<uint32_t>(entry.format);
        texture->width = entry.width;
        texture->height = entry.height;
        texture->mipmaps = mips;
        texture->texture =
            createTexture(device, RenderTextureDimension::TEXTURE_2D, entry.format, entry.width, entry.height, mips);
        for (const ImageLevel& level : entry.levels) texture->memorySize += level.size;
        created.emplace_back(entry.path, std::move(texture));
    }
    if (created.empty()) return true;
    createUploadBuffer(device, bytes.size(), uploadBuffer, nullptr, nullptr);
    // The file goes up unchanged, because readLowMipCache has checked that pitches are aligned and
    // has placed each level at an aligned offset. File offsets therefore serve directly as buffer
    // offsets.
    std::memcpy(uploadBuffer->map(), bytes.data(), bytes.size());
    uploadBuffer->unmap();
    std::vector<RenderTextureBarrier> toCopy;
    for (const auto& [path, texture] : created)
        toCopy.push_back({texture->texture.get(), RenderTextureLayout::COPY_DEST});
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, toCopy.data(), static_cast<uint32_t>(toCopy.size()));
    for (size_t next = 0; next < created.size(); next++) {
        const LowMipEntry& entry = *createdEntries[next];
        const Texture& texture = *created[next].second;
        const uint32_t elementBytes = RenderFormatSize(entry.format);
        const uint32_t blockWidth = RenderFormatIsBlockCompressed(entry.format) ? 4 : 1;
        for (uint32_t i = 0; i < entry.levels.size(); i++) {
            const ImageLevel& level = entry.levels[i];
            // Pitch in texels: 256 bytes of 8-byte blocks are 32 blocks, or 128 texels. readEntry
            // accepts only pitches that are multiples of the element size, so the rounding up
            // changes nothing.
            const uint32_t rowWidth = (level.rowBytes + elementBytes - 1) / elementBytes * blockWidth;
            commandList->copyTextureRegion(
                RenderTextureCopyLocation::Subresource(texture.texture.get(), i),
                RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), entry.format, level.width, level.height,
                                                           1, rowWidth, level.offset));
        }
    }
    // Ownership passes to the map only after all copies are recorded; until then the unique_ptrs
    // hold the textures.
    for (auto& [path, texture] : created) {
        totalMemorySize += texture->memorySize;
        lowMipCache[path] = {texture.release(), false};
    }
    return true;
}

}  // namespace PRISMO
