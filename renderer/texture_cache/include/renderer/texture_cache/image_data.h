#pragma once
// Replacement images read before anything is allocated for them: our DDS reader (DDS and DX10 headers, FourCC
// and mask formats, block sizes), PNG through stb_image, and the low-mip cache file. Every size, count and offset
// is checked against the bytes at hand; the GPU side only ever copies ranges these readers proved inside the file.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "renderer/interface/render_interface.h"

namespace PRISMO {

struct Texture;
struct LowMipCacheTexture;

inline constexpr uint32_t kMaxImageDimension = 16384;
inline constexpr uint32_t kRowPitchAlignment = 256;
inline constexpr uint32_t kMipOffsetAlignment = 512;

// The RenderFormat of a DXGI format number; UNKNOWN for numbers no RenderFormat maps to.
RenderFormat toRenderFormat(uint32_t dxgiFormat);
uint32_t toDxgiFormat(RenderFormat format);

struct ImageLevel {
    uint64_t offset = 0;  // from the start of the file
    uint64_t size = 0;    // rowBytes x rows
    uint32_t width = 0, height = 0;
    uint32_t rowBytes = 0, rows = 0;
};

struct DdsImage {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0, height = 0;              // as the file says
    uint32_t paddedWidth = 0, paddedHeight = 0;  // rounded up to whole blocks
    uint32_t blockSize = 1;                      // 4 for block-compressed formats
    uint32_t elementBytes = 0;                   // bytes per texel or block
    std::vector<ImageLevel> levels;
};

// Reads a whole DDS file. Refuses (with the reason in `error`) what cannot be represented or is not all there:
// cube maps, 3D textures deeper than 1, formats without a RenderFormat, sizes over 16384, more mip levels than
// the size has, levels past the end of the file.
bool readDds(const uint8_t* bytes, size_t size, DdsImage& image, std::string* error = nullptr);

// Whether every chunk up to IEND lies inside the bytes. The decoder grows its buffer to a chunk's declared length
// before reading it, so a few kilobytes claiming a 2 GiB chunk would otherwise cost seconds and gigabytes.
bool pngChunksInside(const uint8_t* bytes, size_t size);
// Decodes a PNG (and only a PNG) to 8-bit RGBA after checking its size and chunk layout.
bool decodePng(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);

struct LowMipEntry {
    std::string path;  // "/" between folders
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0, height = 0;
    std::vector<ImageLevel> levels;  // rowBytes is the stored row pitch
};

inline constexpr uint32_t kLowMipCacheVersion = 3;

// Reads every entry of a low-mip cache file; false (and no entries) when any entry is malformed.
bool readLowMipCache(const uint8_t* bytes, size_t size, std::vector<LowMipEntry>& entries);

// Creates the textures of a low-mip cache file, records their copies from one upload buffer holding the whole file,
// enters them in `lowMipCache` (a path already there from a pack read earlier keeps its texture) and adds their
// upload sizes to `totalMemorySize`. False, with nothing created or recorded, when any entry is malformed.
bool setLowMipCache(RenderDevice* device, RenderCommandList* commandList, const std::vector<uint8_t>& bytes,
                    std::unique_ptr<RenderBuffer>& uploadBuffer,
                    std::unordered_map<std::string, LowMipCacheTexture>& lowMipCache, uint64_t& totalMemorySize);

// Creates the GPU texture of a DDS or PNG file and records its copies into `commandList` (open, copy stage),
// with `uploadBuffer` holding the data until the list has run. Null when the file is not a readable image.
Texture* loadTextureFromBytes(RenderDevice* device, RenderCommandList* commandList, const std::vector<uint8_t>& bytes,
                              std::unique_ptr<RenderBuffer>& uploadBuffer, RenderPool* pool = nullptr,
                              std::mutex* poolMutex = nullptr);
void setRGBA32(Texture* texture, RenderDevice* device, RenderCommandList* commandList, const uint8_t* pixels,
               uint32_t width, uint32_t height, uint32_t rowPitch, std::unique_ptr<RenderBuffer>& uploadBuffer,
               RenderPool* pool = nullptr, std::mutex* poolMutex = nullptr);
bool setDDS(Texture* texture, RenderDevice* device, RenderCommandList* commandList, const uint8_t* bytes, size_t size,
            std::unique_ptr<RenderBuffer>& uploadBuffer, RenderPool* pool = nullptr, std::mutex* poolMutex = nullptr);

}  // namespace PRISMO
