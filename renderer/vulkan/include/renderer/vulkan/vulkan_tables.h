#pragma once
// Pure translations from interface values to Vulkan values, and the choices the device makes over property
// tables. Translations of enumerations give nullopt for values the interface does not define, so callers can
// refuse them instead of handing the driver an invalid value.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <optional>
#include <vector>

#include "renderer/interface/render_interface.h"

namespace PRISMO {

VkFormat toVk(RenderFormat format);
std::optional<VkImageType> toVkImageType(RenderTextureDimension dimension);
std::optional<VkImageViewType> toVkImageViewType(RenderTextureViewDimension dimension);
std::optional<VkImageTiling> toVkTiling(RenderTextureTiling tiling);
VkComponentSwizzle toVk(RenderSwizzle swizzle);
std::optional<VkFilter> toVk(RenderFilter filter);
std::optional<VkSamplerMipmapMode> toVk(RenderMipmapMode mode);
std::optional<VkSamplerAddressMode> toVk(RenderTextureAddressMode mode);
std::optional<VkCompareOp> toVk(RenderComparisonFunction function);
std::optional<VkBorderColor> toVk(RenderBorderColor color);
std::optional<VkPrimitiveTopology> toVk(RenderPrimitiveTopology topology);
std::optional<VkCullModeFlags> toVk(RenderCullMode mode);
std::optional<VkBlendFactor> toVk(RenderBlend blend);
std::optional<VkBlendOp> toVk(RenderBlendOperation operation);
std::optional<VkLogicOp> toVk(RenderLogicOperation operation);
std::optional<VkVertexInputRate> toVk(RenderInputSlotClassification classification);
std::optional<VkDescriptorType> toVk(RenderDescriptorRangeType type);
std::optional<VkAccelerationStructureTypeKHR> toVk(RenderAccelerationStructureType type);
VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags flags);
VkShaderStageFlagBits toVkShaderStage(RenderRaytracingPipelineLibrarySymbolType type);
VkImageLayout toVk(RenderTextureLayout layout);
VkPipelineStageFlags toVkPipelineStages(RenderBarrierStages stages, bool raytracing);
VkBufferUsageFlags toVkBufferUsage(RenderBufferFlags flags, RenderHeapType heapType);
VkImageUsageFlags toVkImageUsage(RenderTextureFlags flags);
// The first core feature the raster pipelines need (dual-source blending, depth clamping) that the device lacks,
// by its Vulkan name; null when it has them all.
const char* missingRequiredFeature(const VkPhysicalDeviceFeatures& features);

// Index type of an index-buffer view; R8 needs the 8-bit index extension, so without it R8 is refused.
std::optional<VkIndexType> toVkIndexType(RenderFormat format, bool uint8IndexEnabled);

// Physical-device choice: the highest score wins, the first of equal scores; -1 when none may be used.
int scorePhysicalDeviceType(VkPhysicalDeviceType type);
int choosePhysicalDevice(const std::vector<VkPhysicalDeviceProperties>& devices);

// Queue families for direct (graphics, compute, copy), compute and copy work.
struct QueueFamilyChoice {
    bool found = false;  // false: no family can do direct work
    uint32_t direct = 0;
    uint32_t compute = 0;
    uint32_t copy = 0;
};
QueueFamilyChoice chooseQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);
uint32_t queueCountToRequest(uint32_t familyQueueCount);

// The stage at which a submission on a family waits for its semaphores; always one the family supports.
VkPipelineStageFlags semaphoreWaitStage(VkQueueFlags familyFlags);

// Swap-chain image count for a request against the surface's limits (a maximum of 0 means no limit).
uint32_t clampSwapChainImageCount(uint32_t requested, uint32_t minImageCount, uint32_t maxImageCount);
uint32_t refreshRateFromDuration(uint64_t refreshDurationNanoseconds);

// A sample position in sixteenths of a pixel from the centre (-8 to 7) on the device's coordinate range.
float sampleLocationCoordinate(int8_t position, float minimum, float maximum);

// A flat descriptor index to (binding position, array element); nullopt when it lies past the set's end.
struct DescriptorSlot {
    uint32_t rangeIndex = 0;
    uint32_t arrayElement = 0;
};
std::optional<DescriptorSlot> locateDescriptor(const RenderDescriptorSetDesc& desc, uint32_t variableCount,
                                               uint32_t descriptorIndex);
// The byte range a buffer descriptor covers; a size of 0 means up to the buffer's end from the offset.
struct DescriptorBufferRange {
    VkDeviceSize offset = 0;
    VkDeviceSize range = 0;
};
DescriptorBufferRange descriptorBufferRange(uint64_t bufferSize, uint64_t requestedSize,
                                            const RenderBufferStructuredView* structuredView, bool formatted);

// Shader-binding-table layout of the four groups (handles already sized by the caller).
RenderShaderBindingGroupsInfo layoutShaderBindingTable(const RenderShaderBindingGroups& groups, uint32_t handleSize,
                                                       uint32_t handleAlignment, uint32_t baseAlignment,
                                                       uint64_t* totalSize);

}  // namespace PRISMO
