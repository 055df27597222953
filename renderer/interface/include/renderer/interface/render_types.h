/*
 * Gives callers and render devices a shared vocabulary for resources, views, samplers, barriers
 * and copies. Most records start with zero, null or UNKNOWN values, so a caller sets what matters
 * and leaves the optional switches off. Buffers are mostly passed around as a pointer with an
 * offset, which lets several views share one buffer. Two records overlay alternatives in a union,
 * and the reader must know which one was written. The functions declared at the end turn a format
 * and its dimensions into sizes in bytes.
 */
#pragma once
// Plain records, formats and enumerations that the render interface takes. Pointers inside records are borrowed
// for the duration of the call that reads them unless the created object is said to keep them.
#include <cfloat>
#include <cstdint>

namespace PRISMO {

// Only pointers to these two classes are stored, so their definitions are not needed to fill in a
// record.
class RenderBuffer;
class RenderTexture;

// TYPELESS entries fix the channel widths but not how the bits are read; the other suffixes settle
// that. The numbers are written out, so inserting an entry in the middle means renumbering all
// that follow.
enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS = 1,
    R32G32B32A32_FLOAT = 2,
    R32G32B32A32_UINT = 3,
    R32G32B32A32_SINT = 4,
    R32G32B32_TYPELESS = 5,
    R32G32B32_FLOAT = 6,
    R32G32B32_UINT = 7,
    R32G32B32_SINT = 8,
    R16G16B16A16_TYPELESS = 9,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_UINT = 12,
    R16G16B16A16_SNORM = 13,
    R16G16B16A16_SINT = 14,
    R32G32_TYPELESS = 15,
    R32G32_FLOAT = 16,
    R32G32_UINT = 17,
    R32G32_SINT = 18,
    R8G8B8A8_TYPELESS = 19,
    R8G8B8A8_UNORM = 20,
    R8G8B8A8_UINT = 21,
    R8G8B8A8_SNORM = 22,
    R8G8B8A8_SINT = 23,
    B8G8R8A8_UNORM = 24,
    R16G16_TYPELESS = 25,
    R16G16_FLOAT = 26,
    R16G16_UNORM = 27,
    R16G16_UINT = 28,
    R16G16_SNORM = 29,
    R16G16_SINT = 30,
    R32_TYPELESS = 31,
    // Depth formats sit among the colour formats of the same width, so they cannot be recognised
    // by a numeric range.
    D32_FLOAT = 32,
    R32_FLOAT = 33,
    R32_UINT = 34,
    R32_SINT = 35,
    R8G8_TYPELESS = 36,
    R8G8_UNORM = 37,
    R8G8_UINT = 38,
    R8G8_SNORM = 39,
    R8G8_SINT = 40,
    R16_TYPELESS = 41,
    R16_FLOAT = 42,
    D16_UNORM = 43,
    R16_UNORM = 44,
    R16_UINT = 45,
    R16_SNORM = 46,
    R16_SINT = 47,
    R8_TYPELESS = 48,
    R8_UNORM = 49,
    R8_UINT = 50,
    R8_SNORM = 51,
    R8_SINT = 52,
    // The block-compressed formats fill 53 to 73 without a gap. BC1 and BC4 store a 4x4 block in 8
    // bytes, the others in 16.
    BC1_TYPELESS = 53,
    BC1_UNORM = 54,
    BC1_UNORM_SRGB = 55,
    BC2_TYPELESS = 56,
    BC2_UNORM = 57,
    BC2_UNORM_SRGB = 58,
    BC3_TYPELESS = 59,
    BC3_UNORM = 60,
    BC3_UNORM_SRGB = 61,
    BC4_TYPELESS = 62,
    BC4_UNORM = 63,
    BC4_SNORM = 64,
    BC5_TYPELESS = 65,
    BC5_UNORM = 66,
    BC5_SNORM = 67,
    BC6H_TYPELESS = 68,
    BC6H_UF16 = 69,
    BC6H_SF16 = 70,
    BC7_TYPELESS = 71,
    BC7_UNORM = 72,
    BC7_UNORM_SRGB = 73,
};
// One more than the last value, 73, so an array of this length can be indexed by every format. It
// must grow with the enum.
constexpr uint32_t RenderFormatCount = 74;

enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, DXIL = 1, SPIRV = 2 };
enum class RenderCommandListType : uint32_t { UNKNOWN = 0, DIRECT = 1, COMPUTE = 2, COPY = 3 };
enum class RenderTextureDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3 };
enum class RenderTextureViewDimension : uint32_t { UNKNOWN = 0, TEXTURE_1D = 1, TEXTURE_2D = 2, TEXTURE_3D = 3 };
// Zero is a real choice here, not UNKNOWN, so a cleared record asks for optimal tiling.
enum class RenderTextureTiling : uint32_t { OPTIMAL = 0, ROW_MAJOR = 1 };
// UPLOAD memory is written by the CPU for the GPU to read, READBACK memory is the reverse, and
// DEFAULT memory is meant for the GPU's own use.
enum class RenderHeapType : uint32_t { UNKNOWN = 0, DEFAULT = 1, UPLOAD = 2, READBACK = 3 };
enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL = 1,
    SHADER_READ = 2,
    COLOR_WRITE = 3,
    DEPTH_WRITE = 4,
    DEPTH_READ = 5,
    COPY_SOURCE = 6,
    COPY_DEST = 7,
    RESOLVE_SOURCE = 8,
    RESOLVE_DEST = 9,
    PRESENT = 10,
};
enum class RenderFilter : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };
enum class RenderMipmapMode : uint32_t { UNKNOWN = 0, NEAREST = 1, LINEAR = 2 };
enum class RenderTextureAddressMode : uint32_t {
    UNKNOWN = 0,
    WRAP = 1,
    MIRROR = 2,
    CLAMP = 3,
    BORDER = 4,
    MIRROR_ONCE = 5
};
enum class RenderBorderColor : uint32_t { UNKNOWN = 0, TRANSPARENT_BLACK = 1, OPAQUE_BLACK = 2, OPAQUE_WHITE = 3 };
enum class RenderComparisonFunction : uint32_t {
    UNKNOWN = 0,
    NEVER = 1,
    LESS = 2,
    EQUAL = 3,
    LESS_EQUAL = 4,
    GREATER = 5,
    NOT_EQUAL = 6,
    GREATER_EQUAL = 7,
    ALWAYS = 8,
};
enum class RenderShaderVisibility : uint32_t { UNKNOWN = 0, ALL = 1, VERTEX = 2, GEOMETRY = 3, PIXEL = 4 };
// IDENTITY leaves a channel in its place, whereas R, G, B and A name a source channel: R in the g
// slot copies red into green.
enum class RenderSwizzle : uint8_t { IDENTITY = 0, ZERO = 1, ONE = 2, R = 3, G = 4, B = 5, A = 6 };
enum class RenderTextureCopyType : uint32_t { UNKNOWN = 0, SUBRESOURCE = 1, PLACED_FOOTPRINT = 2 };
enum class RenderInputSlotClassification : uint32_t { UNKNOWN = 0, PER_VERTEX_DATA = 1, PER_INSTANCE_DATA = 2 };

using RenderBufferFlags = uint32_t;
namespace RenderBufferFlag {
// Single bits to be combined with OR: a buffer for both vertices and indices has flags 0x3.
enum : uint32_t {
    NONE = 0x0,
    VERTEX = 0x1,
    INDEX = 0x2,
    STORAGE = 0x4,
    CONSTANT = 0x8,
    FORMATTED = 0x10,
    ACCELERATION_STRUCTURE = 0x20,
    ACCELERATION_STRUCTURE_INPUT = 0x40,
    ACCELERATION_STRUCTURE_SCRATCH = 0x80,
    SHADER_BINDING_TABLE = 0x100,
    UNORDERED_ACCESS = 0x200,
};
}

using RenderTextureFlags = uint32_t;
namespace RenderTextureFlag {
enum : uint32_t { NONE = 0x0, RENDER_TARGET = 0x1, DEPTH_TARGET = 0x2, STORAGE = 0x4, UNORDERED_ACCESS = 0x8 };
}

using RenderBarrierStages = uint32_t;
namespace RenderBarrierStage {
// GRAPHICS_AND_COMPUTE is 0x1 | 0x2 and leaves out COPY, which has to be added when transfers take
// part.
enum : uint32_t { NONE = 0x0, GRAPHICS = 0x1, COMPUTE = 0x2, COPY = 0x4, GRAPHICS_AND_COMPUTE = 0x3 };
}

using RenderBufferAccessBits = uint32_t;
namespace RenderBufferAccess {
// A read-modify-write access is READ | WRITE, that is 0x3.
enum : uint32_t { NONE = 0x0, READ = 0x1, WRITE = 0x2 };
}

// Bit n set: a texture may have 2^n samples (the bit's value equals the sample count).
using RenderSampleCounts = uint32_t;

struct RenderColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

struct RenderRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Front and back bound the third axis, so a box for a flat texture still needs them one apart to
// contain anything.
struct RenderBox {
    int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

// The default has no area but already spans the full depth range from 0 to 1.
struct RenderViewport {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f, minDepth = 0.0f, maxDepth = 1.0f;
};

struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderMultisamplingLocation {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    // Room for sixteen samples, one location each, so sampleCount must stay within 16 when the
    // locations are used.
    RenderMultisamplingLocation sampleLocations[16] = {};
    bool sampleLocationsEnabled = false;
};

struct RenderBufferReference {
    const RenderBuffer* ref = nullptr;
    uint64_t offset = 0;

    RenderBufferReference() = default;
    // Not explicit on purpose of use: a plain buffer pointer converts to a reference at offset 0
    // wherever one is expected. The reference does not own the buffer, which has to outlive it.
    RenderBufferReference(const RenderBuffer* ref, uint64_t offset = 0) : ref(ref), offset(offset) {}
};

struct RenderBufferStructuredView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

struct RenderIndexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::UNKNOWN;
};

struct RenderVertexBufferView {
    RenderBufferReference buffer;
    uint32_t size = 0;
};

struct RenderInputSlot {
    uint32_t index = 0;
    uint32_t stride = 0;
    RenderInputSlotClassification classification = RenderInputSlotClassification::PER_VERTEX_DATA;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    // Colour and depth-stencil share storage: depth overlays color.r and stencil overlays color.g.
    // Writing one destroys the other, so set only the kind that suits the format.
    union {
        RenderColor color;
        struct {
            float depth;
            uint32_t stencil;
        };
    };
    // Needed because RenderColor has default member values, which would otherwise delete the
    // implicit constructor. It makes color the active member, with all channels zero.
    RenderClearValue() : color() {}
};

// Size 0 and an UNKNOWN heap describe no usable buffer, so both have to be set by the caller.
struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    RenderBufferFlags flags = 0;
    bool committed = false;
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    // Must be at least 1 for a real texture, yet starts at 0; Texture2D sets it.
    uint16_t depth = 0;
    uint16_t mipLevels = 0;
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureTiling tiling = RenderTextureTiling::OPTIMAL;
    // Borrowed and optional: null means that no preferred clear value is given.
    const RenderClearValue* optimizedClearValue = nullptr;
    RenderTextureFlags flags = 0;
    bool committed = false;

    // A two-dimensional texture with one layer and one sample per texel.
    static RenderTextureDesc Texture2D(uint32_t width, uint32_t height, uint16_t mipLevels, RenderFormat format,
                                       RenderTextureFlags flags = 0) {
        // Fields not set below keep their defaults: one sample, optimal tiling, no clear value and
        // committed false. The arguments are stored unchecked, so a mipLevels of 0 stays 0.
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depth = 1;
        desc.mipLevels = mipLevels;
        desc.format = format;
        desc.flags = flags;
        return desc;
    }
};

// The default mapping passes all four channels through unchanged.
struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    RenderComponentMapping componentMapping;
};

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::UNKNOWN;
    RenderFilter magFilter = RenderFilter::UNKNOWN;
    RenderMipmapMode mipmapMode = RenderMipmapMode::UNKNOWN;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::UNKNOWN;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::UNKNOWN;
    float mipLODBias = 0.0f;
    // Has a value but is meant to matter only together with anisotropyEnabled, which starts off;
    // comparisonFunc and comparisonEnabled pair up in the same way.
    uint32_t maxAnisotropy = 16;
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    // The largest float puts no upper limit on the mip level, so the whole chain of the texture
    // stays reachable.
    float maxLOD = FLT_MAX;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;
};

struct RenderFramebufferDesc {
    // Points to an array of texture pointers, not of textures, with colorAttachmentsCount entries.
    const RenderTexture** colorAttachments = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    bool depthAttachmentReadOnly = false;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::UNKNOWN;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

struct RenderBufferBarrier {
    const RenderBuffer* buffer = nullptr;
    RenderBufferAccessBits accessBits = 0;
};

struct RenderTextureBarrier {
    const RenderTexture* texture = nullptr;
    // The record has one layout and no field for the previous one, so whoever handles the barrier
    // must know the old layout from elsewhere.
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
};

// A tagged union for either end of a copy: type tells whether texture with subresource or buffer
// with placedFootprint is meant. The two factory functions keep tag, pointer and union member in
// step, which filling the fields by hand does not.
struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;
    const RenderBuffer* buffer = nullptr;
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    union {
        struct {
            uint32_t index;
        } subresource;
        struct {
            RenderFormat format;
            uint32_t width;
            uint32_t height;
            uint32_t depth;
            uint32_t rowWidth;
            uint64_t offset;
        } placedFootprint;
    };

    // Clears the larger member, so subresource.index, which shares its first bytes with format,
    // starts as 0 too. Without this the union would hold indeterminate values.
    RenderTextureCopyLocation() : placedFootprint() {}

    // Leaves buffer null. The default index 0 is the first subresource.
    static RenderTextureCopyLocation Subresource(const RenderTexture* texture, uint32_t index = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource.index = index;
        return location;
    }

    // Leaves texture null and describes texels laid out in a buffer from offset on. Format, width,
    // height and rowWidth are the same inputs that RenderFootprintRowLayout turns into a row
    // pitch.
    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer* buffer, RenderFormat format, uint32_t width,
                                                     uint32_t height, uint32_t depth, uint32_t rowWidth,
                                                     uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint.format = format;
        location.placedFootprint.width = width;
        location.placedFootprint.height = height;
        location.placedFootprint.depth = depth;
        location.placedFootprint.rowWidth = rowWidth;
        location.placedFootprint.offset = offset;
        return location;
    }
};

// Bytes of one texel, or of one 4x4 block for block-compressed formats; 1 for UNKNOWN and unknown values.
uint32_t RenderFormatSize(RenderFormat format);
bool RenderFormatIsBlockCompressed(RenderFormat format);
bool RenderFormatIsDepth(RenderFormat format);

// Layout of a placed footprint in a buffer: bytes per row and the width and height the rows really cover
// (block-compressed formats cover whole 4x4 blocks).
struct RenderFootprintLayout {
    uint32_t rowPitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
// Take the covered size from the result rather than the input: 5 by 5 texels of BC1 need 2 by 2
// blocks, so width and height become 8.
RenderFootprintLayout RenderFootprintRowLayout(RenderFormat format, uint32_t width, uint32_t height, uint32_t rowWidth);

}  // namespace PRISMO
