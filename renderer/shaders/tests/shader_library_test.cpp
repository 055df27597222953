// The library's set-up on lavapipe with validation: every record exists with its layout, formats follow the HDR
// switch, multisampled records follow the sample count, and what the device lacks stops set-up with a reason.
#include "renderer/shaders/shader_library.h"

#include <gtest/gtest.h>

#include "library_fixture.h"
#include "renderer/shaders/descriptor_sets.h"

namespace prismo_test {
namespace {

using L = ShaderLibrary;

// A pointer to member names a record without tying it to an instance, so one table serves any
// library a test builds. The name is there for the failure text.
struct RecordName {
    ShaderRecord ShaderLibrary::*member;
    const char* name;
};

const RecordName CommonRecords[] = {
    {&L::bicubicScaling, "bicubicScaling"},
    {&L::boxFilter, "boxFilter"},
    {&L::compose, "compose"},
    {&L::idle, "idle"},
    {&L::fbChangesClear, "fbChangesClear"},
    {&L::fbReadAnyChanges, "fbReadAnyChanges"},
    {&L::fbReadAnyFull, "fbReadAnyFull"},
    {&L::fbReinterpret, "fbReinterpret"},
    {&L::fbWriteColor, "fbWriteColor"},
    {&L::fbWriteDepth, "fbWriteDepth"},
    {&L::fbWriteDepthMS, "fbWriteDepthMS"},
    {&L::gaussianFilterRGB3x3, "gaussianFilterRGB3x3"},
    {&L::histogramAverage, "histogramAverage"},
    {&L::histogramClear, "histogramClear"},
    {&L::histogramSet, "histogramSet"},
    {&L::luminanceHistogram, "luminanceHistogram"},
    {&L::rspModify, "rspModify"},
    {&L::rspProcess, "rspProcess"},
    {&L::rspSmoothNormal, "rspSmoothNormal"},
    {&L::rspWorld, "rspWorld"},
    {&L::textureCopy, "textureCopy"},
    {&L::textureDecode, "textureDecode"},
    {&L::textureDecodeBatch, "textureDecodeBatch"},
    {&L::videoInterfaceNearest, "videoInterfaceNearest"},
    {&L::videoInterfaceLinear, "videoInterfaceLinear"},
    {&L::videoInterfacePixel, "videoInterfacePixel"},
};

// These eight are expected at one sample as well as at four. The other three multisampling
// records, the two MS copies and the resolve, depend on the count and are checked by hand in the
// test below.
const RecordName AlwaysMultisampling[] = {
    {&L::fbChangesDrawColor, "fbChangesDrawColor"},
    {&L::fbChangesDrawDepth, "fbChangesDrawDepth"},
    {&L::rtCopyDepthToColor, "rtCopyDepthToColor"},
    {&L::rtCopyColorToDepth, "rtCopyColorToDepth"},
    {&L::postProcess, "postProcess"},
    {&L::debug, "debug"},
    {&L::rspVertexTestZ, "rspVertexTestZ"},
    {&L::rspVertexTestZMS, "rspVertexTestZMS"},
};

TEST_F(ShaderLibraryTest, RecordsStartEmpty) {
    // Construction takes no device, so it can do no more than store the two switches. Records and
    // samplers stay empty until a set-up call.
    ShaderLibrary library(true, true);
    EXPECT_TRUE(library.usesHDR);
    EXPECT_TRUE(library.hardwareResolve);
    for (const RecordName& record : CommonRecords) EXPECT_TRUE((library.*record.member).empty()) << record.name;
    EXPECT_EQ(library.samplerLibrary.linear.wrapWrap, nullptr);
}

// All 26 common and 11 multisampling records at one and four samples (the counts lavapipe offers).
TEST_F(ShaderLibraryTest, BothSetupsFillEveryRecordAtOneAndFourSamples) {
    // The two counts stand for the two shapes of the library: one sample has no multisampled
    // variants, four has them.
    for (uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        auto library = makeLibrary(false, samples);
        for (const RecordName& record : CommonRecords) {
            EXPECT_NE((library.get()->*record.member).pipeline, nullptr) << record.name;
            EXPECT_NE((library.get()->*record.member).pipelineLayout, nullptr) << record.name;
        }
        for (const RecordName& record : AlwaysMultisampling) {
            EXPECT_NE((library.get()->*record.member).pipeline, nullptr) << record.name;
            EXPECT_NE((library.get()->*record.member).pipelineLayout, nullptr) << record.name;
        }
        // The copy layouts exist for every count; the multisampled pipelines and the resolve only with a variant.
        EXPECT_NE(library->rtCopyDepthToColorMS.pipelineLayout, nullptr);
        EXPECT_NE(library->rtCopyColorToDepthMS.pipelineLayout, nullptr);
        // Comparing two booleans checks both directions: the pipeline must be there at four
        // samples and must be missing at one.
        EXPECT_EQ(library->rtCopyDepthToColorMS.pipeline != nullptr, samples == 4);
        EXPECT_EQ(library->rtCopyColorToDepthMS.pipeline != nullptr, samples == 4);
        EXPECT_EQ(library->textureResolve.pipeline != nullptr, samples == 4);
        // The resolve differs from the two copies: at one sample even its layout is missing.
        EXPECT_EQ(library->textureResolve.pipelineLayout != nullptr, samples == 4);
        for (const SamplerSet* set : {&library->samplerLibrary.linear, &library->samplerLibrary.nearest}) {
            // Both filters carry ten samplers, reached by index so that no address-mode pair is
            // left out.
            for (uint32_t i = 0; i < 10; i++) EXPECT_NE(set->at(i), nullptr) << i;
        }
    }
}

TEST_F(ShaderLibraryTest, ColourFormatFollowsUsesHDR) {
    // The format depends on the constructor switch alone, so libraries without any set-up can
    // answer.
    EXPECT_EQ(ShaderLibrary(true, false).colorBufferFormat(), RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(ShaderLibrary(false, false).colorBufferFormat(), RenderFormat::R8G8B8A8_UNORM);
    // Both build their pipelines for their own format (a mismatch would be a validation message when drawn).
    for (bool hdr : {false, true}) {
        auto library = makeLibrary(hdr, 1);
        EXPECT_NE(library->textureCopy.pipeline, nullptr);
    }
}

// A drop to a count without variants removes the multisampled records of the earlier run.
TEST_F(ShaderLibraryTest, MultisampledVariantsOfAnEarlierRunAreDropped) {
    auto library = makeLibrary(false, 4);
    ASSERT_NE(library->textureResolve.pipeline, nullptr);
    // Left at its default count, which has to be one without variants for the checks below to
    // hold.
    RenderMultisampling one;
    ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), one));
    // The resolve record must be wholly empty, while for the two copies just the pipeline is
    // tested, since their layouts exist at any count.
    EXPECT_TRUE(library->textureResolve.empty());
    EXPECT_EQ(library->rtCopyDepthToColorMS.pipeline, nullptr);
    EXPECT_EQ(library->rtCopyColorToDepthMS.pipeline, nullptr);
    EXPECT_NE(library->rtCopyDepthToColor.pipeline, nullptr);
}

TEST_F(ShaderLibraryTest, RefusedSampleCountLeavesTheRecordsAsTheyWere) {
    auto library = makeLibrary(false, 4);
    // The addresses are taken before the refused calls. Finding the same ones afterwards shows
    // that the records were not cleared or replaced.
    const RenderPipeline* resolve = library->textureResolve.pipeline.get();
    const RenderPipeline* debug = library->debug.pipeline.get();
    // Eight is a real count that lavapipe does not offer, three is not a power of two and zero is
    // no count at all. The same library goes through all three, so a refusal must also leave it
    // fit for the next call.
    for (uint32_t samples : {8u, 3u, 0u}) {
        SCOPED_TRACE(samples);
        RenderMultisampling refused;
        refused.sampleCount = samples;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), refused));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("samples"), std::string::npos);
        EXPECT_EQ(library->textureResolve.pipeline.get(), resolve);
        EXPECT_EQ(library->debug.pipeline.get(), debug);
    }
}

// One way to take a feature from the device. common says that the first set-up stage should
// already fail, and message is a piece of the text it should print.
struct MissingCase {
    const char* what;
    std::function<void(RestrictedDevice&)> restrict;
    bool common;
    const char* message;
};

TEST_F(ShaderLibraryTest, MissingFeaturesStopSetupNamingThem) {
    const MissingCase cases[] = {
        {"storage without format", [](RestrictedDevice& d) { d.capabilities().storageImageWithoutFormat = false; },
         true, "without a format"},
        {"sampled images", [](RestrictedDevice& d) { d.capabilities().maxSampledImagesPerStage = 8192; }, false,
         "sampled-image limit"},
        {"descriptor indexing", [](RestrictedDevice& d) { d.capabilities().descriptorIndexing = false; }, false,
         "descriptor indexing"},
        {"depth samples", [](RestrictedDevice& d) { d.sampleCounts = 1; }, false, "samples"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new wrapper for each case keeps one restriction from leaking into the next, while the
        // real device underneath stays the same.
        RestrictedDevice restricted(device.get());
        c.restrict(restricted);
        ShaderLibrary library(false, false);
        RenderMultisampling four;
        four.sampleCount = 4;
        testing::internal::CaptureStderr();
        bool ok = library.setupCommonShaders(renderInterface.get(), &restricted);
        // The second stage runs when the first succeeded, so ok and the captured text belong to
        // whichever stage stopped. Four samples are requested so that the case with sampleCounts
        // cut to 1 has something to refuse.
        if (ok) ok = library.setupMultisamplingShaders(renderInterface.get(), &restricted, four);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // The debug record is made by the multisampling stage, so it must be empty whichever stage
        // failed.
        EXPECT_TRUE(library.debug.empty());
        // When the common stage itself stops, its records must be empty too. In the other cases
        // that stage may have filled them, so nothing is asked of idle.
        if (c.common) {
            EXPECT_TRUE(library.idle.empty());
        }
    }
}

TEST_F(ShaderLibraryTest, IdleRunsWithAnEmptyLayout) {
    auto library = makeLibrary();
    // The layout has no sets and no push constants, but it is still bound before the dispatch.
    // There is no expectation here, so a failure has to be reported by the fixture.
    run([&](RenderCommandList& l) {
        l.setPipeline(library->idle.pipeline.get());
        l.setComputePipelineLayout(library->idle.pipelineLayout.get());
        l.dispatch(1, 1, 1);
    });
}

// Description-only sets: complete layouts, immutable samplers included; flat indices as documented.
TEST_F(ShaderLibraryTest, DescriptorSetClassesDescribeTheirLayouts) {
    auto library = makeLibrary();
    const SamplerLibrary& samplers = library->samplerLibrary;

    // A null device builds the description and allocates no set, which is what the check on
    // descriptorSet confirms.
    VideoInterfaceDescriptorSet nearest(samplers.nearest.borderBorder.get(), nullptr);
    VideoInterfaceDescriptorSet linear(samplers.linear.borderBorder.get(), nullptr);
    EXPECT_EQ(nearest.descriptorSet, nullptr);
    // Fatal, because the checks below index the second range, where the immutable sampler sits.
    ASSERT_EQ(nearest.builder.descriptorSetDesc.descriptorRangesCount, 2u);
    EXPECT_EQ(nearest.builder.descriptorSetDesc.descriptorRanges[1].immutableSampler[0],
              samplers.nearest.borderBorder.get());
    EXPECT_NE(nearest.builder.descriptorSetDesc.descriptorRanges[1].immutableSampler[0],
              linear.builder.descriptorSetDesc.descriptorRanges[1].immutableSampler[0]);

    FramebufferRendererDescriptorCommonSet without(samplers, false, nullptr);
    FramebufferRendererDescriptorCommonSet with(samplers, true, nullptr);
    // The flag adds one range for the acceleration structure. The flat indices after it move up by
    // one, so byteAddressBuffers is 25 without it and 26 with it. Code that writes descriptors
    // must use the members instead of fixed numbers.
    EXPECT_EQ(without.builder.descriptorSetDesc.descriptorRangesCount, 66u);
    EXPECT_EQ(with.builder.descriptorSetDesc.descriptorRangesCount, 67u);
    EXPECT_EQ(without.accelerationStructure, 0u);
    EXPECT_EQ(with.byteAddressBuffers, without.byteAddressBuffers + 1);
    EXPECT_EQ(with.gDepth, without.gDepth + 1);
    EXPECT_EQ(without.byteAddressBuffers, 25u) << "bindings 1-25 hold one descriptor each";
    EXPECT_EQ(without.gShadingPosition - without.readWriteTextures, 1u);
    // Ranges 6 to 14 hold nine linear samplers and 15 to 23 the nine nearest ones, in the order of
    // at(): i = 8 looks at ranges 14 and 23. The tenth sampler of a set is not part of this
    // layout.
    for (uint32_t i = 0; i < 9; i++) {
        EXPECT_EQ(without.builder.descriptorSetDesc.descriptorRanges[6 + i].immutableSampler[0], samplers.linear.at(i));
        EXPECT_EQ(without.builder.descriptorSetDesc.descriptorRanges[15 + i].immutableSampler[0],
                  samplers.nearest.at(i));
    }

    // Created for zero textures, the set still describes its full capacity, so the layout does not
    // change with the number of textures in use.
    FramebufferRendererDescriptorTextureSet textures(nullptr, 0);
    EXPECT_TRUE(textures.builder.descriptorSetDesc.lastRangeIsBoundless);
    EXPECT_EQ(textures.builder.descriptorSetDesc.descriptorRanges[0].count, FramebufferRendererTextureCount);

    // With a real device the same kind of class also allocates its set.
    RSPProcessDescriptorSet process(device.get());
    EXPECT_NE(process.descriptorSet, nullptr);
    EXPECT_EQ(process.dstCol, 19u);
}

TEST_F(ShaderLibraryTest, SamplerDescriptionsFollowTheirSet) {
    // The caller picks the filter, the anisotropy switch and the U and V modes. W stays clamped
    // whatever the other two are.
    const RenderSamplerDesc linear =
        samplerSetDesc(RenderFilter::LINEAR, true, RenderTextureAddressMode::WRAP, RenderTextureAddressMode::MIRROR);
    EXPECT_EQ(linear.mipLODBias, -0.25f);
    EXPECT_TRUE(linear.anisotropyEnabled);
    EXPECT_EQ(linear.maxAnisotropy, 16u);
    EXPECT_EQ(linear.addressW, RenderTextureAddressMode::CLAMP);
    EXPECT_EQ(linear.mipmapMode, RenderMipmapMode::LINEAR);
    // This is the largest float, so the level of detail has no upper clamp.
    EXPECT_EQ(linear.maxLOD, 3.4028235e38f);
    EXPECT_EQ(linear.borderColor, RenderBorderColor::OPAQUE_BLACK);
    EXPECT_FALSE(linear.comparisonEnabled);
    const RenderSamplerDesc nearest = samplerSetDesc(RenderFilter::NEAREST, false, RenderTextureAddressMode::BORDER,
                                                     RenderTextureAddressMode::BORDER);
    EXPECT_EQ(nearest.minFilter, RenderFilter::NEAREST);
    // The bias is the same as for the linear sampler, so it depends on neither the filter nor the
    // anisotropy switch.
    EXPECT_EQ(nearest.mipLODBias, -0.25f);
    EXPECT_FALSE(nearest.anisotropyEnabled);
}

}  // namespace
}  // namespace prismo_test
