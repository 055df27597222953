/*
 * Collects descriptor ranges, samplers and push constants step by step and then asks a device for
 * the finished object. Both builders are used in the same order: begin, the add calls, end, then
 * create. A layout can take its sets either from a finished description or from a set builder.
 * RenderDescriptorSetBase keeps a builder next to the set made from it, so the description's
 * storage lives as long as the set.
 */
#pragma once
// Builders that assemble descriptor-set and pipeline-layout descriptions. A builder owns copies of everything its
// description points to; the description stays valid while the builder lives and is not changed.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "renderer/interface/render_interface.h"

namespace PRISMO {

struct RenderDescriptorSetBuilder {
    // A list leaves its elements in place as it grows, so sampler arrays already pointed to by a
    // range keep their address when another one is added.
    std::list<std::vector<const RenderSampler*>> samplerPointerVectorList;
    // A vector may move its elements as it grows, so a pointer to the ranges is dependable only
    // once the last range is added.
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t descriptorCount = 0;

    void begin();
    uint32_t addRange(const RenderDescriptorRange& range);
    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addSampler(uint32_t binding, uint32_t count = 1);
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1);
    uint32_t addCombinedTextureSampler(uint32_t binding, uint32_t count = 1);
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* sampler);
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler** samplers, uint32_t count);
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Leaves the builder unchanged, so one description can serve several sets. The result may be
    // null and must be checked.
    std::unique_ptr<RenderDescriptorSet> create(RenderDevice* device) const;
};

struct RenderPipelineLayoutBuilder {
    std::vector<RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const RenderSampler*>> samplerPointerVectorList;
    std::vector<RenderDescriptorRange> descriptorRanges;
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    // Positions are kept as indices because they stay correct when descriptorRanges reallocates,
    // where pointers would dangle.
    std::vector<uint32_t> descriptorRangeIndexPerSet;
    RenderPipelineLayoutDesc layoutDesc;
    bool open = false;

    void begin(bool isLocal = false, bool allowInputLayout = false);
    void addPushConstant(uint32_t binding, uint32_t set, uint32_t size, RenderShaderStageFlags stageFlags);
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc& descriptorSetDesc);
    uint32_t addDescriptorSet(const RenderDescriptorSetBuilder& builder);
    void end();
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice* device) const;
};

// Base of the renderer's named descriptor sets: the builder and the set created from it. The set is released
// before the builder's storage.
struct RenderDescriptorSetBase {
    // Declared before the set so that member destruction, which runs in reverse order, also ends
    // with the builder.
    RenderDescriptorSetBuilder builder;
    std::unique_ptr<RenderDescriptorSet> descriptorSet;

    RenderDescriptorSetBase() = default;
    // A copy of the description could point into the storage of the source object. Declaring the
    // copy operations also suppresses the implicit moves, so these objects stay where they were
    // built.
    RenderDescriptorSetBase(const RenderDescriptorSetBase&) = delete;
    RenderDescriptorSetBase& operator=(const RenderDescriptorSetBase&) = delete;
    // Runs after the derived class's own members are gone, so the set must not need them while it
    // is released.
    virtual ~RenderDescriptorSetBase() { descriptorSet.reset(); }
};

}  // namespace PRISMO
