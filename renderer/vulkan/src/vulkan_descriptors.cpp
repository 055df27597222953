#include <map>

#include "vulkan_backend.h"

namespace PRISMO {

VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc)
    : device(device) {
    ranges.assign(desc.descriptorRanges, desc.descriptorRanges + desc.descriptorRangesCount);
    thread_local std::vector<VkSampler> immutableSamplers;
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    immutableSamplers.clear();
    for (const RenderDescriptorRange& range : ranges) {
        if (range.immutableSampler == nullptr) continue;
        for (uint32_t i = 0; i < range.count; i++) {
            immutableSamplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[i])->vk);
        }
    }
    size_t samplerOffset = 0;
    for (const RenderDescriptorRange& range : ranges) {
        const auto type = toVk(range.type);
        if (!type) {
            fprintf(stderr, "[renderer] Descriptor range of unknown type %u refused.\n", unsigned(range.type));
            return;
        }
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = range.binding;
        binding.descriptorType = *type;
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSampler != nullptr) {
            binding.pImmutableSamplers = immutableSamplers.data() + samplerOffset;
            samplerOffset += range.count;
        }
        setBindings.push_back(binding);
    }
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = uint32_t(setBindings.size());
    layoutInfo.pBindings = setBindings.empty() ? nullptr : setBindings.data();
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    if (!ranges.empty() && desc.lastRangeIsBoundless) {
        bindingFlags.assign(ranges.size(), 0);
        bindingFlags.back() =
            VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        layoutInfo.pNext = &flagsInfo;
    }
    const VkResult result = vkCreateDescriptorSetLayout(device->vk, &layoutInfo, nullptr, &vk);
    // The sampler handles lived in per-thread scratch storage; only the binding types are read later.
    for (VkDescriptorSetLayoutBinding& binding : setBindings) binding.pImmutableSamplers = nullptr;
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorSetLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device->vk, vk, nullptr);
}

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc)
    : device(device) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toVkShaderStages(range.stageFlags), range.offset, range.size});
    }
    thread_local std::vector<VkDescriptorSetLayout> setLayoutHandles;
    setLayoutHandles.clear();
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        if (descriptorSetLayouts.back()->vk == VK_NULL_HANDLE) return;
        setLayoutHandles.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = uint32_t(setLayoutHandles.size());
    layoutInfo.pSetLayouts = setLayoutHandles.empty() ? nullptr : setLayoutHandles.data();
    layoutInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    layoutInfo.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    const VkResult result = vkCreatePipelineLayout(device->vk, &layoutInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreatePipelineLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) vkDestroyPipelineLayout(device->vk, vk, nullptr);
    descriptorSetLayouts.clear();
}

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& sourceDesc)
    : device(device) {
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, sourceDesc);
    if (setLayout->vk == VK_NULL_HANDLE) return;
    desc = sourceDesc;
    desc.descriptorRanges = setLayout->ranges.empty() ? nullptr : setLayout->ranges.data();
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    if (boundless) {
        const uint32_t declared = setLayout->ranges.back().count;
        variableCount = desc.boundlessRangeSize != 0 ? desc.boundlessRangeSize : 1;
        if (variableCount > declared) {
            fprintf(stderr, "[renderer] Boundless range of %u descriptors cut to its declared %u.\n", variableCount,
                    declared);
            variableCount = declared;
        }
    }
    std::map<VkDescriptorType, uint32_t> typeCounts;
    for (uint32_t r = 0; r < desc.descriptorRangesCount; r++) {
        const bool last = r + 1 == desc.descriptorRangesCount;
        const uint32_t count = (boundless && last) ? variableCount : desc.descriptorRanges[r].count;
        typeCounts[setLayout->setBindings[r].descriptorType] += count;
    }
    std::vector<VkDescriptorPoolSize> poolSizes;
    for (const auto& [type, count] : typeCounts) {
        if (count > 0) poolSizes.push_back({type, count});
    }
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = uint32_t(poolSizes.size());
    poolInfo.pPoolSizes = poolSizes.empty() ? nullptr : poolSizes.data();
    VkResult result = vkCreateDescriptorPool(device->vk, &poolInfo, nullptr, &descriptorPool);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkCreateDescriptorPool", result);
        descriptorPool = VK_NULL_HANDLE;
        return;
    }
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    variableInfo.descriptorSetCount = 1;
    variableInfo.pDescriptorCounts = &variableCount;
    VkDescriptorSetAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocateInfo.pNext = boundless ? &variableInfo : nullptr;
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    result = vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        reportVulkanFailure("vkAllocateDescriptorSets", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    setLayout.reset();
}

void VulkanDescriptorSet::setDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                                        const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView,
                                        void* next) {
    const auto slot = locateDescriptor(desc, variableCount, descriptorIndex);
    if (!slot) {
        fprintf(stderr, "[renderer] Descriptor index %u is past the end of its set; nothing written.\n",
                descriptorIndex);
        return;
    }
    const VkDescriptorSetLayoutBinding& binding = setLayout->setBindings[slot->rangeIndex];
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.pNext = next;
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    write.dstArrayElement = slot->arrayElement;
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelBufferView;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

static bool typeOfIndex(const VulkanDescriptorSet& set, uint32_t index, VkDescriptorType* type) {
    const auto slot = locateDescriptor(set.desc, set.variableCount, index);
    if (!slot) return false;
    *type = set.setLayout->setBindings[slot->rangeIndex].descriptorType;
    return true;
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    if (buffer == nullptr) return;
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    if (!typeOfIndex(*this, descriptorIndex, &type)) {
        fprintf(stderr, "[renderer] Descriptor index %u is past the end of its set; nothing written.\n",
                descriptorIndex);
        return;
    }
    const bool texel =
        type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    if (texel && bufferFormattedView == nullptr) {
        fprintf(stderr, "[renderer] A formatted-buffer descriptor needs a formatted view; nothing written.\n");
        return;
    }
    const DescriptorBufferRange range = descriptorBufferRange(vulkanBuffer->desc.size, bufferSize, bufferStructuredView,
                                                              bufferFormattedView != nullptr);
    VkDescriptorBufferInfo bufferInfo{vulkanBuffer->vk, range.offset, range.range};
    const VkBufferView* texelView = nullptr;
    VkBufferView view = VK_NULL_HANDLE;
    if (bufferFormattedView != nullptr) {
        view = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        texelView = &view;
    }
    setDescriptor(descriptorIndex, texel ? nullptr : &bufferInfo, nullptr, texel ? texelView : nullptr, nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (texture == nullptr) return;
    VkDescriptorImageInfo imageInfo{};
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                                 : static_cast<const VulkanTexture*>(texture)->imageView;
    imageInfo.imageLayout = toVk(textureLayout);
    setDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) return;
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    setDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) return;
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures = &static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    setDescriptor(descriptorIndex, nullptr, nullptr, nullptr, &structureInfo);
}

}  // namespace PRISMO
