/*
 * Turns renderer descriptions of descriptor ranges into Vulkan set layouts, pipeline layouts and
 * descriptor sets, and writes resources into those sets. A pipeline layout builds one set layout
 * per described set, while a descriptor set builds a private one plus a pool for itself alone.
 * Each set layout keeps its ranges and Vulkan bindings in parallel, so a position in one is valid
 * in the other. The typed setters fill the matching Vulkan info structure and hand it to
 * setDescriptor, which resolves the flat index and issues the update. Handles are destroyed
 * through a raw device pointer, so the device must outlive these objects.
 */
#include <map>

#include "base/platform/log.h"
#include "vulkan_backend.h"

namespace PRISMO {

// Makes two passes over a private copy of the ranges: the first gathers immutable samplers, the
// second builds one binding per range in the same order. That order must be kept, because
// poolSizesFor and setDescriptor index setBindings with a position in ranges. Returns null for an
// unknown range type or a failed Vulkan call.
std::unique_ptr<VulkanDescriptorSetLayout> VulkanDescriptorSetLayout::create(VulkanDevice* device,
                                                                             const RenderDescriptorSetDesc& desc) {
    std::vector<RenderDescriptorRange> ranges(desc.descriptorRanges,
                                              desc.descriptorRanges + desc.descriptorRangesCount);
    // Per-thread scratch whose capacity is reused between calls. Both vectors still hold the
    // previous call's contents until they are cleared or reassigned below.
    thread_local std::vector<VkSampler> immutableSamplers;
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    immutableSamplers.clear();
    // All sampler handles must be in place before the second loop takes pointers into the vector,
    // since a later push_back could reallocate it and leave those pointers dangling.
    for (const RenderDescriptorRange& range : ranges) {
        if (range.immutableSampler == nullptr) continue;
        for (uint32_t i = 0; i < range.count; i++) {
            immutableSamplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[i])->vk);
        }
    }
    std::vector<VkDescriptorSetLayoutBinding> setBindings;
    // Start of the next run of samplers in the shared array. For ranges with 2 immutable samplers,
    // none, and 3, the first binding points at element 0, the third at element 2, and the offset
    // ends at 5.
    size_t samplerOffset = 0;
    for (const RenderDescriptorRange& range : ranges) {
        const auto type = toVk(range.type);
        // No Vulkan object exists yet at this point, so an early return has nothing to destroy.
        if (!type) {
            platform::log::print(platform::log::Area::Renderer, "Descriptor range of unknown type %u refused.",
                                 unsigned(range.type));
            return nullptr;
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
    // Vulkan allows a variable count only on the binding with the highest number, so the last
    // range must also carry the largest binding value. Partial binding permits array elements to
    // stay unwritten as long as shaders do not use them.
    if (!ranges.empty() && desc.lastRangeIsBoundless) {
        // The flags array needs one entry per binding. The assign also wipes flags left by an
        // earlier call, so just the last entry ends up non-zero.
        bindingFlags.assign(ranges.size(), 0);
        bindingFlags.back() =
            VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = uint32_t(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        layoutInfo.pNext = &flagsInfo;
    }
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    const VkResult result = vkCreateDescriptorSetLayout(device->vk, &layoutInfo, nullptr, &layout);
    if (!vulkanSucceeded("vkCreateDescriptorSetLayout", result)) return nullptr;
    // The sampler handles lived in per-thread scratch storage; only the binding types are read later.
    for (VkDescriptorSetLayoutBinding& binding : setBindings) binding.pImmutableSamplers = nullptr;
    return std::unique_ptr<VulkanDescriptorSetLayout>(
        new VulkanDescriptorSetLayout(device, layout, std::move(setBindings), std::move(ranges)));
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() { vkDestroyDescriptorSetLayout(device->vk, vk, nullptr); }

// Copies the push constant ranges and creates every set layout first, then joins them in one
// Vulkan object. The result owns the set layouts and keeps the push constant ranges.
std::unique_ptr<VulkanPipelineLayout> VulkanPipelineLayout::create(VulkanDevice* device,
                                                                   const RenderPipelineLayoutDesc& desc) {
    std::vector<VkPushConstantRange> pushConstantRanges;
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toVkShaderStages(range.stageFlags), range.offset, range.size});
    }
    // One vector owns the layouts, the other is the flat handle array Vulkan reads. Both follow
    // the order of descriptorSetDescs, and that position becomes the set number used by shaders.
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> setLayouts;
    std::vector<VkDescriptorSetLayout> setLayoutHandles;
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        auto setLayout = VulkanDescriptorSetLayout::create(device, desc.descriptorSetDescs[i]);
        // One failed set layout fails the whole pipeline layout; those already collected are
        // destroyed along with the vector.
        if (setLayout == nullptr) return nullptr;
        setLayoutHandles.push_back(setLayout->vk);
        setLayouts.push_back(std::move(setLayout));
    }
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = uint32_t(setLayoutHandles.size());
    layoutInfo.pSetLayouts = setLayoutHandles.empty() ? nullptr : setLayoutHandles.data();
    layoutInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    layoutInfo.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreatePipelineLayout", vkCreatePipelineLayout(device->vk, &layoutInfo, nullptr, &layout))) {
        return nullptr;
    }
    return std::unique_ptr<VulkanPipelineLayout>(
        new VulkanPipelineLayout(device, layout, std::move(pushConstantRanges), std::move(setLayouts)));
}

// The pipeline layout goes first, then the set layouts it was made from; clear() runs their
// destructors here, while the device pointer is still at hand.
VulkanPipelineLayout::~VulkanPipelineLayout() {
    vkDestroyPipelineLayout(device->vk, vk, nullptr);
    descriptorSetLayouts.clear();
}

namespace {

// The pool of one set: as many descriptors of each type as its ranges hold, the boundless one at its used size.
std::vector<VkDescriptorPoolSize> poolSizesFor(const VulkanDescriptorSetLayout& layout, bool boundless,
                                               uint32_t variableCount) {
    // Ranges sharing a type are summed into one entry. Sampled images 4, samplers 2 and a
    // boundless sampled image range using 16 of a declared 1000 give 20 sampled images and 2
    // samplers.
    std::map<VkDescriptorType, uint32_t> typeCounts;
    for (size_t r = 0; r < layout.ranges.size(); r++) {
        const bool last = r + 1 == layout.ranges.size();
        const uint32_t count = (boundless && last) ? variableCount : layout.ranges[r].count;
        typeCounts[layout.setBindings[r].descriptorType] += count;
    }
    std::vector<VkDescriptorPoolSize> poolSizes;
    for (const auto& [type, count] : typeCounts) {
        // Vulkan requires a non-zero count in each pool size, so types whose ranges are all empty
        // are dropped.
        if (count > 0) poolSizes.push_back({type, count});
    }
    return poolSizes;
}

}  // namespace

// Builds the layout, then a pool sized for it, then allocates the single set. The layout is
// created anew from desc rather than taken from a pipeline layout; Vulkan accepts the set with a
// pipeline layout whose set layout is identically defined, so both must be described alike.
std::unique_ptr<VulkanDescriptorSet> VulkanDescriptorSet::create(VulkanDevice* device,
                                                                 const RenderDescriptorSetDesc& desc) {
    auto setLayout = VulkanDescriptorSetLayout::create(device, desc);
    if (setLayout == nullptr) return nullptr;
    const bool boundless = desc.lastRangeIsBoundless && !setLayout->ranges.empty();
    uint32_t variableCount = 0;
    if (boundless) {
        // A requested size of 0 becomes 1, and anything above the declared count is cut: with 1024
        // declared, 0 gives 1, 300 stays 300 and 4096 gives 1024. The same number sizes the pool,
        // the allocation and later index lookups, so the three must not diverge.
        const uint32_t declared = setLayout->ranges.back().count;
        variableCount = desc.boundlessRangeSize != 0 ? desc.boundlessRangeSize : 1;
        if (variableCount > declared) {
            platform::log::print(platform::log::Area::Renderer,
                                 "Boundless range of %u descriptors cut to its declared %u.", variableCount, declared);
            variableCount = declared;
        }
    }
    const std::vector<VkDescriptorPoolSize> poolSizes = poolSizesFor(*setLayout, boundless, variableCount);
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = uint32_t(poolSizes.size());
    poolInfo.pPoolSizes = poolSizes.empty() ? nullptr : poolSizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkCreateDescriptorPool", vkCreateDescriptorPool(device->vk, &poolInfo, nullptr, &pool))) {
        return nullptr;
    }
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    variableInfo.descriptorSetCount = 1;
    variableInfo.pDescriptorCounts = &variableCount;
    VkDescriptorSetAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    // The count structure is chained only when the layout was created with the variable count
    // flag, which uses the same condition: a boundless last range and at least one range.
    allocateInfo.pNext = boundless ? &variableInfo : nullptr;
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!vulkanSucceeded("vkAllocateDescriptorSets", vkAllocateDescriptorSets(device->vk, &allocateInfo, &set))) {
        // No object owns the pool yet, so it has to be destroyed by hand here; the layout is
        // released by its unique_ptr.
        vkDestroyDescriptorPool(device->vk, pool, nullptr);
        return nullptr;
    }
    return std::unique_ptr<VulkanDescriptorSet>(
        new VulkanDescriptorSet(device, std::move(setLayout), desc, variableCount, pool, set));
}

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* device, std::unique_ptr<VulkanDescriptorSetLayout> layout,
                                         const RenderDescriptorSetDesc& sourceDesc, uint32_t variableCount,
                                         VkDescriptorPool pool, VkDescriptorSet vk)
    : vk(vk),
      setLayout(std::move(layout)),
      descriptorPool(pool),
      device(device),
      desc(sourceDesc),
      variableCount(variableCount) {
    // Points the stored description at the layout's own copy of the ranges, so index lookups do
    // not depend on the caller's array after creation. It must read the setLayout member, because
    // the layout parameter has already been moved from.
    desc.descriptorRanges = setLayout->ranges.empty() ? nullptr : setLayout->ranges.data();
}

// Destroying the pool also frees the set allocated from it, so the set needs no call of its own.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
    setLayout.reset();
}

// Common end of all the setters: writes one descriptor at a flat index counted across the ranges.
// The caller passes the info pointer that suits the descriptor type and null for the rest; Vulkan
// reads them during the call, so pointers to locals are enough.
void VulkanDescriptorSet::setDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                                        const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView,
                                        void* next) {
    const auto slot = locateDescriptor(desc, variableCount, descriptorIndex);
    if (!slot) {
        platform::log::print(platform::log::Area::Renderer,
                             "Descriptor index %u is past the end of its set; nothing written.", descriptorIndex);
        return;
    }
    // The range position selects the binding, whose number may differ from it. A slot with
    // rangeIndex 1 and arrayElement 2 writes element 2 of whatever binding number setBindings[1]
    // holds.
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

// Looks up the Vulkan type behind a flat index with the same lookup setDescriptor uses. On false,
// the output is left untouched.
static bool typeOfIndex(const VulkanDescriptorSet& set, uint32_t index, VkDescriptorType* type) {
    const auto slot = locateDescriptor(set.desc, set.variableCount, index);
    if (!slot) return false;
    *type = set.setLayout->setBindings[slot->rangeIndex].descriptorType;
    return true;
}

// Needs the descriptor type before writing, because texel buffers are described by a buffer view
// and other buffers by handle, offset and range. A null buffer leaves the descriptor as it was.
void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* bufferStructuredView,
                                    const RenderBufferFormattedView* bufferFormattedView) {
    if (buffer == nullptr) return;
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
    if (!typeOfIndex(*this, descriptorIndex, &type)) {
        platform::log::print(platform::log::Area::Renderer,
                             "Descriptor index %u is past the end of its set; nothing written.", descriptorIndex);
        return;
    }
    const bool texel =
        type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    if (texel && bufferFormattedView == nullptr) {
        platform::log::print(platform::log::Area::Renderer,
                             "A formatted-buffer descriptor needs a formatted view; nothing written.");
        return;
    }
    const DescriptorBufferRange range = descriptorBufferRange(vulkanBuffer->desc.size, bufferSize, bufferStructuredView,
                                                              bufferFormattedView != nullptr);
    VkDescriptorBufferInfo bufferInfo{vulkanBuffer->vk, range.offset, range.range};
    const VkBufferView* texelView = nullptr;
    // Local copy of the handle, since the write takes a pointer to it; it lives until
    // setDescriptor has returned.
    VkBufferView view = VK_NULL_HANDLE;
    if (bufferFormattedView != nullptr) {
        view = static_cast<const VulkanBufferFormattedView*>(bufferFormattedView)->vk;
        texelView = &view;
    }
    // Exactly one of the two pointers is set, chosen by the descriptor type and not by which views
    // were passed. A formatted view given for a non-texel descriptor is therefore not written.
    setDescriptor(descriptorIndex, texel ? nullptr : &bufferInfo, nullptr, texel ? texelView : nullptr, nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (texture == nullptr) return;
    VkDescriptorImageInfo imageInfo{};
    // Without an explicit view, the texture's own imageView is used. The layout given must be the
    // one the image is in when shaders access it.
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                                 : static_cast<const VulkanTexture*>(texture)->imageView;
    imageInfo.imageLayout = toVk(textureLayout);
    setDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) return;
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    // Vulkan ignores the layout and view for a plain sampler descriptor, so neither needs a real
    // value.
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    setDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

// Acceleration structures have no info pointer in the write structure; the handle travels in an
// extension structure on the pNext chain, which is why the other three arguments are null.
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
