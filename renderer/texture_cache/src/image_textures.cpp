// GPU textures of replacement images: one upload buffer laid out as the copies read it (rows 256-byte aligned,
// levels 512-byte aligned) and one recorded copy per level. The caller runs the list and keeps the buffer alive.
#include <algorithm>
#include <cstring>

#include "PRISMO/texture_cache/image_data.h"
#include "PRISMO/texture_cache/texture_map.h"

namespace PRISMO {

namespace {

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

void createUploadBuffer(RenderDevice* device, uint64_t size, std::unique_ptr<RenderBuffer>& uploadBuffer,
                        RenderPool* pool, std::mutex* poolMutex) {
    RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = RenderHeapType::UPLOAD;
    if (pool != nullptr) {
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

void setRGBA32(Texture* texture, RenderDevice* device, RenderCommandList* commandList, const uint8_t* pixels,
               uint32_t width, uint32_t height, uint32_t rowPitch, std::unique_ptr<RenderBuffer>& uploadBuffer,
               RenderPool* pool, std::mutex* poolMutex) {
    texture->format = static_cast<uint32_t>(RenderFormat::R8G8B8A8_UNORM);
    texture->width = width;
    texture->height = height;
    texture->mipmaps = 1;
    texture->texture =
        createTexture(device, RenderTextureDimension::TEXTURE_2D, RenderFormat::R8G8B8A8_UNORM, width, height, 1);
    const uint64_t alignedPitch = alignUp(rowPitch, kRowPitchAlignment);
    const uint64_t uploadSize = height * alignedPitch;
    createUploadBuffer(device, uploadSize, uploadBuffer, pool, poolMutex);
    texture->memorySize = uploadSize;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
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
    commandList->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(texture->texture.get()),
        RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), RenderFormat::R8G8B8A8_UNORM, width, height, 1,
                                                   static_cast<uint32_t>(alignedPitch / 4)));
}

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
        offsets.push_back(alignUp(total, kMipOffsetAlignment));
        total = offsets.back() + alignUp(level.rowBytes, kRowPitchAlignment) * level.rows;
    }
    createUploadBuffer(device, total, uploadBuffer, pool, poolMutex);
    texture->memorySize = total;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    std::memset(mapped, 0, total);
    for (uint32_t i = 0; i < mips; i++) {
        const ImageLevel& level = image.levels[i];
        const uint64_t alignedPitch = alignUp(level.rowBytes, kRowPitchAlignment);
        for (uint32_t row = 0; row < level.rows; row++) {
            std::memcpy(mapped + offsets[i] + row * alignedPitch, bytes + level.offset + uint64_t{row} * level.rowBytes,
                        level.rowBytes);
        }
    }
    uploadBuffer->unmap();
    const RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_DEST};
    commandList->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    for (uint32_t i = 0; i < mips; i++) {
        const uint64_t alignedPitch = alignUp(image.levels[i].rowBytes, kRowPitchAlignment);
        const uint32_t rowWidth = static_cast<uint32_t>(alignedPitch / image.elementBytes) * image.blockSize;
        commandList->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture->texture.get(), i),
                                       RenderTextureCopyLocation::PlacedFootprint(
                                           uploadBuffer.get(), image.format, std::max(image.paddedWidth >> i, 1u),
                                           std::max(image.paddedHeight >> i, 1u), 1, rowWidth, offsets[i]));
    }
    return true;
}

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

}  // namespace PRISMO
