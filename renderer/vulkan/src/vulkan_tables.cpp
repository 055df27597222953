/*
 * Translates the renderer's enums and flags to Vulkan ones, picks a device and queue families, and
 * does the arithmetic for swap chains, descriptors and shader binding tables. Nothing here calls
 * Vulkan or keeps state, so results depend only on the arguments. Many enum translations go
 * through lookup(), which counts values from 1 and gives an empty optional outside its table.
 * Others answer with an undefined or zero Vulkan value, so callers must test for the form of
 * unknown that the function in question uses.
 */
#include "renderer/vulkan/vulkan_tables.h"

#include <algorithm>

namespace PRISMO {

namespace {

// Indexed by RenderFormat value minus 1; typeless formats take one typed member of their family.
constexpr VkFormat FormatTable[] = {
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_SFLOAT,
    VK_FORMAT_R32G32B32_UINT,
    VK_FORMAT_R32G32B32_SINT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_UINT,
    VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_SINT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R32G32_UINT,
    VK_FORMAT_R32G32_SINT,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_UINT,
    VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_SINT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_D32_SFLOAT,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R32_UINT,
    VK_FORMAT_R32_SINT,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UINT,
    VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_D16_UNORM,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16_UINT,
    VK_FORMAT_R16_SNORM,
    VK_FORMAT_R16_SINT,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_UINT,
    VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8_SINT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK,
    VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_SRGB_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_SRGB_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_SNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_UNORM_BLOCK,
    VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK,
    VK_FORMAT_BC7_SRGB_BLOCK,
};
// The entries are matched by position alone, so a format added in the middle shifts all later
// ones. The count here and the bound in toVk(RenderFormat) have to change along with the table.
static_assert(sizeof(FormatTable) / sizeof(FormatTable[0]) == 73);

// Maps value 1 to the first entry and value N to the last; 0 and anything larger give no result. N
// is deduced from the array, so the range check follows when a table grows. The result is optional
// because many Vulkan enums use 0 for a real choice, which leaves no spare value to mean unknown.
template <typename T, size_t N>
std::optional<T> lookup(uint32_t value, const T (&table)[N]) {
    if (value < 1 || value > N) return std::nullopt;
    return table[value - 1];
}

}  // namespace

// Value 1 reads entry 0 and value 73 reads entry 72. Anything else gives VK_FORMAT_UNDEFINED,
// which the texture and view creators treat as a reason to refuse.
VkFormat toVk(RenderFormat format) {
    const uint32_t value = uint32_t(format);
    if (value < 1 || value > 73) return VK_FORMAT_UNDEFINED;
    return FormatTable[value - 1];
}

std::optional<VkImageType> toVkImageType(RenderTextureDimension dimension) {
    static constexpr VkImageType table[] = {VK_IMAGE_TYPE_1D, VK_IMAGE_TYPE_2D, VK_IMAGE_TYPE_3D};
    return lookup(uint32_t(dimension), table);
}

// Has to keep the order of toVkImageType(), because the default view of a texture casts its
// texture dimension to a view dimension. Array and cube views are not offered.
std::optional<VkImageViewType> toVkImageViewType(RenderTextureViewDimension dimension) {
    static constexpr VkImageViewType table[] = {VK_IMAGE_VIEW_TYPE_1D, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_VIEW_TYPE_3D};
    return lookup(uint32_t(dimension), table);
}

// The switch has no default case, so compilers can warn about an unhandled enumerator; values
// outside the enum reach the final return.
std::optional<VkImageTiling> toVkTiling(RenderTextureTiling tiling) {
    switch (tiling) {
        case RenderTextureTiling::OPTIMAL:
            return VK_IMAGE_TILING_OPTIMAL;
        case RenderTextureTiling::ROW_MAJOR:
            return VK_IMAGE_TILING_LINEAR;
    }
    return std::nullopt;
}

// Differs from the other table lookups by falling back instead of failing: 0 or an unknown value
// means identity, which passes the channel through.
VkComponentSwizzle toVk(RenderSwizzle swizzle) {
    static constexpr VkComponentSwizzle table[] = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ONE,
                                                   VK_COMPONENT_SWIZZLE_R,    VK_COMPONENT_SWIZZLE_G,
                                                   VK_COMPONENT_SWIZZLE_B,    VK_COMPONENT_SWIZZLE_A};
    return lookup(uint32_t(swizzle), table).value_or(VK_COMPONENT_SWIZZLE_IDENTITY);
}

std::optional<VkFilter> toVk(RenderFilter filter) {
    static constexpr VkFilter table[] = {VK_FILTER_NEAREST, VK_FILTER_LINEAR};
    return lookup(uint32_t(filter), table);
}

std::optional<VkSamplerMipmapMode> toVk(RenderMipmapMode mode) {
    static constexpr VkSamplerMipmapMode table[] = {VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR};
    return lookup(uint32_t(mode), table);
}

// The last entry, mirror clamp to edge, is usable only if the device has that feature enabled.
std::optional<VkSamplerAddressMode> toVk(RenderTextureAddressMode mode) {
    static constexpr VkSamplerAddressMode table[] = {
        VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE};
    return lookup(uint32_t(mode), table);
}

// Value 4, for example, reads entry 3 and gives less-or-equal. NEVER is 0 in Vulkan and still a
// valid answer, so test whether the optional is filled, not whether its value is nonzero.
std::optional<VkCompareOp> toVk(RenderComparisonFunction function) {
    static constexpr VkCompareOp table[] = {VK_COMPARE_OP_NEVER,
                                            VK_COMPARE_OP_LESS,
                                            VK_COMPARE_OP_EQUAL,
                                            VK_COMPARE_OP_LESS_OR_EQUAL,
                                            VK_COMPARE_OP_GREATER,
                                            VK_COMPARE_OP_NOT_EQUAL,
                                            VK_COMPARE_OP_GREATER_OR_EQUAL,
                                            VK_COMPARE_OP_ALWAYS};
    return lookup(uint32_t(function), table);
}

// These colours apply when a sampler clamps to the border. Only the floating-point variants are
// offered.
std::optional<VkBorderColor> toVk(RenderBorderColor color) {
    static constexpr VkBorderColor table[] = {VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK,
                                              VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE};
    return lookup(uint32_t(color), table);
}

// Vulkan's line strip is absent, so its numbering does not line up with this table: value 2 gives
// the line list, which Vulkan numbers 1. A plain cast would not do.
std::optional<VkPrimitiveTopology> toVk(RenderPrimitiveTopology topology) {
    static constexpr VkPrimitiveTopology table[] = {
        VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN};
    return lookup(uint32_t(topology), table);
}

// VK_CULL_MODE_NONE is 0, so only the optional tells no culling apart from an unknown mode.
std::optional<VkCullModeFlags> toVk(RenderCullMode mode) {
    static constexpr VkCullModeFlags table[] = {VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT};
    return lookup(uint32_t(mode), table);
}

// The order differs from Vulkan's own, which puts the destination colour factors before the source
// alpha ones, so the table cannot be replaced by arithmetic on the value. The SRC1 factors read a
// second shader output and depend on dualSrcBlend, which missingRequiredFeature() demands.
std::optional<VkBlendFactor> toVk(RenderBlend blend) {
    static constexpr VkBlendFactor table[] = {
        VK_BLEND_FACTOR_ZERO,
        VK_BLEND_FACTOR_ONE,
        VK_BLEND_FACTOR_SRC_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
        VK_BLEND_FACTOR_DST_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
        VK_BLEND_FACTOR_CONSTANT_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
        VK_BLEND_FACTOR_SRC1_COLOR,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
        VK_BLEND_FACTOR_SRC1_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
    };
    return lookup(uint32_t(blend), table);
}

std::optional<VkBlendOp> toVk(RenderBlendOperation operation) {
    static constexpr VkBlendOp table[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                                          VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
    return lookup(uint32_t(operation), table);
}

// Vulkan numbers these operations differently: value 2 means SET here, which is 15 in Vulkan. Each
// entry must therefore stay in its position.
std::optional<VkLogicOp> toVk(RenderLogicOperation operation) {
    static constexpr VkLogicOp table[] = {
        VK_LOGIC_OP_CLEAR,       VK_LOGIC_OP_SET,          VK_LOGIC_OP_COPY,       VK_LOGIC_OP_COPY_INVERTED,
        VK_LOGIC_OP_NO_OP,       VK_LOGIC_OP_INVERT,       VK_LOGIC_OP_AND,        VK_LOGIC_OP_NAND,
        VK_LOGIC_OP_OR,          VK_LOGIC_OP_NOR,          VK_LOGIC_OP_XOR,        VK_LOGIC_OP_EQUIVALENT,
        VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED};
    return lookup(uint32_t(operation), table);
}

std::optional<VkVertexInputRate> toVk(RenderInputSlotClassification classification) {
    static constexpr VkVertexInputRate table[] = {VK_VERTEX_INPUT_RATE_VERTEX, VK_VERTEX_INPUT_RATE_INSTANCE};
    return lookup(uint32_t(classification), table);
}

// Values 7 to 10 all become storage buffers, since Vulkan has one descriptor type for those kinds.
// The translation cannot be reversed: a storage buffer descriptor does not tell which range type
// it came from.
std::optional<VkDescriptorType> toVk(RenderDescriptorRangeType type) {
    static constexpr VkDescriptorType table[] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                                 VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER,
                                                 VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER,
                                                 VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                                 VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                                 VK_DESCRIPTOR_TYPE_SAMPLER,
                                                 VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                 VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                 VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                 VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                 VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR,
                                                 VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER};
    return lookup(uint32_t(type), table);
}

// The top level type is 0 in Vulkan, so a filled optional holding 0 is a valid result.
std::optional<VkAccelerationStructureTypeKHR> toVk(RenderAccelerationStructureType type) {
    static constexpr VkAccelerationStructureTypeKHR table[] = {VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR,
                                                               VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR};
    return lookup(uint32_t(type), table);
}

// Translates a set of stages bit by bit. Bits without a line here are dropped, and an empty set
// gives 0.
VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags flags) {
    VkShaderStageFlags result = 0;
    if (flags & RenderShaderStageFlag::VERTEX) result |= VK_SHADER_STAGE_VERTEX_BIT;
    if (flags & RenderShaderStageFlag::GEOMETRY) result |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (flags & RenderShaderStageFlag::PIXEL) result |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (flags & RenderShaderStageFlag::COMPUTE) result |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (flags & RenderShaderStageFlag::RAYGEN) result |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (flags & RenderShaderStageFlag::ANY_HIT) result |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (flags & RenderShaderStageFlag::CLOSEST_HIT) result |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (flags & RenderShaderStageFlag::MISS) result |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (flags & RenderShaderStageFlag::CALLABLE) result |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return result;
}

// Translates a single stage for a ray tracing library symbol. An unknown type gives 0, which is no
// valid stage, so the caller must test for it before building a pipeline.
VkShaderStageFlagBits toVkShaderStage(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
        case RenderRaytracingPipelineLibrarySymbolType::RAYGEN:
            return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
        case RenderRaytracingPipelineLibrarySymbolType::MISS:
            return VK_SHADER_STAGE_MISS_BIT_KHR;
        case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
            return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
        case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT:
            return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
        case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
            return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
        case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
            return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
        default:
            return VkShaderStageFlagBits(0);
    }
}

// Resolves share the transfer layouts with copies because Vulkan treats a resolve as a transfer
// operation. Values outside the cases become UNDEFINED, which Vulkan accepts as the layout to
// leave, discarding the contents, but not as the layout to enter.
VkImageLayout toVk(RenderTextureLayout layout) {
    switch (layout) {
        case RenderTextureLayout::GENERAL:
            return VK_IMAGE_LAYOUT_GENERAL;
        case RenderTextureLayout::SHADER_READ:
            return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        case RenderTextureLayout::COLOR_WRITE:
            return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        case RenderTextureLayout::DEPTH_WRITE:
            return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        case RenderTextureLayout::DEPTH_READ:
            return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        case RenderTextureLayout::COPY_SOURCE:
            return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        case RenderTextureLayout::COPY_DEST:
            return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        case RenderTextureLayout::RESOLVE_SOURCE:
            return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        case RenderTextureLayout::RESOLVE_DEST:
            return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        case RenderTextureLayout::PRESENT:
            return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        default:
            return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// Widens the coarse barrier stages to the Vulkan stages they can involve. An empty input gives 0.
VkPipelineStageFlags toVkPipelineStages(RenderBarrierStages stages, bool raytracing) {
    VkPipelineStageFlags result = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        result |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                  VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT |
                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                  VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        result |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // Ray tracing and acceleration structure builds count as compute work. Their stage bits
        // may be used only when the device supports them, so the caller passes that in.
        if (raytracing) {
            result |=
                VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    // The host stage is included so that CPU access to mapped memory is ordered together with
    // copies.
    if (stages & RenderBarrierStage::COPY) result |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    return result;
}

// Derives everything a buffer may be used for, since usage is fixed at creation. A FORMATTED and
// STORAGE buffer on the DEFAULT heap, for example, gets storage buffer, both texel buffer kinds
// and both transfer directions.
VkBufferUsageFlags toVkBufferUsage(RenderBufferFlags flags, RenderHeapType heapType) {
    VkBufferUsageFlags usage = 0;
    if (flags & RenderBufferFlag::VERTEX) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::INDEX) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::CONSTANT) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // FORMATTED alone allows only reading through a typed view; shader writes through such a view
    // need STORAGE as well.
    if (flags & RenderBufferFlag::FORMATTED) {
        usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        if (flags & RenderBufferFlag::STORAGE) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    }
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT) {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    // Vulkan has no usage bit of its own for scratch memory and asks for storage buffer usage
    // instead.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (flags & RenderBufferFlag::SHADER_BINDING_TABLE) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // These buffers are handed to Vulkan by GPU address, and VulkanBuffer::deviceAddress() may be
    // called only if this bit is present.
    if (flags & (RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::ACCELERATION_STRUCTURE_INPUT |
                 RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH | RenderBufferFlag::SHADER_BINDING_TABLE)) {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    // The heap decides the copy direction: upload memory is only copied from, readback memory only
    // copied to, and default memory both.
    switch (heapType) {
        case RenderHeapType::DEFAULT:
            usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
            break;
        case RenderHeapType::UPLOAD:
            usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
            break;
        case RenderHeapType::READBACK:
            usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
            break;
        default:
            break;
    }
    return usage;
}

// Copying in both directions and sampling are allowed for every texture, so no flag is needed for
// them; the flags add attachment and storage use.
VkImageUsageFlags toVkImageUsage(RenderTextureFlags flags) {
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (flags & RenderTextureFlag::RENDER_TARGET) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (flags & RenderTextureFlag::DEPTH_TARGET) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (flags & RenderTextureFlag::STORAGE) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    return usage;
}

// Accepts only the unsigned formats that Vulkan can read as indices. 8-bit indices depend on an
// extension, so the same format gives a result or not according to uint8IndexEnabled.
std::optional<VkIndexType> toVkIndexType(RenderFormat format, bool uint8IndexEnabled) {
    switch (format) {
        case RenderFormat::R32_UINT:
            return VK_INDEX_TYPE_UINT32;
        case RenderFormat::R16_UINT:
            return VK_INDEX_TYPE_UINT16;
        case RenderFormat::R8_UINT:
            if (uint8IndexEnabled) return VK_INDEX_TYPE_UINT8_EXT;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Ranks device types for choosePhysicalDevice(); only the order of the numbers matters, apart from
// 0 and below, which that function does not accept.
int scorePhysicalDeviceType(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_OTHER:
            return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 3;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 4;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 1;
        default:
            return -1;
    }
}

// Returns the index of the highest-ranked device, or -1 if none qualifies. The comparison is
// strict and starts from 0, so devices of type OTHER are not chosen and the earliest device wins a
// tie: integrated, discrete, discrete gives index 1.
int choosePhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices) {
    int best = -1;
    int bestScore = 0;
    for (size_t i = 0; i < devices.size(); i++) {
        const int score = scorePhysicalDeviceType(devices[i].deviceType);
        if (score > bestScore) {
            bestScore = score;
            best = int(i);
        }
    }
    return best;
}

// Picks one family each for direct, compute and copy work, favouring the most specialised family
// that can do the job. Suppose family 0 has graphics, compute and transfer, family 1 only
// transfer, and family 2 compute and transfer: direct becomes 0, compute 2 and copy 1. With a
// single universal family all three indices are the same.
QueueFamilyChoice chooseQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    // Graphics and compute families can always copy, whether or not they report the transfer bit.
    auto effective = [](VkQueueFlags flags) {
        if (flags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) flags |= VK_QUEUE_TRANSFER_BIT;
        return flags;
    };
    // Finds a family that has all needed capabilities, or returns -1. Fewer reported bits win, and
    // on equal bits the family with more queues wins; a full tie keeps the earlier one.
    auto pick = [&](VkQueueFlags needed) -> int {
        int best = -1;
        for (size_t i = 0; i < families.size(); i++) {
            if (families[i].queueCount == 0) continue;
            if ((effective(families[i].queueFlags) & needed) != needed) continue;
            if (best < 0) {
                best = int(i);
                continue;
            }
            // The reported flags are counted, without the implied transfer bit, while the
            // suitability test above includes it.
            const int bits = __builtin_popcount(families[i].queueFlags);
            const int bestBits = __builtin_popcount(families[size_t(best)].queueFlags);
            if (bits < bestBits || (bits == bestBits && families[i].queueCount > families[size_t(best)].queueCount)) {
                best = int(i);
            }
        }
        return best;
    };
    QueueFamilyChoice choice;
    const int direct = pick(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    // Without a family for graphics and compute the backend has no main queue, so the choice goes
    // back with its defaults and found is not set.
    if (direct < 0) return choice;
    const int compute = pick(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    const int copy = pick(VK_QUEUE_TRANSFER_BIT);
    choice.found = true;
    choice.direct = uint32_t(direct);
    choice.compute = uint32_t(compute >= 0 ? compute : direct);
    choice.copy = uint32_t(copy >= 0 ? copy : direct);
    return choice;
}

// Caps the request at four queues and never asks for more than the family has: 16 gives 4, and 2
// gives 2.
uint32_t queueCountToRequest(uint32_t familyQueueCount) { return std::min(familyQueueCount, 4u); }

// Graphics is tested first, so a family with both graphics and compute gets the widest mask.
VkPipelineStageFlags semaphoreWaitStage(VkQueueFlags familyFlags) {
    // Work of any kind recorded after the wait must see what the signalling queue wrote, and colour output is
    // not a stage of compute-only or copy-only queues.
    if (familyFlags & VK_QUEUE_GRAPHICS_BIT) return VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    // Compute queues can also record copies, so both stages have to wait.
    if (familyFlags & VK_QUEUE_COMPUTE_BIT)
        return VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    return VK_PIPELINE_STAGE_TRANSFER_BIT;
}

// Keeps the requested number within the surface's limits: with limits 2 and 8, a request for 1
// gives 2, 3 stays 3 and 10 gives 8.
uint32_t clampSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount) {
    const uint32_t maximum = maxImageCount < minImageCount ? minImageCount : maxImageCount;
    return std::min(std::max(requested, minImageCount), maximum);
}

// Converts nanoseconds per refresh to hertz, rounding to the nearest whole number: 16666667 gives
// about 59.99 and so 60, where truncation would give 59. A duration of 0 means unknown and is
// returned as 0 to avoid the division.
uint32_t refreshRateFromDuration(uint64_t refreshDurationNanoseconds) {
    if (refreshDurationNanoseconds == 0) return 0;
    return uint32_t((1000000000.0 / double(refreshDurationNanoseconds)) + 0.5);
}

// Maps a sample position from -8 to 7 onto the device's coordinate range in 15 equal steps. With a
// range of 0 to 0.9375 a step is 0.0625, so -8 gives 0, 0 gives 0.5 and 7 gives 0.9375.
float sampleLocationCoordinate(int8_t position, float minimum, float maximum) {
    const float step = (maximum - minimum) / 15.0f;
    return float(position + 8) * step + minimum;
}

// Finds the range that holds a flat descriptor index, and the position inside that range. With
// ranges of 2 and 3 descriptors, index 4 passes the first range and lands in range 1 at position
// 2. An index past the end gives no result, and empty ranges are skipped.
std::optional<DescriptorSlot> locateDescriptor(const RenderDescriptorSetDesc& desc, uint32_t variableCount,
                                               uint32_t descriptorIndex) {
    uint32_t first = 0;
    for (uint32_t r = 0; r < desc.descriptorRangesCount; r++) {
        const bool last = r + 1 == desc.descriptorRangesCount;
        // A boundless last range takes its size from variableCount, and the count in its
        // description is ignored.
        const uint32_t count = (last && desc.lastRangeIsBoundless) ? variableCount : desc.descriptorRanges[r].count;
        if (descriptorIndex < first + count) return DescriptorSlot{r, descriptorIndex - first};
        first += count;
    }
    return std::nullopt;
}

// Works out which bytes of a buffer a descriptor covers and keeps them inside the buffer. For 1024
// bytes with a stride of 16 and first element 8, the offset is 128; a requested size of 0 means
// the rest, 896 bytes, and a request for 2000 is cut to 896. Formatted descriptors ignore the
// structured view.
DescriptorBufferRange descriptorBufferRange(uint64_t bufferSize, uint64_t requestedSize,
                                            const RenderBufferStructuredView* structuredView, bool formatted) {
    DescriptorBufferRange range;
    if (!formatted && structuredView != nullptr) {
        // The stride is widened before multiplying, so a large element index cannot overflow 32
        // bits.
        range.offset = uint64_t(structuredView->structureByteStride) * structuredView->firstElement;
    }
    // This has to come before the size is computed: the subtractions below are unsigned and would
    // wrap if the offset lay past the end. An offset beyond the buffer leaves a range of 0.
    if (range.offset > bufferSize) range.offset = bufferSize;
    range.range = requestedSize != 0 ? requestedSize : bufferSize - range.offset;
    if (range.range > bufferSize - range.offset) range.range = bufferSize - range.offset;
    return range;
}

// Lays the four shader groups out one after another and writes the number of bytes needed to
// totalSize, which must not be null. With 32-byte handles and a base alignment of 64 the stride is
// 64, so one ray generation, two miss and three hit programs start at 0, 64 and 192 and take 384
// bytes in total.
RenderShaderBindingGroupsInfo layoutShaderBindingTable(const RenderShaderBindingGroups& groups, uint32_t handleSize,
                                                       uint32_t handleAlignment, uint32_t baseAlignment,
                                                       uint64_t* totalSize) {
    auto alignUp = [](uint64_t value, uint64_t alignment) {
        // The mask trick works only for powers of two, which Vulkan's alignments are. An alignment
        // of 0 or 1 returns the value unchanged.
        return alignment > 1 ? (value + alignment - 1) & ~(alignment - 1) : value;
    };
    // Rounding each record up to the base alignment costs some space, but it makes every group
    // start aligned without padding between groups.
    const uint32_t stride = uint32_t(alignUp(alignUp(handleSize, handleAlignment), baseAlignment));
    RenderShaderBindingGroupsInfo info;
    uint64_t total = 0;
    // Appends a group at the running total, so the order of the calls below is the order in
    // memory; whoever fills the table has to write the handles to these offsets.
    auto place = [&](const RenderShaderBindingGroup& group, RenderShaderBindingGroupInfo& out) {
        // An empty group takes no space and is reset to a default entry, so it does not carry an
        // offset that belongs to the next group.
        if (group.pipelineProgramsCount == 0) {
            out = RenderShaderBindingGroupInfo();
            return;
        }
        out.offset = total;
        out.size = uint64_t(group.pipelineProgramsCount) * stride;
        out.stride = stride;
        out.startIndex = 0;
        total += out.size;
    };
    place(groups.rayGen, info.rayGen);
    place(groups.miss, info.miss);
    place(groups.hitGroup, info.hitGroup);
    place(groups.callable, info.callable);
    *totalSize = total;
    return info;
}

// Names the first feature the renderer cannot do without that the device lacks, ready for a
// message; null means that all are present. If several are missing, only the first is named.
const char* missingRequiredFeature(const VkPhysicalDeviceFeatures& features) {
    if (!features.dualSrcBlend) return "dualSrcBlend";
    if (!features.depthClamp) return "depthClamp";
    return nullptr;
}

}  // namespace PRISMO
