/*
 * Builds descriptor set and pipeline layout descriptions whose array pointers refer to storage
 * held by the builder itself. The set builder gathers ranges between begin and end; the layout
 * builder then copies those ranges, and the immutable sampler arrays behind them, into containers
 * of its own. Pointers to the range arrays are filled in by end, because adding a range can move
 * the earlier ones, so create belongs after end. A builder has to stay alive and unchanged while
 * its description is in use, and another begin empties it for reuse.
 */
#include "renderer/interface/render_builders.h"

namespace PRISMO {

// Clearing also frees the sampler arrays that earlier ranges point to, so a description copied out
// of the previous round must not be used after this.
void RenderDescriptorSetBuilder::begin() {
    samplerPointerVectorList.clear();
    descriptorRanges.clear();
    descriptorSetDesc = RenderDescriptorSetDesc();
    descriptorCount = 0;
    open = true;
}

// The returned index counts descriptors, not ranges: ranges of 1, 4 and 2 descriptors start at 0,
// 1 and 5 and leave descriptorCount at 7.
uint32_t RenderDescriptorSetBuilder::addRange(const RenderDescriptorRange& range) {
    const uint32_t firstIndex = descriptorCount;
    descriptorRanges.push_back(range);
    descriptorSetDesc.descriptorRangesCount++;
    descriptorCount += range.count;
    return firstIndex;
}

// Leaves immutableSampler at its default; addImmutableSampler fills it in afterwards, and the
// layout builder tests it for null.
static RenderDescriptorRange makeRange(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
    RenderDescriptorRange range;
    range.type = type;
    range.binding = binding;
    range.count = count;
    return range;
}

uint32_t RenderDescriptorSetBuilder::addConstantBuffer(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::CONSTANT_BUFFER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addFormattedBuffer(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::FORMATTED_BUFFER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addReadWriteFormattedBuffer(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addTexture(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::TEXTURE, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addReadWriteTexture(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::READ_WRITE_TEXTURE, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addSampler(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::SAMPLER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addStructuredBuffer(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::STRUCTURED_BUFFER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addReadWriteStructuredBuffer(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addAccelerationStructure(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, binding, count));
}
uint32_t RenderDescriptorSetBuilder::addCombinedTextureSampler(uint32_t binding, uint32_t count) {
    return addRange(makeRange(RenderDescriptorRangeType::COMBINED_TEXTURE_SAMPLER, binding, count));
}

// The address of the parameter is good only during this call, which is enough because the array
// overload copies the pointer out of it.
uint32_t RenderDescriptorSetBuilder::addImmutableSampler(uint32_t binding, const RenderSampler* sampler) {
    return addImmutableSampler(binding, &sampler, 1);
}

// Copies the array of pointers, not the samplers, so the caller's array may go away but the
// sampler objects must outlive the use of the description.
uint32_t RenderDescriptorSetBuilder::addImmutableSampler(uint32_t binding, const RenderSampler** samplers,
                                                         uint32_t count) {
    // List entries never move, so the range may point into the new entry right away.
    auto& samplerVector = samplerPointerVectorList.emplace_back(samplers, samplers + count);
    RenderDescriptorRange range = makeRange(RenderDescriptorRangeType::SAMPLER, binding, count);
    range.immutableSampler = samplerVector.data();
    return addRange(range);
}

void RenderDescriptorSetBuilder::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
    descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
    // data() of an empty vector need not be null, so a set without ranges gets an explicit null.
    descriptorSetDesc.descriptorRanges = descriptorRanges.empty() ? nullptr : descriptorRanges.data();
    descriptorSetDesc.descriptorRangesCount = uint32_t(descriptorRanges.size());
    open = false;
}

// Before end the description already counts its ranges but its pointer to them has not been set,
// so end has to come first.
std::unique_ptr<RenderDescriptorSet> RenderDescriptorSetBuilder::create(RenderDevice* device) const {
    return device->createDescriptorSet(descriptorSetDesc);
}

void RenderPipelineLayoutBuilder::begin(bool isLocal, bool allowInputLayout) {
    pushConstantRanges.clear();
    samplerPointerVectorList.clear();
    descriptorRanges.clear();
    descriptorSetDescs.clear();
    descriptorRangeIndexPerSet.clear();
    layoutDesc = RenderPipelineLayoutDesc();
    // The flags are stored after the reset, which would otherwise wipe them.
    layoutDesc.isLocal = isLocal;
    layoutDesc.allowInputLayout = allowInputLayout;
    open = true;
}

// Each range starts at offset 0; the caller chooses only its size, binding, set and stages.
void RenderPipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size,
                                                  RenderShaderStageFlags stageFlags) {
    RenderPushConstantRange range;
    range.binding = binding;
    range.set = set;
    range.offset = 0;
    range.size = size;
    range.stageFlags = stageFlags;
    pushConstantRanges.push_back(range);
    layoutDesc.pushConstantRangesCount++;
}

// Reads the ranges through the description's pointer, so a set builder must have reached end
// before it is added here. Afterwards that builder may be destroyed or reused.
uint32_t RenderPipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetDesc& descriptorSetDesc) {
    // The start is kept as an index because an address would go stale when the vector grows.
    descriptorRangeIndexPerSet.push_back(uint32_t(descriptorRanges.size()));
    descriptorSetDescs.push_back(descriptorSetDesc);
    for (uint32_t i = 0; i < descriptorSetDesc.descriptorRangesCount; i++) {
        RenderDescriptorRange range = descriptorSetDesc.descriptorRanges[i];
        // The copied range still points at the source's sampler array, which may die with the set
        // builder, so the pointers are copied and the range is redirected to the copy.
        if (range.immutableSampler != nullptr) {
            auto& samplerVector =
                samplerPointerVectorList.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = samplerVector.data();
        }
        descriptorRanges.push_back(range);
    }
    // The post-increment returns the index the new set received, starting at 0.
    return layoutDesc.descriptorSetDescsCount++;
}

uint32_t RenderPipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetBuilder& builder) {
    return addDescriptorSet(builder.descriptorSetDesc);
}

// Has to follow the last addDescriptorSet or addPushConstant, since a later one could move a
// vector that the description already points into.
void RenderPipelineLayoutBuilder::end() {
    layoutDesc.pushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    // The range vector may have moved while sets were added, so the set copies are pointed at it only now.
    for (size_t i = 0; i < descriptorSetDescs.size(); i++) {
        // Until now the copy still held the source's range pointer. With sets of 2, 0 and 3 ranges
        // the starts are 0, 2 and 2; the empty set gets null, as its start belongs to the third
        // set.
        descriptorSetDescs[i].descriptorRanges = descriptorSetDescs[i].descriptorRangesCount > 0
                                                     ? descriptorRanges.data() + descriptorRangeIndexPerSet[i]
                                                     : nullptr;
    }
    layoutDesc.descriptorSetDescs = descriptorSetDescs.empty() ? nullptr : descriptorSetDescs.data();
    open = false;
}

std::unique_ptr<RenderPipelineLayout> RenderPipelineLayoutBuilder::create(RenderDevice* device) const {
    return device->createPipelineLayout(layoutDesc);
}

}  // namespace PRISMO
