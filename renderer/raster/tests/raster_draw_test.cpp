#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "PRISMO/raster/raster_modules.h"
#include "PRISMO/raster/raster_shader.h"
#include "PRISMO/raster/raster_shader_uber.h"
#include "raster_model.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {
namespace {

using PRISMO::RasterShader;
using PRISMO::ShaderDescription;

constexpr uint32_t kSize = 32;

// Combiner fields of the second cycle (the one a one-cycle key reads): colour a, b, c, d and alpha a, b, c, d.
ShaderDescription combinerKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac,
                              uint32_t ad) {
    ShaderDescription key;
    key.ccH = (a << 5) | c;
    key.ccL = (b << 24) | (d << 6) | (aa << 21) | (ab << 3) | (ac << 18) | ad;
    return key;
}

struct Scene {
    std::unique_ptr<RenderBuffer> positions, uvs, colors;
    uint32_t vertexCount = 0;
};

// Draws one key's scene with the ubershader or with the key's specialised pipeline into fresh targets.
class RasterDrawTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        RenderPipelineLayoutBuilder builder;
        builder.begin(false, true);
        builder.addPushConstant(0, 0, 20, RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL);
        builder.end();
        layout = builder.create(device.get());
        ASSERT_NE(layout, nullptr);
        ASSERT_TRUE(cache.initialize(PRISMO::embeddedRasterSpecSources()));
        const PRISMO::RasterDynamicModules dynamic = PRISMO::embeddedRasterDynamicModules();
        uberVertex =
            device->createShader(dynamic.vertex.data, dynamic.vertex.size, "VSMain", RenderShaderFormat::SPIRV);
        uberPixel = device->createShader(dynamic.pixel.data, dynamic.pixel.size, "PSMain", RenderShaderFormat::SPIRV);
        uberPixelMS =
            device->createShader(dynamic.pixelMS.data, dynamic.pixelMS.size, "PSMain", RenderShaderFormat::SPIRV);
    }

    void TearDown() override {
        uberPipelines = {};
        uberPipelinesMS = {};
        uberPixelMS.reset();
        uberPixel.reset();
        uberVertex.reset();
        layout.reset();
        VulkanTest::TearDown();
    }

    Scene makeScene(uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), coordinate(-1.0f, 1.0f);
        // Two triangles of each winding over the whole target, depth in 0..1, random colours and alphas.
        std::vector<float> positions, uvs, colors;
        for (int t = 0; t < 4; ++t) {
            for (int v = 0; v < 3; ++v) {
                positions.insert(positions.end(), {coordinate(random), coordinate(random), unit(random), 1.0f});
                uvs.insert(uvs.end(), {unit(random), unit(random)});
                colors.insert(colors.end(), {unit(random), unit(random), unit(random), unit(random)});
            }
        }
        return uploadScene(positions, uvs, colors);
    }

    // One flat triangle over the whole target: every vertex has colour (51, 102, 153, 204) / 255 and depth 0.5.
    Scene flatTriangleScene() {
        std::vector<float> colors;
        for (int v = 0; v < 3; ++v)
            colors.insert(colors.end(), {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 204 / 255.0f});
        return uploadScene({-1, -1, 0.5f, 1, 3, -1, 0.5f, 1, -1, 3, 0.5f, 1}, std::vector<float>(6), colors);
    }

    // Four floats of position, two of texture coordinate and four of colour a vertex.
    Scene uploadScene(const std::vector<float>& positions, const std::vector<float>& uvs,
                      const std::vector<float>& colors) {
        Scene scene;
        scene.vertexCount = static_cast<uint32_t>(positions.size() / 4);
        scene.positions = uploadBuffer(positions.data(), positions.size() * 4, RenderBufferFlag::VERTEX);
        scene.uvs = uploadBuffer(uvs.data(), uvs.size() * 4, RenderBufferFlag::VERTEX);
        scene.colors = uploadBuffer(colors.data(), colors.size() * 4, RenderBufferFlag::VERTEX);
        return scene;
    }

    const RenderPipeline* uberPipeline(const ShaderDescription& key, uint32_t samples) {
        const PRISMO::PipelineCreation fromKey = RasterShader::creationForKey(key);
        const uint32_t index =
            PRISMO::RasterUberPipelines::pipelineStateIndex(fromKey.zCompare, fromKey.zUpdate, fromKey.alphaAccumulate);
        auto& pipelines = samples > 1 ? uberPipelinesMS : uberPipelines;
        if (pipelines[index] == nullptr) {
            PRISMO::PipelineCreation creation;
            creation.device = device.get();
            creation.pipelineLayout = layout.get();
            creation.vertexShader = uberVertex.get();
            creation.pixelShader = samples > 1 ? uberPixelMS.get() : uberPixel.get();
            creation.alphaBlend = true;
            creation.noDepthClip = true;
            creation.zCompare = fromKey.zCompare;
            creation.zUpdate = fromKey.zUpdate;
            creation.alphaAccumulate = fromKey.alphaAccumulate;
            creation.multisampling.sampleCount = samples;
            pipelines[index] = RasterShader::createPipeline(creation);
        }
        return pipelines[index].get();
    }

    // The resolved colour target after clearing it to a fill colour and depth 0.6, then drawing the scene.
    std::vector<uint8_t> draw(const Scene& scene, const RenderPipeline* pipeline, const ShaderDescription& key,
                              uint32_t samples) {
        auto color = makeTexture(kSize, kSize, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, samples);
        auto depth = makeTexture(kSize, kSize, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET, samples);
        auto resolved = samples > 1 ? makeTexture(kSize, kSize, RenderFormat::R8G8B8A8_UNORM, 0) : nullptr;
        const RenderTexture* attachments[] = {color.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        auto framebuffer = device->createFramebuffer(framebufferDesc);
        EXPECT_NE(framebuffer, nullptr);
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier barriers[] = {{color.get(), RenderTextureLayout::COLOR_WRITE},
                                                     {depth.get(), RenderTextureLayout::DEPTH_WRITE}};
            l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
            l.setFramebuffer(framebuffer.get());
            l.clearColor(0, RenderColor{0.2f, 0.4f, 0.6f, 0.5f});
            l.clearDepth(true, 0.6f);
            const RenderViewport viewport{0, 0, float(kSize), float(kSize), 0, 1};
            const RenderRect scissor{0, 0, int32_t(kSize), int32_t(kSize)};
            l.setViewports(&viewport);
            l.setScissors(&scissor);
            l.setPipeline(pipeline);
            l.setGraphicsPipelineLayout(layout.get());
            l.setGraphicsPushConstants(0, &key);
            const RenderVertexBufferView views[] = {{{scene.positions.get(), 0}, scene.vertexCount * 16},
                                                    {{scene.uvs.get(), 0}, scene.vertexCount * 8},
                                                    {{scene.colors.get(), 0}, scene.vertexCount * 16}};
            l.setVertexBuffers(0, views, 3, PRISMO::RasterInputSlots);
            l.drawInstanced(scene.vertexCount, 1, 0, 0);
            if (samples > 1) {
                const RenderTextureBarrier toResolve[] = {{color.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                          {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
                l.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
                l.resolveTexture(resolved.get(), color.get());
            }
        });
        return readTexture(samples > 1 ? resolved.get() : color.get(), kSize, kSize, RenderFormat::R8G8B8A8_UNORM);
    }

    std::unique_ptr<RenderPipeline> specialised(const ShaderDescription& key, uint32_t samples) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        return RasterShader::build(device.get(), key, layout.get(), RenderShaderFormat::SPIRV, multisampling, cache);
    }

    std::unique_ptr<RenderPipelineLayout> layout;
    PRISMO::OptimizerCacheSPIRV cache;
    std::unique_ptr<RenderShader> uberVertex, uberPixel, uberPixelMS;
    std::array<std::unique_ptr<RenderPipeline>, 8> uberPipelines, uberPipelinesMS;
};

// A random key the test's single-format target can show: the HDR flag picks another target format.
ShaderDescription randomKey(std::mt19937& random) {
    ShaderDescription key{random(), random(), random(), random(), random()};
    key.flags &= ~(1u << 29);
    return key;
}

TEST_F(RasterDrawTest, SpecialisedPipelinesDrawTheUbershadersBytes) {
    uint32_t seed = 16;
    if (const char* env = std::getenv("RASTER_DRAW_SEED")) seed = static_cast<uint32_t>(std::stoul(env));
    printf("raster draw seed %u (RASTER_DRAW_SEED replays)\n", seed);
    std::mt19937 random(seed);
    const Scene scene = makeScene(seed);
    std::set<std::vector<uint8_t>> distinct;
    size_t specialisedBytes = 0, generalBytes = 0;
    std::vector<uint8_t> vs, ps;
    for (int k = 0; k < 220; ++k) {
        const uint32_t samples = k < 200 ? 1 : 4;
        const ShaderDescription key = randomKey(random);
        SCOPED_TRACE(testing::Message() << "key " << k << " samples " << samples << ": " << key.toShader());
        auto pipeline = specialised(key, samples);
        ASSERT_NE(pipeline, nullptr);
        const std::vector<uint8_t> specialisedPixels = draw(scene, pipeline.get(), key, samples);
        const std::vector<uint8_t> uberPixels = draw(scene, uberPipeline(key, samples), key, samples);
        ASSERT_EQ(specialisedPixels, uberPixels);
        distinct.insert(specialisedPixels);
        ASSERT_TRUE(RasterShader::specialize(key, samples, cache, vs, ps));
        specialisedBytes += ps.size();
        generalBytes += cache.pixel.spirvWordCount * 4;
    }
    // Random keys draw many different pictures (half are copy or fill keys, and inputs not reached yet are 0), and
    // specialising removes most of the general pixel module.
    printf("%zu distinct pictures; specialised pixel modules average %.0f%% of the general one\n", distinct.size(),
           100.0 * double(specialisedBytes) / double(generalBytes));
    EXPECT_GT(distinct.size(), 40u);
    EXPECT_LT(specialisedBytes * 2, generalBytes);
}

TEST_F(RasterDrawTest, HandComputedPixels) {
    const Scene scene = flatTriangleScene();

    struct Case {
        const char* name;
        ShaderDescription key;
        std::array<int, 4> expected;
        int tolerance;
    };
    // (A - B) x C + D per channel: ((a - b) * c + 128) >> 8, plus d, clamped to 0..255.
    ShaderDescription shadeTimesAlpha = combinerKey(4, 15, 11, 7, 4, 7, 4, 7);
    ShaderDescription blended = shadeTimesAlpha;
    blended.omL = (1u << 14) | (0u << 30) | (0u << 26) | (1u << 22) | (0u << 18);  // P pixel, A alpha, M memory
    const Case cases[] = {
        {"shade passes through", combinerKey(15, 15, 31, 4, 7, 7, 7, 4), {51, 102, 153, 204}, 0},
        // 51 * 204 + 128 >> 8 = 41, 102 * 204 -> 81, 153 * 204 -> 122, 204 * 204 -> 163.
        {"shade times shade alpha", shadeTimesAlpha, {41, 81, 122, 163}, 0},
        // Over the fill (51, 102, 153): 41 * 163 / 255 + 51 * 92 / 255 = 44.6; 81 -> 88.6; 122 -> 133.2.
        {"blended over memory by pixel alpha", blended, {45, 89, 133, 163}, 1},
        // Two cycles: cycle 0 gives shade, cycle 1 multiplies COMBINED by shade alpha.
        {"two cycles feed COMBINED forward",
         [] {
             ShaderDescription key = combinerKey(0, 15, 11, 7, 0, 7, 4, 7);
             key.ccH |= (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9);
             key.ccL |= (15u << 28) | (4u << 15) | (7u << 12) | (4u << 9);
             key.omH = 1u << 20;
             return key;
         }(),
         {41, 81, 122, 163},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool useUber : {false, true}) {
            auto pipeline = useUber ? nullptr : specialised(c.key, 1);
            const std::vector<uint8_t> pixels =
                draw(scene, useUber ? uberPipeline(c.key, 1) : pipeline.get(), c.key, 1);
            const uint32_t pixel = pixelAt(pixels, kSize, 10, 10);
            for (int channel = 0; channel < 4; ++channel) {
                EXPECT_NEAR(int((pixel >> (8 * channel)) & 0xFF), c.expected[channel], c.tolerance)
                    << (useUber ? "ubershader" : "specialised") << " channel " << channel;
            }
        }
    }
}

// Seeded keys over every combiner slot of both cycles and the blender selectors, against the C++ model: exact
// where the key does not blend, within one step where the blend unit weighs memory.
TEST_F(RasterDrawTest, PixelsFollowTheModel) {
    uint32_t seed = 5127;
    if (const char* env = std::getenv("RASTER_MODEL_SEED")) seed = static_cast<uint32_t>(std::stoul(env));
    printf("raster model seed %u (RASTER_MODEL_SEED replays)\n", seed);
    std::mt19937 random(seed);
    const raster_model::Rgba shade{51, 102, 153, 204}, memory{51, 102, 153, 128};
    const Scene scene = flatTriangleScene();
    int blended = 0, nonZero = 0;
    for (int k = 0; k < 48; ++k) {
        // Depth, culling, accumulation and HDR stay off: this compares the pixel logic alone.
        ShaderDescription key{random(), random(), random() & 0xFFFF40C0u, (random() % 2u) << 20, 0};
        SCOPED_TRACE(testing::Message() << "key " << k << ": " << key.toShader());
        bool blends = false;
        const raster_model::Rgba expected = raster_model::pixel(key, shade, memory, blends);
        blended += blends;
        nonZero += expected[0] + expected[1] + expected[2] != 0;
        auto pipeline = specialised(key, 1);
        ASSERT_NE(pipeline, nullptr);
        const uint32_t pixel = pixelAt(draw(scene, pipeline.get(), key, 1), kSize, 7, 9);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_NEAR(int((pixel >> (8 * channel)) & 0xFF), expected[channel], blends ? 1 : 0) << channel;
        }
    }
    printf("%d of 48 keys blend, %d give a colour other than black\n", blended, nonZero);
    EXPECT_GT(blended, 5);
    EXPECT_GT(nonZero, 10);
}

}  // namespace
}  // namespace prismo_test
