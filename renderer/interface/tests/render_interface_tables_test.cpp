/*
 * Checks the format size table, the defaults of the description records and the two builders. The
 * builder tests follow indices and pointers through begin, the add calls and end, including what
 * must survive once a source builder is destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "renderer/interface/render_builders.h"

using namespace PRISMO;

TEST(RenderFormatSize, TableOfFormats) {
    struct Case {
        uint32_t format;
        uint32_t size;
    };
    // Both ends of each run of equal sizes are listed, so a boundary shifted by one fails. The
    // values 0, 74 and 1000 cover the fallback size of 1.
    const Case cases[] = {{0, 1},   {1, 16},  {4, 16},  {5, 12},  {8, 12},  {9, 8},   {10, 8}, {18, 8},
                          {19, 4},  {24, 4},  {32, 4},  {35, 4},  {36, 2},  {43, 2},  {47, 2}, {48, 1},
                          {52, 1},  {53, 8},  {54, 8},  {55, 8},  {56, 16}, {61, 16}, {62, 8}, {64, 8},
                          {65, 16}, {70, 16}, {71, 16}, {73, 16}, {74, 1},  {1000, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(RenderFormatSize(RenderFormat(c.format)), c.size) << "format " << c.format;
    }
}

TEST(RenderFormatSize, FootprintRowLayoutRoundsBlocks) {
    // Ten texels need three 4x4 blocks: 3 * 8 bytes per row, and both dimensions round up to 12.
    const RenderFootprintLayout bc1 = RenderFootprintRowLayout(RenderFormat::BC1_UNORM, 10, 10, 10);
    EXPECT_EQ(bc1.rowPitch, 24u);
    EXPECT_EQ(bc1.width, 12u);
    EXPECT_EQ(bc1.height, 12u);
    // The pitch comes from the row width, 16 * 4 = 64, and not from the picture's width of 10. An
    // uncompressed format keeps its height of 7 unrounded.
    const RenderFootprintLayout rgba = RenderFootprintRowLayout(RenderFormat::R8G8B8A8_UNORM, 10, 7, 16);
    EXPECT_EQ(rgba.rowPitch, 64u);
    EXPECT_EQ(rgba.width, 10u);
    EXPECT_EQ(rgba.height, 7u);
}

// Code that fills in only some fields gets these values for the rest, so a changed default can
// alter its behaviour without a compile error.
TEST(RenderRecords, Defaults) {
    const RenderTextureDesc texture;
    EXPECT_EQ(texture.multisampling.sampleCount, 1u);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.height, 0u);
    EXPECT_EQ(texture.depth, 0u);
    EXPECT_EQ(texture.mipLevels, 0u);
    EXPECT_EQ(texture.format, RenderFormat::UNKNOWN);
    EXPECT_EQ(texture.dimension, RenderTextureDimension::UNKNOWN);
    EXPECT_EQ(texture.flags, 0u);
    EXPECT_FALSE(texture.committed);
    EXPECT_FALSE(texture.multisampling.sampleLocationsEnabled);
    EXPECT_EQ(texture.optimizedClearValue, nullptr);

    const RenderSamplerDesc sampler;
    EXPECT_EQ(sampler.maxAnisotropy, 16u);
    EXPECT_EQ(sampler.comparisonFunc, RenderComparisonFunction::LESS_EQUAL);
    EXPECT_EQ(sampler.borderColor, RenderBorderColor::OPAQUE_BLACK);
    uint32_t maxLodBits;
    // Comparing the bits demands exactly the largest finite float; memcpy reads them without
    // breaking the aliasing rules.
    std::memcpy(&maxLodBits, &sampler.maxLOD, 4);
    EXPECT_EQ(maxLodBits, 0x7F7FFFFFu);
    EXPECT_EQ(sampler.shaderVisibility, RenderShaderVisibility::ALL);

    const RenderGraphicsPipelineDesc pipeline;
    EXPECT_EQ(pipeline.primitiveTopology, RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(pipeline.cullMode, RenderCullMode::NONE);
    EXPECT_EQ(pipeline.logicOp, RenderLogicOperation::NOOP);
    EXPECT_EQ(pipeline.depthFunction, RenderComparisonFunction::NEVER);
    EXPECT_EQ(pipeline.multisampling.sampleCount, 1u);
    EXPECT_EQ(pipeline.renderTargetCount, 0u);
    // One check covers three flags and fails if one or more of them is set.
    EXPECT_FALSE(pipeline.depthEnabled || pipeline.depthWriteEnabled || pipeline.logicOpEnabled);
    // Blending is off by default, yet each slot still writes all colour channels.
    for (const RenderBlendDesc& blend : pipeline.renderTargetBlend) {
        EXPECT_FALSE(blend.blendEnabled);
        EXPECT_EQ(blend.renderTargetWriteMask, RenderColorWriteEnable::ALL);
    }
    EXPECT_EQ(pipeline.depthTargetFormat, RenderFormat::UNKNOWN);
}

TEST(RenderDescriptorSetBuilder, IndicesFollowRangeCounts) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    // Each add returns the sum of the counts before it: 0, then 0 + 1 = 1, then 1 + 4 = 5, with 7
    // descriptors in total.
    EXPECT_EQ(builder.addTexture(0, 1), 0u);
    EXPECT_EQ(builder.addConstantBuffer(1, 4), 1u);
    EXPECT_EQ(builder.addSampler(2, 2), 5u);
    EXPECT_EQ(builder.descriptorCount, 7u);
    builder.end(true, 300);
    // This counts ranges, so it is 3 and not the 7 descriptors they hold.
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 3u);
    EXPECT_TRUE(builder.descriptorSetDesc.lastRangeIsBoundless);
    EXPECT_EQ(builder.descriptorSetDesc.boundlessRangeSize, 300u);
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRanges[1].count, 4u);

    // A reused builder starts from nothing.
    builder.begin();
    EXPECT_EQ(builder.descriptorSetDesc.descriptorRangesCount, 0u);
    EXPECT_EQ(builder.addTexture(0), 0u);
}

TEST(RenderPipelineLayoutBuilder, CopiesOutliveSetBuilders) {
    // The addresses are made up, which works because the builders only copy these pointers and the
    // test only compares them.
    const RenderSampler* fakeSamplers[2] = {reinterpret_cast<const RenderSampler*>(0x10),
                                            reinterpret_cast<const RenderSampler*>(0x20)};
    RenderPipelineLayoutBuilder layout;
    layout.begin(false, true);
    layout.addPushConstant(0, 0, 72, RenderShaderStageFlag::VERTEX);
    const RenderSampler* const* setSamplerArray = nullptr;
    {
        // The scope destroys this builder before the layout is finished and checked, so the layout
        // has to hold copies of the ranges and the sampler array.
        RenderDescriptorSetBuilder first;
        first.begin();
        first.addImmutableSampler(0, fakeSamplers, 2);
        first.addTexture(1, 8);
        first.end();
        // Remembers where the set builder kept its sampler array. The address is only compared
        // later, as the array is gone by then.
        setSamplerArray = first.descriptorSetDesc.descriptorRanges[0].immutableSampler;
        EXPECT_EQ(layout.addDescriptorSet(first), 0u);
        for (int i = 0; i < 20; i++) {  // many sets force the range vector to move
            RenderDescriptorSetBuilder other;
            other.begin();
            other.addConstantBuffer(0);
            other.addStructuredBuffer(1, 3);
            other.end();
            // The first set took index 0, so these run from 1 to 20.
            EXPECT_EQ(layout.addDescriptorSet(other), uint32_t(i + 1));
        }
    }
    layout.end();
    const RenderPipelineLayoutDesc& desc = layout.layoutDesc;
    // The counts are asserted because the lines below index the arrays, and going on with a wrong
    // count could read past their end.
    ASSERT_EQ(desc.descriptorSetDescsCount, 21u);
    ASSERT_EQ(desc.pushConstantRangesCount, 1u);
    EXPECT_EQ(desc.pushConstantRanges[0].size, 72u);
    EXPECT_EQ(desc.pushConstantRanges[0].offset, 0u);
    EXPECT_TRUE(desc.allowInputLayout);
    const RenderDescriptorRange* ranges = desc.descriptorSetDescs[0].descriptorRanges;
    ASSERT_NE(ranges[0].immutableSampler, nullptr);
    // A different address shows that the layout has an array of its own; the next check shows that
    // its contents were carried over.
    EXPECT_NE(static_cast<const void*>(ranges[0].immutableSampler), static_cast<const void*>(setSamplerArray));
    EXPECT_EQ(ranges[0].immutableSampler[1], fakeSamplers[1]);
    EXPECT_EQ(ranges[1].count, 8u);
    // The last set starts at 2 + 19 * 2 = 40 in the shared range vector, so this reads element 41
    // and would expose a wrong start index or a stale pointer.
    EXPECT_EQ(desc.descriptorSetDescs[20].descriptorRanges[1].count, 3u);
    EXPECT_EQ(desc.descriptorSetDescs[20].descriptorRanges[1].type, RenderDescriptorRangeType::STRUCTURED_BUFFER);
}
