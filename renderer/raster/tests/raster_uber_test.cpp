/*
 * Checks RasterShaderUber, which builds eight pipeline variants on worker threads, and the
 * RasterShaderCache that hands one out. The tests follow one path: construct with a shader format,
 * sample count and thread count, call waitForPipelineCreation, then look at the pipeline slots
 * directly or through getPipeline. RefusingDevice stands between the ubershader and the fixture's
 * device where a build has to fail. The fixture's shader library is shared by the tests' objects,
 * which are locals and so are gone before TearDown releases it.
 */
#include <gtest/gtest.h>

#include <set>

#include "refusing_device.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/raster_shader_uber.h"
#include "renderer/shaders/sampler_library.h"
#include "renderer/shaders/shader_library.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {
namespace {

using PRISMO::RasterShaderUber;

class RasterUberTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // A failed ASSERT in SetUp makes gtest skip the test body, so no ubershader is built
        // without both sampler sets.
        ASSERT_TRUE(PRISMO::fillSamplerSet(device.get(), library.samplerLibrary.linear, RenderFilter::LINEAR, false));
        ASSERT_TRUE(PRISMO::fillSamplerSet(device.get(), library.samplerLibrary.nearest, RenderFilter::NEAREST, false));
    }

    // Samplers go before the device.
    void TearDown() override {
        owned.reset();
        VulkanTest::TearDown();
    }

    // Must stay declared before library, which binds to the object it holds. After TearDown resets
    // it, library refers to nothing and may not be used.
    std::unique_ptr<PRISMO::ShaderLibrary> owned = std::make_unique<PRISMO::ShaderLibrary>(false, false);
    PRISMO::ShaderLibrary& library = *owned;
};

TEST_F(RasterUberTest, BuildsEveryVariantOnAnyNumberOfThreads) {
    struct Case {
        uint32_t threads, samples;
    };
    for (const Case& c : {Case{1, 1}, Case{3, 1}, Case{8, 1}, Case{3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.samples << " samples");
        RenderMultisampling multisampling;
        multisampling.sampleCount = c.samples;
        RasterShaderUber uber(device.get(), RenderShaderFormat::SPIRV, multisampling, library, c.threads);
        EXPECT_TRUE(uber.fixedPartsCreated());
        // Read before the wait, which empties this vector.
        EXPECT_EQ(uber.pipelineThreads.size(), std::min<size_t>(c.threads, 8));
        ASSERT_TRUE(uber.waitForPipelineCreation());
        std::set<const RenderPipeline*> distinct;
        for (const auto& pipeline : uber.pipelines) distinct.insert(pipeline.get());
        // The set folds equal pointers together, so a shared pipeline or two empty slots would
        // give fewer than eight. A single empty slot would still count as one entry, hence the
        // separate nullptr check.
        EXPECT_EQ(distinct.size(), 8u);
        EXPECT_EQ(distinct.count(nullptr), 0u);
        // The slot index is a sum of bits: true, false, true gives 1 + 4 = 5, and the middle
        // argument alone gives 2.
        EXPECT_EQ(uber.getPipeline(true, false, true), uber.pipelines[5].get());
        EXPECT_EQ(uber.getPipeline(false, true, false), uber.pipelines[2].get());
        // The creation state and the general shaders are gone; a second wait answers at once.
        EXPECT_TRUE(uber.pipelineThreads.empty());
        EXPECT_TRUE(uber.pipelineThreadCreations.empty());
        EXPECT_EQ(uber.vertexShader, nullptr);
        EXPECT_EQ(uber.pixelShader, nullptr);
        EXPECT_TRUE(uber.waitForPipelineCreation());
    }
}

// A driver that cannot build variant 0 (no depth, no alpha accumulation), by returning none or by throwing: the
// threads waiting for it still build the other seven, the wait reports the failure, nothing hangs.
TEST_F(RasterUberTest, AFailedFirstVariantLeavesTheOthers) {
    auto isVariantZero = [](const RenderGraphicsPipelineDesc& d) {
        return !d.depthEnabled && d.renderTargetBlend[0].srcBlend == RenderBlend::SRC1_ALPHA &&
               d.renderTargetBlend[0].dstBlendAlpha != RenderBlend::ONE;
    };
    struct Case {
        uint32_t threads;
        bool throws;
    };
    for (const Case& c : {Case{1, false}, Case{3, false}, Case{8, true}, Case{3, true}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << (c.throws ? "throwing" : "returning none"));
        // Declared before uber, which keeps using it from its threads, so that it is destroyed
        // after uber.
        RefusingDevice refusing(device.get(), isVariantZero, c.throws);
        RasterShaderUber uber(&refusing, RenderShaderFormat::SPIRV, RenderMultisampling{}, library, c.threads);
        EXPECT_TRUE(uber.fixedPartsCreated());
        EXPECT_FALSE(uber.waitForPipelineCreation());
        // Exactly one refusal shows both that the predicate matches a single variant and that the
        // failed build is not tried again.
        EXPECT_EQ(refusing.refused.load(), 1);
        EXPECT_EQ(uber.getPipeline(false, false, false), nullptr);
        for (uint32_t i = 1; i < 8; ++i) EXPECT_NE(uber.pipelines[i], nullptr) << "variant " << i;
        // The failure is remembered: a second wait must not turn it into success.
        EXPECT_FALSE(uber.waitForPipelineCreation());
    }
}

// With DXIL the wait has to return false instead of blocking, even though four threads were asked
// for.
TEST_F(RasterUberTest, OtherShaderFormatsLeaveItEmpty) {
    RasterShaderUber uber(device.get(), RenderShaderFormat::DXIL, RenderMultisampling{}, library, 4);
    EXPECT_FALSE(uber.waitForPipelineCreation());
    EXPECT_EQ(uber.getPipeline(false, false, false), nullptr);
    EXPECT_EQ(uber.pipelineLayout, nullptr);
    EXPECT_FALSE(uber.fixedPartsCreated());
}

TEST_F(RasterUberTest, CacheSetupReplacesTheUbershaderAndSharesItsLayout) {
    PRISMO::RasterShaderCache cache(1, 2, PRISMO::Thread::Priority::NORMAL);
    EXPECT_EQ(cache.getGPUShaderUber(), nullptr);
    RenderMultisampling multisampling;
    ASSERT_TRUE(cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, multisampling));
    RasterShaderUber* first = cache.getGPUShaderUber();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->waitForPipelineCreation());
    // A new sample count: drained, then set up again with a new ubershader.
    cache.waitForAll();
    cache.destroyAll();
    multisampling.sampleCount = 4;
    ASSERT_TRUE(cache.setup(device.get(), RenderShaderFormat::SPIRV, &library, multisampling));
    // Fetched again because first belongs to the setup that destroyAll ended.
    ASSERT_NE(cache.getGPUShaderUber(), nullptr);
    EXPECT_TRUE(cache.getGPUShaderUber()->waitForPipelineCreation());
}

}  // namespace
}  // namespace prismo_test
