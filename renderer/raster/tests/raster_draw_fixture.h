#pragma once
// The raster draw tests' fixture: one key's scene drawn with the ubershader or the key's specialised pipeline into
// fresh targets on lavapipe, over records written by the frame-records stand-in.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <random>
#include <set>

#include "raster_model.h"
#include "raster_records_fake.h"
#include "renderer/raster/raster_modules.h"
#include "renderer/raster/raster_shader.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/raster_shader_uber.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/sampler_library.h"
#include "renderer/shaders/shader_library.h"
#include "vulkan_backend.h"
#include "vulkan_test_fixture.h"

namespace prismo_test {

using PRISMO::RasterShader;
using PRISMO::ShaderDescription;
namespace RasterKey = PRISMO::RasterKey;

inline constexpr uint32_t kSize = 32;
static_assert(kSize == FakeFrameRecords::kTargetPixels);
// Texture convert mode that filters both texels and converts neither.
inline constexpr uint32_t kFilterOnly = 6u << 9;
// Key flags: a tile of the call reads raw texture memory; the combiner reads texel 0, texel 1.
inline constexpr uint32_t kRawTMEM = 1u << 8, kReadsTexel0 = 1u << 17, kReadsTexel1 = 1u << 18;

// Combiner fields of the second cycle (the one a one-cycle key reads): colour a, b, c, d and alpha a, b, c, d;
// the flags say both texels are read.
inline ShaderDescription combinerKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab,
                                     uint32_t ac, uint32_t ad) {
    ShaderDescription key;
    key.ccL = (a << 5) | c;
    key.ccH = (b << 24) | (d << 6) | (aa << 21) | (ab << 3) | (ac << 18) | ad;
    key.flags = kReadsTexel0 | kReadsTexel1;
    return key;
}

// Positions are kept as clip positions (y = -1 on row 0) and drawn as the screen positions they stand for at the
// records' resolution: x' = (x / w + 1) res.x / 2, y' = (y / w + 1) res.y / 2, z' = z / w.
struct Scene {
    std::vector<float> clipPositions;
    // Set when clipPositions already hold screen positions (the form the frame pipeline draws).
    bool screenSpace = false;
    std::unique_ptr<RenderBuffer> uvs, colors;
    uint32_t vertexCount = 0;
};

// Draws one key's scene with the ubershader or with the key's specialised pipeline into fresh targets.
class RasterDrawTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // lavapipe compiles a module at its first draw; a large raster module on a loaded machine with a cold shader
        // cache can take longer than the back end's fence timeout.
        static_cast<PRISMO::VulkanDevice*>(device.get())->fenceTimeoutNanoseconds = 120ull * 1000 * 1000 * 1000;
        ASSERT_TRUE(PRISMO::fillSamplerSet(device.get(), library.samplerLibrary.linear, RenderFilter::LINEAR, false));
        ASSERT_TRUE(PRISMO::fillSamplerSet(device.get(), library.samplerLibrary.nearest, RenderFilter::NEAREST, false));
        ASSERT_TRUE(cache.initialize(PRISMO::embeddedRasterSpecSources()));
        for (uint32_t samples : {1u, 4u}) {
            RenderMultisampling multisampling;
            multisampling.sampleCount = samples;
            auto& uber = samples > 1 ? uberMS : uberSingle;
            uber = std::make_unique<PRISMO::RasterShaderUber>(device.get(), RenderShaderFormat::SPIRV, multisampling,
                                                              library, 3);
            ASSERT_TRUE(uber->fixedPartsCreated());
            ASSERT_TRUE(uber->waitForPipelineCreation());
        }
        layout = uberSingle->pipelineLayout.get();
        records = std::make_unique<FakeFrameRecords>(device.get(), library.samplerLibrary);
        ASSERT_NE(records->common.descriptorSet, nullptr);
        std::mt19937 random(1605);
        for (uint32_t slot = 0; slot < 2; ++slot) {
            textureData[slot].width = textureData[slot].height = kTextureSize;
            textureData[slot].texels.resize(kTextureSize * kTextureSize * 4);
            for (uint8_t& texel : textureData[slot].texels) texel = uint8_t(random());
            tileTextures[slot] = uploadTexture(textureData[slot]);
            records->textures.descriptorSet->setTexture(records->textures.gTextures + slot, tileTextures[slot].get(),
                                                        RenderTextureLayout::SHADER_READ);
            tiles[slot] = plainTile(kTextureSize, kTextureSize);
            tiles[slot].masks = tiles[slot].maskt = kTextureSize;
            gpuTiles[slot] = plainGPUTile(slot, kTextureSize, kTextureSize);
        }
        for (uint32_t t = 2; t < tiles.size(); ++t) {
            tiles[t] = tiles[t % 2];
            gpuTiles[t] = gpuTiles[t % 2];
        }
        for (uint32_t slot = 0; slot < 2; ++slot) {
            tmemData[slot].resize(4096);
            for (uint8_t& byte : tmemData[slot]) byte = uint8_t(random());
            tmemTextures[slot] = uploadTMEM(tmemData[slot]);
            records->tmem.descriptorSet->setTexture(records->tmem.gTextures + slot, tmemTextures[slot].get(),
                                                    RenderTextureLayout::SHADER_READ);
        }
    }

    // Texture memory as the texture cache holds it: one R8_UINT texel per byte in a one-dimensional texture.
    std::unique_ptr<RenderTexture> uploadTMEM(const std::vector<uint8_t>& bytes) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_1D;
        desc.width = uint32_t(bytes.size());
        desc.height = desc.depth = desc.mipLevels = 1;
        desc.format = RenderFormat::R8_UINT;
        auto texture = device->createTexture(desc);
        EXPECT_NE(texture, nullptr);
        auto staging = uploadBuffer(bytes.data(), bytes.size());
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier toDest{texture.get(), RenderTextureLayout::COPY_DEST};
            l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
            l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8_UINT,
                                                                           desc.width, 1, 1, desc.width));
            const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
            l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        });
        return texture;
    }

    std::unique_ptr<RenderTexture> uploadTexture(const raster_model::Texture& data) {
        RenderTextureDesc desc = RenderTextureDesc::Texture2D(data.width, data.height, 1, RenderFormat::R8G8B8A8_UNORM);
        auto texture = device->createTexture(desc);
        EXPECT_NE(texture, nullptr);
        auto staging = uploadBuffer(data.texels.data(), data.texels.size());
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier toDest{texture.get(), RenderTextureLayout::COPY_DEST};
            l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toDest, 1);
            l.copyTextureRegion(RenderTextureCopyLocation::Subresource(texture.get()),
                                RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8G8B8A8_UNORM,
                                                                           data.width, data.height, 1, data.width));
            const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
            l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        });
        return texture;
    }

    void TearDown() override {
        uberMS.reset();
        uberSingle.reset();
        records.reset();
        tileTextures = {};
        tmemTextures = {};
        owned.reset();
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
                uvs.insert(uvs.end(), {unit(random) * 24 - 8, unit(random) * 24 - 8});
                colors.insert(colors.end(), {unit(random), unit(random), unit(random), unit(random)});
            }
        }
        return uploadScene(positions, uvs, colors);
    }

    // One flat triangle over the whole target: every vertex has colour (51, 102, 153, 204) / 255 and depth 0.5; the
    // texture coordinate of pixel (x, y) is (kUV0 + 0.5 x + 0.25, kUV0 + 0.5 y + 0.25), a 1/128 step off every
    // texel and 5-bit fraction boundary at the shift factors tested.
    Scene flatTriangleScene() {
        std::vector<float> colors;
        for (int v = 0; v < 3; ++v)
            colors.insert(colors.end(), {51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 204 / 255.0f});
        return uploadScene({-1, -1, 0.5f, 1, 3, -1, 0.5f, 1, -1, 3, 0.5f, 1},
                           {kUV0, kUV0, kUV0 + 32, kUV0, kUV0, kUV0 + 32}, colors);
    }
    static constexpr float kUV0 = -5.0f + 1.0f / 128.0f;

    // Four floats of position, two of texture coordinate and four of colour a vertex.
    Scene uploadScene(const std::vector<float>& positions, const std::vector<float>& uvs,
                      const std::vector<float>& colors) {
        Scene scene;
        scene.vertexCount = static_cast<uint32_t>(positions.size() / 4);
        scene.clipPositions = positions;
        scene.uvs = uploadBuffer(uvs.data(), uvs.size() * 4, RenderBufferFlag::VERTEX);
        scene.colors = uploadBuffer(colors.data(), colors.size() * 4, RenderBufferFlag::VERTEX);
        return scene;
    }

    static std::vector<float> screenPositions(const std::vector<float>& clip, interop::float2 resolution) {
        std::vector<float> screen(clip.size());
        for (size_t i = 0; i + 3 < clip.size(); i += 4) {
            const float w = clip[i + 3];
            screen[i] = (clip[i] / w + 1.0f) * resolution.x * 0.5f;
            screen[i + 1] = (clip[i + 1] / w + 1.0f) * resolution.y * 0.5f;
            screen[i + 2] = clip[i + 2] / w;
            screen[i + 3] = w;
        }
        return screen;
    }

    const RenderPipeline* uberPipeline(const ShaderDescription& key, uint32_t samples) {
        const PRISMO::PipelineCreation fromKey = RasterShader::creationForKey(key);
        return (samples > 1 ? uberMS : uberSingle)
            ->getPipeline(fromKey.zCompare, fromKey.zUpdate, fromKey.alphaAccumulate);
    }

    // The resolved colour target after clearing it to a fill colour and depth 0.6, then drawing the scene.
    // `after` records more draws of the same scene once the first is done.
    std::vector<uint8_t> draw(const Scene& scene, const RenderPipeline* pipeline, const ShaderDescription& key,
                              uint32_t samples, const std::function<void(RenderCommandList&)>& after = {}) {
        auto color = makeTexture(kSize, kSize, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET, samples);
        auto depth = makeTexture(kSize, kSize, RenderFormat::D32_FLOAT, RenderTextureFlag::DEPTH_TARGET, samples);
        auto resolved = samples > 1 ? makeTexture(kSize, kSize, RenderFormat::R8G8B8A8_UNORM, 0) : nullptr;
        const RenderTexture* attachments[] = {color.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        framebufferDesc.depthAttachment = depth.get();
        auto framebuffer = device->createFramebuffer(framebufferDesc);
        records->write(key, rdp, frameCount, ditherNoiseStrength, tiles.data(), gpuTiles.data(), tileCount);
        const interop::RasterParams push = records->pushConstants();
        const std::vector<float> screen =
            scene.screenSpace ? scene.clipPositions : screenPositions(scene.clipPositions, records->resolution());
        auto positions = uploadBuffer(screen.data(), screen.size() * 4, RenderBufferFlag::VERTEX);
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
            l.setGraphicsPipelineLayout(layout);
            l.setGraphicsDescriptorSet(records->common.descriptorSet.get(), 0);
            l.setGraphicsDescriptorSet(records->textures.descriptorSet.get(), 1);
            l.setGraphicsDescriptorSet(records->tmem.descriptorSet.get(), 2);
            l.setGraphicsDescriptorSet(records->framebuffer.descriptorSet.get(), 3);
            l.setGraphicsPushConstants(0, &push);
            const RenderVertexBufferView views[] = {{{positions.get(), 0}, scene.vertexCount * 16},
                                                    {{scene.uvs.get(), 0}, scene.vertexCount * 8},
                                                    {{scene.colors.get(), 0}, scene.vertexCount * 16}};
            l.setVertexBuffers(0, views, 3, PRISMO::RasterInputSlots);
            l.drawInstanced(scene.vertexCount, 1, 0, 0);
            if (after) after(l);
            if (samples > 1) {
                const RenderTextureBarrier toResolve[] = {{color.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                          {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
                l.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
                l.resolveTexture(resolved.get(), color.get());
            }
        });
        return readTexture(samples > 1 ? resolved.get() : color.get(), kSize, kSize, RenderFormat::R8G8B8A8_UNORM);
    }

    bool expectModel(const Scene& scene, const RenderPipeline* pipeline, const ShaderDescription& key);

    std::unique_ptr<RenderPipeline> specialised(const ShaderDescription& key, uint32_t samples) {
        RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        return RasterShader::build(device.get(), key, layout, RenderShaderFormat::SPIRV, multisampling, cache);
    }

    std::unique_ptr<PRISMO::ShaderLibrary> owned = std::make_unique<PRISMO::ShaderLibrary>(false, false);
    PRISMO::ShaderLibrary& library = *owned;
    std::unique_ptr<PRISMO::RasterShaderUber> uberSingle, uberMS;
    const RenderPipelineLayout* layout = nullptr;
    std::unique_ptr<FakeFrameRecords> records;
    // What the next draw's records hold besides its key.
    interop::RDPParams rdp = blankRDPParams();
    uint32_t frameCount = 0;
    float ditherNoiseStrength = 1.0f;
    static constexpr uint32_t kTextureSize = 8;
    std::array<raster_model::Texture, 2> textureData;
    std::array<std::unique_ptr<RenderTexture>, 2> tileTextures;
    std::array<std::vector<uint8_t>, 2> tmemData;
    std::array<std::unique_ptr<RenderTexture>, 2> tmemTextures;
    // The call's tiles; tile i reads texture slot i (the tests add more tiles for texture levels).
    std::array<interop::RDPTile, FakeFrameRecords::kMaxTiles> tiles;
    std::array<interop::GPUTile, FakeFrameRecords::kMaxTiles> gpuTiles;
    uint32_t tileCount = 2;
    PRISMO::OptimizerCacheSPIRV cache;
};

// Checks two pixels of the flat triangle scene (shade (51, 102, 153, 204) over (51, 102, 153, 128)) against the
// model; exact where the key does not blend, within one step where the blend unit weighs memory. Returns blends.
inline bool RasterDrawTest::expectModel(const Scene& scene, const RenderPipeline* pipeline,
                                        const ShaderDescription& key) {
    const raster_model::Rgba shade{51, 102, 153, 204}, memory{51, 102, 153, 128};
    const std::vector<uint8_t> pixels = draw(scene, pipeline, key, 1);
    bool blends = false;
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{7, 9}, {20, 3}}) {
        // The noise hashes the pixel on the game's grid, moved back by the grid offset.
        const uint32_t gridX = x - uint32_t(records->interpGridOffset.x),
                       gridY = y - uint32_t(records->interpGridOffset.y);
        raster_model::Inputs in = raster_model::inputsFrom(shade, rdp, gridX, gridY, frameCount);
        const float u = kUV0 + 0.5f * float(x) + 0.25f, v = kUV0 + 0.5f * float(y) + 0.25f;
        const raster_model::Filter filter = raster_model::filterOf(key);
        // Tile slot i reads texture i and texture memory i.
        auto tmem = [&](uint32_t slot) {
            return raster_model::Tmem{(key.flags & kRawTMEM) != 0 ? tmemData[slot].data() : nullptr, key.omH & 0xC000u};
        };
        // Texels the key says the combiner does not read stay 0 (copy keys always read texel 0).
        const bool copy = ((key.omH >> 20) & 3u) == 2u;
        in.texel0 = tileCount > 0 && ((key.flags & kReadsTexel0) != 0 || copy)
                        ? raster_model::sampleTile(textureData[0], tmem(0), tiles[0], gpuTiles[0], u, v, filter)
                        : raster_model::Rgba{};
        in.texel1 = tileCount > 1 && (key.flags & kReadsTexel1) != 0
                        ? raster_model::sampleTile(textureData[1], tmem(1), tiles[1], gpuTiles[1], u, v, filter)
                        : raster_model::Rgba{};
        const raster_model::Rgba expected = raster_model::pixel(key, in, memory, blends);
        const uint32_t pixel = pixelAt(pixels, kSize, x, y);
        for (int channel = 0; channel < 4; ++channel) {
            EXPECT_NEAR(int((pixel >> (8 * channel)) & 0xFF), expected[channel], blends ? 1 : 0)
                << "pixel " << x << "," << y << " channel " << channel;
        }
    }
    return blends;
}

}  // namespace prismo_test
