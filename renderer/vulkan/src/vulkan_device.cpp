/*
 * Implements the device's factory methods and prepares the CPU-side data for ray tracing. The
 * factories pass the device and description on to the matching Vulkan class, with a capability
 * check before ray-tracing objects. The build-info methods encode meshes or instances into a byte
 * vector and ask Vulkan how much memory a build needs. The shader binding table method copies
 * shader group handles from a finished pipeline into a table image. These three return nothing,
 * and without ray-tracing support they leave their output untouched, so callers must check the
 * capability themselves.
 */
#include <cstring>

#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

namespace {

// Adding 255 and clearing the low 8 bits gives the next multiple of 256: 0 stays 0, 1 becomes 256,
// 256 stays 256 and 257 becomes 512.
uint64_t roundUp256(uint64_t value) { return (value + 255) & ~uint64_t(255); }

}  // namespace

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return VulkanDescriptorSet::create(this, desc);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    return VulkanShader::create(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return VulkanSampler::create(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return VulkanComputePipeline::create(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return VulkanGraphicsPipeline::create(this, desc);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline* previousPipeline) {
    // Checked up front so that an unsupported device yields a logged message and null, and no
    // ray-tracing call is attempted.
    if (!capabilities.raytracing) {
        platform::log::print(platform::log::Area::Renderer, "Ray-tracing pipelines are not supported by this device.");
        return nullptr;
    }
    return VulkanRaytracingPipeline::create(this, desc, previousPipeline);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return VulkanBuffer::create(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return VulkanTexture::create(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    if (!capabilities.raytracing) {
        platform::log::print(platform::log::Area::Renderer,
                             "Acceleration structures are not supported by this device.");
        return nullptr;
    }
    return VulkanAccelerationStructure::create(this, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return VulkanPool::create(this, desc);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return VulkanPipelineLayout::create(this, desc);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() { return VulkanCommandFence::create(this); }

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return VulkanCommandSemaphore::create(this);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    return VulkanFramebuffer::create(this, desc);
}

// Encodes one triangle geometry per mesh into buildData and queries the sizes for a full device
// build. Nothing is built here; the recorded counts, preferences and sizes describe the build to
// be done.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    if (!capabilities.raytracing) return;
    // Per-thread scratch. Resizing does not clear old values, but the loop below assigns every
    // entry before Vulkan reads the array.
    thread_local std::vector<uint32_t> primitiveCounts;
    // The byte vector serves as an array of Vulkan geometry structures. Zero filling matters
    // because the loop leaves pNext and the transform address unset, and both must read as null.
    buildInfo.buildData.assign(size_t(meshCount) * sizeof(VkAccelerationStructureGeometryKHR), 0);
    primitiveCounts.resize(meshCount);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    uint32_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR& geometry = geometries[i];
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // This flag limits any-hit shaders to one call per primitive for a ray. Opaque meshes skip
        // any-hit shaders unless the ray or instance overrides it.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = addressOf(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan wants the highest vertex index, not the count: 24 vertices give 23. The test
        // keeps an empty mesh from wrapping around to the largest 32-bit value.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        // With an index buffer, triangles are counted from indices, otherwise from vertices. 36
        // indices make 12 triangles; leftovers that do not fill a triangle are dropped by the
        // integer division.
        if (mesh.indexBuffer.ref != nullptr) {
            triangles.indexType = toVkIndexType(mesh.indexFormat, true).value_or(VK_INDEX_TYPE_MAX_ENUM);
            triangles.indexData.deviceAddress = addressOf(mesh.indexBuffer);
            primitiveCounts[i] = mesh.indexCount / 3;
        } else {
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitiveCounts[i] = mesh.vertexCount / 3;
        }
        primitiveCount += primitiveCounts[i];
    }
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.flags = (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                         (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = meshCount;
    geometryInfo.pGeometries = geometries;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // The counts array is parallel to the geometries, one maximum primitive count each. Only sizes
    // are computed, so no destination or scratch memory has to be set yet.
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                            primitiveCounts.data(), &sizes);
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Vulkan places acceleration structures at offsets that are multiples of 256, so structures of
    // rounded size can follow one another in a buffer without extra padding.
    buildInfo.scratchSize = roundUp256(sizes.buildScratchSize);
    buildInfo.accelerationStructureSize = roundUp256(sizes.accelerationStructureSize);
}

// Unlike the bottom-level variant, buildData receives the instance records themselves, while the
// geometry structure is a local used just for the size query.
void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    if (!capabilities.raytracing) return;
    const size_t bytes = size_t(instanceCount) * sizeof(VkAccelerationStructureInstanceKHR);
    // Each Vulkan instance record takes 64 bytes, so 5 instances need 320 bytes and the vector
    // gets 512, with the tail left at zero.
    buildInfo.buildData.assign(size_t(roundUp256(bytes)), 0);
    auto* records = reinterpret_cast<VkAccelerationStructureInstanceKHR*>(buildInfo.buildData.data());
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR& record = records[i];
        std::memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // These fields are 24 or 8 bits wide in the record, and higher bits are silently dropped:
        // an instanceID of 0x01000002 is stored as 2. An instanceMask of 0x100 becomes 0, which
        // makes the instance invisible to all rays.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        record.mask = instance.instanceMask & 0xFF;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        record.flags = instance.flags & 0xFF;
        record.accelerationStructureReference = addressOf(instance.bottomLevelAS);
    }
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // Says that the records lie in one contiguous array, as written above, and not behind a list
    // of pointers. The data address stays zero because the size query ignores it.
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = (preferFastBuild ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR : 0) |
                         (preferFastTrace ? VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR : 0);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                            &instanceCount, &sizes);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = roundUp256(sizes.buildScratchSize);
    buildInfo.accelerationStructureSize = roundUp256(sizes.accelerationStructureSize);
}

// Fetches all group handles of the pipeline, lets layoutShaderBindingTable choose offsets and
// strides, then copies each requested program's handle to its slot. A missing pipeline, another
// pipeline type or a failed fetch returns before tableInfo is changed.
void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) {
    if (!capabilities.raytracing || pipeline == nullptr) return;
    const auto* rtPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    if (rtPipeline->type != VulkanPipeline::Type::RAYTRACING) return;
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    thread_local std::vector<uint8_t> handles;
    // Handles arrive tightly packed in group order, so 10 groups with 32-byte handles take 320
    // bytes and group 5 starts at byte 160.
    handles.resize(size_t(rtPipeline->groupCount) * handleSize);
    const VkResult result = vkGetRayTracingShaderGroupHandlesKHR(vk, rtPipeline->vk, 0, rtPipeline->groupCount,
                                                                 handles.size(), handles.data());
    if (!vulkanSucceeded("vkGetRayTracingShaderGroupHandlesKHR", result)) return;
    uint64_t total = 0;
    tableInfo.groups = layoutShaderBindingTable(groups, handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                                rtPipelineProperties.shaderGroupBaseAlignment, &total);
    // Must follow the layout step, which supplies the total. Zero filling gives defined contents
    // to the gaps between handles and to entries that copyGroup skips.
    tableInfo.tableBufferData.assign(size_t(roundUp256(total)), 0);
    auto copyGroup = [&](const RenderShaderBindingGroup& group, const RenderShaderBindingGroupInfo& info) {
        for (uint32_t i = 0; i < group.pipelineProgramsCount; i++) {
            const uint32_t program = group.pipelinePrograms[i].programIndex;
            // An index beyond the pipeline's groups would read past the handle array, so its entry
            // is left zeroed while later entries keep their positions.
            if (program >= rtPipeline->groupCount) continue;
            // Source and target spacing differ: the source advances by handle size, the table by
            // the group's stride. At offset 128 with stride 64, entry 2 lands at byte 256.
            std::memcpy(tableInfo.tableBufferData.data() + info.offset + uint64_t(i) * info.stride,
                        handles.data() + size_t(program) * handleSize, handleSize);
        }
    };
    copyGroup(groups.rayGen, tableInfo.groups.rayGen);
    copyGroup(groups.miss, tableInfo.groups.miss);
    copyGroup(groups.hitGroup, tableInfo.groups.hitGroup);
    copyGroup(groups.callable, tableInfo.groups.callable);
}

}  // namespace PRISMO
