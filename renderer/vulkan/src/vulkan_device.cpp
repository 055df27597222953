#include <cstring>

#include "vulkan_backend.h"

namespace PRISMO {

namespace {

// Keeps a created object only when its API objects exist; the failure was printed where it happened.
template <typename Interface, typename T>
std::unique_ptr<Interface> keepIfValid(std::unique_ptr<T> object, bool valid) {
    if (!valid) return nullptr;
    return object;
}

uint64_t roundUp256(uint64_t value) { return (value + 255) & ~uint64_t(255); }

VkDeviceAddress addressOf(const RenderBufferReference& reference) {
    if (reference.ref == nullptr) return 0;
    return static_cast<const VulkanBuffer*>(reference.ref)->deviceAddress() + reference.offset;
}

}  // namespace

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    auto set = std::make_unique<VulkanDescriptorSet>(this, desc);
    const bool valid = set->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderDescriptorSet>(std::move(set), valid);
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    auto shader = std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
    const bool valid = shader->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderShader>(std::move(shader), valid);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    auto sampler = std::make_unique<VulkanSampler>(this, desc);
    const bool valid = sampler->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderSampler>(std::move(sampler), valid);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanComputePipeline>(this, desc);
    const bool valid = pipeline->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderPipeline>(std::move(pipeline), valid);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanGraphicsPipeline>(this, desc);
    const bool valid = pipeline->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderPipeline>(std::move(pipeline), valid);
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline* previousPipeline) {
    if (!capabilities.raytracing) {
        fprintf(stderr, "[renderer] Ray-tracing pipelines are not supported by this device.\n");
        return nullptr;
    }
    auto pipeline = std::make_unique<VulkanRaytracingPipeline>(this, desc, previousPipeline);
    const bool valid = pipeline->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderPipeline>(std::move(pipeline), valid);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    auto buffer = std::make_unique<VulkanBuffer>(this, nullptr, desc);
    const bool valid = buffer->isValid();
    return keepIfValid<RenderBuffer>(std::move(buffer), valid);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<VulkanTexture>(this, nullptr, desc);
    const bool valid = texture->isValid();
    return keepIfValid<RenderTexture>(std::move(texture), valid);
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    if (!capabilities.raytracing) {
        fprintf(stderr, "[renderer] Acceleration structures are not supported by this device.\n");
        return nullptr;
    }
    auto structure = std::make_unique<VulkanAccelerationStructure>(this, desc);
    const bool valid = structure->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderAccelerationStructure>(std::move(structure), valid);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    auto pool = std::make_unique<VulkanPool>(this, desc);
    const bool valid = pool->vk != nullptr;
    return keepIfValid<RenderPool>(std::move(pool), valid);
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    auto layout = std::make_unique<VulkanPipelineLayout>(this, desc);
    const bool valid = layout->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderPipelineLayout>(std::move(layout), valid);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    auto fence = std::make_unique<VulkanCommandFence>(this);
    const bool valid = fence->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderCommandFence>(std::move(fence), valid);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    auto semaphore = std::make_unique<VulkanCommandSemaphore>(this);
    const bool valid = semaphore->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderCommandSemaphore>(std::move(semaphore), valid);
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    auto framebuffer = std::make_unique<VulkanFramebuffer>(this, desc);
    const bool valid = framebuffer->vk != VK_NULL_HANDLE;
    return keepIfValid<RenderFramebuffer>(std::move(framebuffer), valid);
}

void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    if (!capabilities.raytracing) return;
    thread_local std::vector<uint32_t> primitiveCounts;
    buildInfo.buildData.assign(size_t(meshCount) * sizeof(VkAccelerationStructureGeometryKHR), 0);
    primitiveCounts.resize(meshCount);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    uint32_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR& geometry = geometries[i];
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = addressOf(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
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
    vkGetAccelerationStructureBuildSizesKHR(vk, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                            primitiveCounts.data(), &sizes);
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = roundUp256(sizes.buildScratchSize);
    buildInfo.accelerationStructureSize = roundUp256(sizes.accelerationStructureSize);
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    if (!capabilities.raytracing) return;
    const size_t bytes = size_t(instanceCount) * sizeof(VkAccelerationStructureInstanceKHR);
    buildInfo.buildData.assign(size_t(roundUp256(bytes)), 0);
    auto* records = reinterpret_cast<VkAccelerationStructureInstanceKHR*>(buildInfo.buildData.data());
    for (uint32_t i = 0; i < instanceCount; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR& record = records[i];
        std::memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        record.mask = instance.instanceMask & 0xFF;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        record.flags = instance.flags & 0xFF;
        record.accelerationStructureReference = addressOf(instance.bottomLevelAS);
    }
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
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

void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) {
    if (!capabilities.raytracing || pipeline == nullptr) return;
    const auto* rtPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    if (rtPipeline->type != VulkanPipeline::Type::RAYTRACING) return;
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    thread_local std::vector<uint8_t> handles;
    handles.resize(size_t(rtPipeline->groupCount) * handleSize);
    const VkResult result = vkGetRayTracingShaderGroupHandlesKHR(vk, rtPipeline->vk, 0, rtPipeline->groupCount,
                                                                 handles.size(), handles.data());
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkGetRayTracingShaderGroupHandlesKHR", result);
        return;
    }
    uint64_t total = 0;
    tableInfo.groups = layoutShaderBindingTable(groups, handleSize, rtPipelineProperties.shaderGroupHandleAlignment,
                                                rtPipelineProperties.shaderGroupBaseAlignment, &total);
    tableInfo.tableBufferData.assign(size_t(roundUp256(total)), 0);
    auto copyGroup = [&](const RenderShaderBindingGroup& group, const RenderShaderBindingGroupInfo& info) {
        for (uint32_t i = 0; i < group.pipelineProgramsCount; i++) {
            const uint32_t program = group.pipelinePrograms[i].programIndex;
            if (program >= rtPipeline->groupCount) continue;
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
