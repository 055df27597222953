// Raw triangles of hand-built workloads drawn through the frame recorder with the raster pipelines on lavapipe:
// vertex colours, a texture found by hash in the texture map, a scissored call, and the same picture from the
// ubershader and from a key's specialised pipeline. Goldens (looked at) plus pixels worked out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "golden_image.h"
#include "raster_recorder_fixture.h"
#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/shader_description.h"
#include "renderer/texture_cache/texture_map.h"
#include "vulkan_backend.h"
#include "workload_builder.h"

namespace prismo_test {
namespace {

using namespace PRISMO;
using Vertex = WorkloadBuilder::Vertex;

constexpr uint32_t kColorAddress = 0x100000;
constexpr uint16_t kWidth = 64, kHeight = 48;
// 5-5-5-1 dark blue: blue 16 widens to 132.
constexpr uint32_t kBlue16 = 0x0021;
constexpr uint32_t kBackground = 0x000084FF;

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r << 24 | g << 16 | b << 8 | a; }

constexpr uint32_t kDepthAddress = 0x200000;
// A pair whose depth image changed, compared and updated, over the dark blue fill.
void depthTestedPair(WorkloadBuilder& b) {
    FramebufferPair& pair = b.pair(kColorAddress, 2, kWidth, kHeight, kDepthAddress);
    pair.depthImage.changed = true;
    pair.depthCompare = pair.depthUpdate = true;
    b.fill(0, 0, kWidth, kHeight, kBlue16);
}

// Texels are point-sampled and not converted (omH bits 9-11 = 6).
const interop::RenderParams kFlatKey = combinerKey(4, 0, 0);
const interop::RenderParams kSmoothKey = combinerKey(4, 0, RasterKey::kSmoothShading);
const interop::RenderParams kTexelKey = combinerKey(1, 6u << 9, 1u << 17);

class FrameRecorderTriangles : public RasterRecorderTest {
protected:
    void SetUp() override {
        RasterRecorderTest::SetUp();
        if (HasFatalFailure()) return;
        makeRecorder(true);
        config.resolutionScale = {2.0f, 2.0f};
        config.aspectRatioSource = config.aspectRatioTarget = 4.0f / 3.0f;
    }
    void TearDown() override {
        recorder.reset();
        screenBuffers.clear();
        textureMap.reset();
        RasterRecorderTest::TearDown();
    }
    void makeRecorder(bool ubershadersOnly) {
        FrameRecorder::Services services = recorderServices(ubershadersOnly);
        services.textureMap = textureMap.get();
        recorder = std::make_unique<FrameRecorder>(services);
    }
    RGBAImage draw(Workload& workload) {
        SubFrameRequest request;
        request.workloads = {&workload};
        request.configuration = &config;
        recorder->renderSubFrame(request);
        RenderTarget* target = targets->targetManager.find({kColorAddress, kWidth, 2, FramebufferType::Color});
        EXPECT_NE(target, nullptr);
        if (target == nullptr) return {};
        if (!target->isMultisampled()) return readImage(target);
        record([&](RenderWorker* w) { target->resolveTarget(w, library.get()); });
        return {target->width, target->height,
                readTexture(target->getResolvedTexture(), target->width, target->height, RGBA8)};
    }
    // Library, targets, raster pipelines and renderer at this sample count; recorders are made afterwards.
    void useSamples(uint32_t samples) {
        recorder.reset();
        renderer.reset();
        cache->waitForAll();
        cache->destroyAll();
        targets.reset();
        library = makeLibrary(false, samples);
        targets = std::make_unique<FrameTargets>(device.get(), false, nullptr);
        targets->generatePattern(samples, true);
        targets->setTargetMultisampling();
        cache = std::make_unique<RasterShaderCache>(1, 2);
        ASSERT_TRUE(cache->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), targets->multisampling()));
        ASSERT_TRUE(cache->getGPUShaderUber()->waitForPipelineCreation());
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), library.get());
    }
    // A red flat triangle, right angle at the top left, and a triangle with a red, a green and a blue corner.
    void shadedScene(Workload& workload) {
        WorkloadBuilder b(workload);
        b.pair(kColorAddress, 2, kWidth, kHeight);
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        b.triangles(flat({{8, 4}, {40, 4}, {8, 36}}, 1, 0, 0), kFlatKey, blankRDP());
        b.triangles(
            {{36, 10, 0.5f, 0, 0, 1, 0, 0, 1}, {60, 40, 0.5f, 0, 0, 0, 1, 0, 1}, {20, 44, 0.5f, 0, 0, 0, 0, 1, 1}},
            kSmoothKey, blankRDP());
    }
    // An 8 x 8 texture whose texel (i, j) is (32 i, 32 j, 200, 255), entered in the texture map under `hash`.
    void addTexture(uint64_t hash) {
        std::vector<uint8_t> texels(8 * 8 * 4);
        for (uint32_t j = 0; j < 8; j++) {
            for (uint32_t i = 0; i < 8; i++) {
                const uint8_t texel[4] = {uint8_t(32 * i), uint8_t(32 * j), 200, 255};
                std::memcpy(&texels[(j * 8 + i) * 4], texel, 4);
            }
        }
        auto* texture = new Texture;
        texture->texture = device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RGBA8));
        ASSERT_NE(texture->texture, nullptr);
        texture->width = texture->height = 8;
        upload(texture->texture.get(), 8, 8, RGBA8, texels.data(), 4);
        run([&](RenderCommandList& l) {
            const RenderTextureBarrier toRead{texture->texture.get(), RenderTextureLayout::SHADER_READ};
            l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
        });
        textureMap->add(hash, 0, texture);
    }

    // A call of signal-processor triangles in the pair's perspective projection: `triangleCount` triangles from
    // face index `firstIndex`; `testKind` 1 begins a vertex depth test of `testVertex`, 2 ends it.
    GameCall& rspCall(Workload& workload, uint32_t firstIndex, uint32_t triangleCount, const interop::RenderParams& key,
                      uint8_t testKind = 0, uint32_t testVertex = 0) {
        FramebufferPair& pair = workload.currentPair();
        if (!pair.inProjection(0, Projection::Type::Perspective)) {
            pair.changeProjection(0, Projection::Type::Perspective);
        }
        GameCall call;
        call.callDesc.callIndex = workload.gameCallCount++;
        call.callDesc.triangleCount = triangleCount;
        call.callDesc.scissorRect = pair.scissorRect;
        call.callDesc.vertexTestZ = testKind;
        call.callDesc.vertexTestZIndex = testVertex;
        call.shaderDesc = key;
        call.rspIndexStart = firstIndex;
        DrawData& data = workload.drawData;
        data.rdpParams.resize(call.callDesc.callIndex + 1, blankRDP());
        data.renderParams.resize(call.callDesc.callIndex + 1);
        data.renderParams[call.callDesc.callIndex] = key;
        pair.addGameCall(call);
        Projection& last = pair.projections[pair.projectionCount - 1];
        return last.gameCalls[last.gameCallCount - 1];
    }
    // Screen positions (console pixels, depth, w 1) and colours as the signal processor's pass leaves them, handed
    // to a recorder of their own.
    void useScreenVertices(Workload& workload, const std::vector<Vertex>& vertices) {
        std::vector<float> positions, texcoords, colors;
        for (const Vertex& v : vertices) {
            positions.insert(positions.end(), {v.x, v.y, v.z, 1.0f});
            texcoords.insert(texcoords.end(), {v.s, v.t});
            colors.insert(colors.end(), {v.r, v.g, v.b, v.a});
        }
        workload.drawData.worldIndices.resize(vertices.size());
        auto hostBuffer = [&](const std::vector<float>& values) {
            RenderBufferDesc desc;
            desc.size = std::max<uint64_t>(256, values.size() * 4);
            desc.heapType = RenderHeapType::UPLOAD;
            desc.flags = RenderBufferFlag::VERTEX | RenderBufferFlag::STORAGE;
            auto buffer = device->createBuffer(desc);
            std::memcpy(buffer->map(), values.data(), values.size() * 4);
            buffer->unmap();
            return ComputedBuffer{buffer.release(), desc.size, values.size() * 4};
        };
        screen.screenPos = hostBuffer(positions);
        screen.screenTc = hostBuffer(texcoords);
        screen.screenCol = hostBuffer(colors);
        screenBuffers.emplace_back(screen.screenPos.buffer);
        screenBuffers.emplace_back(screen.screenTc.buffer);
        screenBuffers.emplace_back(screen.screenCol.buffer);
        FrameRecorder::Services services;
        services.worker = worker.get();
        services.shaderLibrary = library.get();
        services.targets = targets.get();
        services.framebufferManager = framebuffers.get();
        services.renderer = renderer.get();
        services.rasterShaderCache = cache.get();
        services.ubershadersOnly = true;
        services.gpuBuffers = [this](const Workload&) { return &gpu(); };
        recorder = std::make_unique<FrameRecorder>(services);
    }
    WorkloadGPUBuffers& gpu() {
        gpuBuffers.screen = screen;
        return gpuBuffers;
    }

    RSPOutputs screen;
    WorkloadGPUBuffers gpuBuffers;
    std::vector<std::unique_ptr<RenderBuffer>> screenBuffers;
    std::unique_ptr<TextureMap> textureMap = std::make_unique<TextureMap>();
    std::unique_ptr<FrameRecorder> recorder;
};

// At scale 2 the half-pixel offset puts console pixel corners on target pixel centres: the flat triangle (8, 4),
// (40, 4), (8, 36) covers target pixel (x, y) when x >= 16, y >= 8 and x + y < 88.
TEST_F(FrameRecorderTriangles, VertexColoursFillTheTrianglesAtTwiceTheResolution) {
    Workload workload;
    shadedScene(workload);
    const RGBAImage image = draw(workload);
    ASSERT_EQ(image.width, 128u);
    ASSERT_EQ(image.height, 96u);
    const uint32_t red = rgba(255, 0, 0);
    EXPECT_EQ(image.at(16, 8), red) << "the corner's pixel";
    EXPECT_EQ(image.at(15, 8), kBackground);
    EXPECT_EQ(image.at(16, 7), kBackground);
    EXPECT_EQ(image.at(79, 8), red);
    EXPECT_EQ(image.at(80, 8), kBackground);
    EXPECT_EQ(image.at(16, 71), red);
    EXPECT_EQ(image.at(16, 72), kBackground);
    EXPECT_EQ(image.at(43, 43), red);
    EXPECT_EQ(image.at(45, 44), kBackground);
    // The three-colour triangle's corners land at (72.5, 20.5), (120.5, 80.5), (40.5, 88.5) in target pixels; the
    // centre (77.5, 62.5) of pixel (77, 62), near the centroid, weighs them 0.3441, 0.3249, 0.3310: 255 times
    // that is (87.75, 82.84, 84.41).
    const uint32_t centre = image.at(77, 62);
    EXPECT_NEAR(int(centre >> 24), 88, 1);
    EXPECT_NEAR(int((centre >> 16) & 0xFF), 83, 1);
    EXPECT_NEAR(int((centre >> 8) & 0xFF), 84, 1);
    // The green corner (60, 40): the pixel just inside is nearly pure green.
    const uint32_t nearGreen = image.at(117, 79);
    EXPECT_GT(int((nearGreen >> 16) & 0xFF), 230);
    const std::string failure = compareGolden(image, "shaded_triangles", 2, 0.001);
    EXPECT_TRUE(failure.empty()) << failure;
    // Set 0's records of the draws: one render index per call, the second triangle's call index 2.
    ASSERT_EQ(renderer->drawIndices().size(), 3u);
    EXPECT_EQ(renderer->drawIndices()[2].instanceIndex, 2u);
}

// The call's scissor (10, 6)-(30, 20) in console pixels over a triangle covering the image: exactly the 40 x 28
// target pixels from (20, 12) are drawn.
TEST_F(FrameRecorderTriangles, ScissoredCallDrawsOnlyInsideItsScissor) {
    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kColorAddress, 2, kWidth, kHeight);
    b.fill(0, 0, kWidth, kHeight, kBlue16);
    b.triangles(flat({{-10, -10}, {200, -10}, {-10, 200}}, 0, 1, 0), kFlatKey, blankRDP(),
                RdpRect::of(10 * 4, 6 * 4, 30 * 4, 20 * 4));
    const RGBAImage image = draw(workload);
    ASSERT_EQ(image.width, 128u);
    uint32_t green = 0, other = 0;
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            const bool inside = x >= 20 && x < 60 && y >= 12 && y < 40;
            const uint32_t pixel = image.at(x, y);
            green += pixel == rgba(0, 255, 0);
            other += pixel != (inside ? rgba(0, 255, 0) : kBackground);
        }
    }
    EXPECT_EQ(green, 40u * 28u);
    EXPECT_EQ(other, 0u);
}

// The tile finds its texture by hash in the texture map; the triangle (0, 0), (16, 0), (0, 16) spans texels 0..8,
// so at scale 2 target pixel (x, y) samples at (x / 4, y / 4): texel (floor(x / 4), floor(y / 4)).
TEST_F(FrameRecorderTriangles, TexturedTriangleReadsItsTileThroughTheTextureMap) {
    constexpr uint64_t kHash = 0x1234567890ABCDEFull;
    addTexture(kHash);
    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kColorAddress, 2, kWidth, kHeight);
    b.fill(0, 0, kWidth, kHeight, kBlue16);
    const std::vector<Vertex> vertices = {
        {0, 0, 0.5f, 0, 0, 1, 1, 1, 1}, {16, 0, 0.5f, 8, 0, 1, 1, 1, 1}, {0, 16, 0.5f, 0, 8, 1, 1, 1, 1}};
    b.triangles(vertices, kTexelKey, blankRDP(), {}, 1);
    interop::RDPTile& tile = workload.drawData.rdpTiles[0];
    tile = {};
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = 4 * 7;
    DrawCallTile& callTile = workload.drawData.callTiles[0];
    callTile.tmemHashOrID = kHash;
    callTile.valid = true;
    const RGBAImage image = draw(workload);
    const interop::GPUTile& gpu = workload.drawData.gpuTiles[0];
    EXPECT_EQ(gpu.textureIndex, 0u);
    EXPECT_EQ(gpu.tcScale.x, 1.0f);
    EXPECT_EQ(gpu.textureDimensions.x, 8.0f);
    EXPECT_EQ(gpu.texelMask[0], UINT32_MAX);
    struct Pixel {
        uint32_t x, y, i, j;
    };
    for (const Pixel& p : {Pixel{2, 2, 0, 0}, Pixel{6, 10, 1, 2}, Pixel{10, 2, 2, 0}, Pixel{2, 26, 0, 6},
                           Pixel{26, 2, 6, 0}, Pixel{14, 14, 3, 3}}) {
        EXPECT_EQ(image.at(p.x, p.y), rgba(32 * p.i, 32 * p.j, 200)) << "pixel " << p.x << ", " << p.y;
    }
    EXPECT_EQ(image.at(40, 40), kBackground);
    const std::string failure = compareGolden(image, "textured_triangle", 2, 0.001);
    EXPECT_TRUE(failure.empty()) << failure;
}

// Game-controlled counts never reach past what was uploaded: a call with more triangles than vertices, a call
// index past the per-call records, and tiles past the tile records are each skipped (no validation message), while
// the good triangle before them is drawn. A texture slot past the texture array is read as slot 0.
TEST_F(FrameRecorderTriangles, CallsReachingPastTheirArraysAreSkipped) {
    struct Case {
        const char* name;
        void (*spoil)(GameCall& call, Workload& workload);
    };
    const Case cases[] = {
        {"more triangles than vertices", [](GameCall& call, Workload&) { call.callDesc.triangleCount = 5; }},
        {"call index past the records", [](GameCall& call, Workload&) { call.callDesc.callIndex = 1000; }},
        {"tiles past the tile records",
         [](GameCall& call, Workload&) {
             call.shaderDesc = kTexelKey;
             call.callDesc.tileIndex = 50;
             call.callDesc.tileCount = 1;
         }},
        {"texture slot past the array",
         [](GameCall& call, Workload& workload) {
             call.shaderDesc = kTexelKey;
             workload.drawData.renderParams[call.callDesc.callIndex] = kTexelKey;
             workload.drawData.gpuTiles[call.callDesc.tileIndex].textureIndex = 100000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workload workload;
        WorkloadBuilder b(workload);
        b.pair(kColorAddress, 2, kWidth, kHeight);
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        b.triangles(flat({{8, 4}, {40, 4}, {8, 36}}, 1, 0, 0), kFlatKey, blankRDP());
        GameCall& bad = b.triangles(flat({{44, 30}, {60, 30}, {44, 46}}, 0, 1, 0), kFlatKey, blankRDP(), {}, 1);
        c.spoil(bad, workload);
        const RGBAImage image = draw(workload);
        ASSERT_EQ(image.width, 128u);
        EXPECT_EQ(image.at(20, 12), rgba(255, 0, 0));
        if (c.spoil == cases[3].spoil) {
            EXPECT_EQ(workload.drawData.gpuTiles[bad.callDesc.tileIndex].textureIndex, 0u);
            continue;
        }
        uint32_t green = 0;
        for (uint32_t y = 0; y < image.height; y++) {
            for (uint32_t x = 0; x < image.width; x++) green += image.at(x, y) == rgba(0, 255, 0);
        }
        EXPECT_EQ(green, 0u);
        EXPECT_EQ(image.at(100, 70), kBackground) << "inside the spoilt triangle";
    }
}

// Triangles of the signal processor are drawn from the face indices over its screen positions (here written by
// hand, as its pass would leave them): the quad (8, 8)-(24, 20) in console pixels covers exactly the 32 x 24
// target pixels from (16, 16).
TEST_F(FrameRecorderTriangles, SignalProcessorTrianglesDrawThroughTheirIndices) {
    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kColorAddress, 2, kWidth, kHeight);
    b.fill(0, 0, kWidth, kHeight, kBlue16);
    // A decoy triangle first: the call starts at index 3.
    workload.drawData.faceIndices = {0, 0, 0, 0, 1, 2, 2, 1, 3};
    rspCall(workload, 3, 2, kFlatKey);
    useScreenVertices(workload, {{8, 8, 0.5f, 0, 0, 1, 1, 0, 1},
                                 {24, 8, 0.5f, 0, 0, 1, 1, 0, 1},
                                 {8, 20, 0.5f, 0, 0, 1, 1, 0, 1},
                                 {24, 20, 0.5f, 0, 0, 1, 1, 0, 1}});
    const RGBAImage image = draw(workload);
    ASSERT_EQ(image.width, 128u);
    uint32_t yellow = 0, wrong = 0;
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            const bool inside = x >= 16 && x < 48 && y >= 16 && y < 40;
            yellow += image.at(x, y) == rgba(255, 255, 0);
            wrong += image.at(x, y) != (inside ? rgba(255, 255, 0) : kBackground);
        }
    }
    EXPECT_EQ(yellow, 32u * 24u);
    EXPECT_EQ(wrong, 0u);
}

// A decal draw reads the depth target, so the pair's depth target switches to reading (its read-only framebuffer)
// and back to writing for the depth-updating draw after it; both draw, and every switch is a clean layout change
// (synchronisation validation silent).
TEST_F(FrameRecorderTriangles, DecalDrawSwitchesTheDepthTargetToReadingAndBack) {
    Workload workload;
    WorkloadBuilder b(workload);
    depthTestedPair(b);
    interop::RenderParams decal = kFlatKey, update = kFlatKey;
    decal.omL = (3u << RasterKey::kZModeShift) | RasterKey::kZCompare;
    update.omL = RasterKey::kZCompare | RasterKey::kZUpdate;
    b.triangles(flat({{8, 4}, {40, 4}, {8, 36}}, 1, 0, 0), decal, blankRDP());
    b.triangles(flat({{36, 10}, {60, 10}, {36, 40}}, 0, 1, 0), update, blankRDP());
    b.triangles(flat({{4, 40}, {20, 40}, {4, 46}}, 1, 1, 0), decal, blankRDP());
    const RGBAImage image = draw(workload);
    ASSERT_EQ(image.width, 128u);
    EXPECT_EQ(image.at(20, 12), rgba(255, 0, 0));
    EXPECT_EQ(image.at(76, 24), rgba(0, 255, 0));
    EXPECT_EQ(image.at(10, 82), rgba(255, 255, 0));
    EXPECT_EQ(image.at(100, 90), kBackground);
}

// Vertex depth tests: a red triangle near the camera (depth 0.2) is drawn first; the test of a vertex behind it
// (depth 0.5 over depth 0.2) collapses the green triangle under the test onto that vertex, the test of a vertex over
// the cleared far depth copies the yellow triangle's indices, which then draw. With four samples the test reads the
// multisampled depth target (its own pipeline; a single-sample one is a validation error).
TEST_F(FrameRecorderTriangles, VertexDepthTestsDecideWhetherTheirTrianglesDraw) {
    for (const uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        if (samples > 1) useSamples(samples);
        Workload workload;
        WorkloadBuilder b(workload);
        depthTestedPair(b);
        interop::RenderParams nearKey = kFlatKey;
        nearKey.omL = RasterKey::kZCompare | RasterKey::kZUpdate;
        // Each test's own call owns three indices; the tested call's follow them.
        workload.drawData.faceIndices = {0, 1, 2, 3, 3, 3, 4, 5, 6, 7, 7, 7, 8, 9, 10};
        rspCall(workload, 0, 1, nearKey);
        rspCall(workload, 3, 1, kFlatKey, 1, 3);
        rspCall(workload, 6, 1, kFlatKey);
        rspCall(workload, 9, 0, kFlatKey, 2);
        rspCall(workload, 9, 1, kFlatKey, 1, 7);
        rspCall(workload, 12, 1, kFlatKey);
        rspCall(workload, 15, 0, kFlatKey, 2);
        useScreenVertices(workload, {{2, 2, 0.2f, 0, 0, 1, 0, 0, 1},
                                     {30, 2, 0.2f, 0, 0, 1, 0, 0, 1},
                                     {2, 30, 0.2f, 0, 0, 1, 0, 0, 1},
                                     {6, 6, 0.5f, 0, 0, 0, 0, 0, 1},
                                     {40, 4, 0.5f, 0, 0, 0, 1, 0, 1},
                                     {60, 4, 0.5f, 0, 0, 0, 1, 0, 1},
                                     {40, 24, 0.5f, 0, 0, 0, 1, 0, 1},
                                     {50, 40, 0.5f, 0, 0, 0, 0, 0, 1},
                                     {40, 28, 0.5f, 0, 0, 1, 1, 0, 1},
                                     {60, 28, 0.5f, 0, 0, 1, 1, 0, 1},
                                     {40, 46, 0.5f, 0, 0, 1, 1, 0, 1}});
        const RGBAImage image = draw(workload);
        ASSERT_EQ(image.width, 128u);
        RenderTarget* depth = targets->targetManager.find({kDepthAddress, kWidth, 2, FramebufferType::Depth});
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->multisampling.sampleCount, samples);
        EXPECT_EQ(image.at(10, 10), rgba(255, 0, 0));
        // Inside the green triangle (80, 8), (120, 8), (80, 48) in target pixels, under the hidden vertex's test.
        const uint32_t hidden[][2] = {{88, 16}, {100, 12}, {84, 40}};
        for (const auto& [x, y] : hidden) {
            EXPECT_EQ(image.at(x, y), kBackground) << "under the test of the hidden vertex at " << x << ", " << y;
        }
        EXPECT_EQ(image.at(88, 64), rgba(255, 255, 0)) << "under the test of the visible vertex";
        EXPECT_EQ(image.at(100, 60), rgba(255, 255, 0));
        uint32_t green = 0;
        for (uint32_t y = 0; y < image.height; y++) {
            for (uint32_t x = 0; x < image.width; x++) green += image.at(x, y) == rgba(0, 255, 0);
        }
        EXPECT_EQ(green, 0u);
        // The tests' records: the second test writes after the first one's three indices.
        const std::vector<InstanceDrawCall>& calls = renderer->drawCalls();
        ASSERT_EQ(calls.size(), 8u);
        EXPECT_EQ(calls[5].vertexTestZ.dstIndexStart, 3u);
        EXPECT_EQ(calls[5].vertexTestZ.srcIndexStart, 12u);
        EXPECT_EQ(calls[6].start, 3u);
    }
}

// A key's specialised pipeline, once built, draws the calls instead of the ubershader, and the picture is the same.
TEST_F(FrameRecorderTriangles, SpecialisedPipelineDrawsTheSamePicture) {
    Workload uberWorkload;
    shadedScene(uberWorkload);
    const RGBAImage uber = draw(uberWorkload);
    const interop::RenderParams& key = kSmoothKey;
    const ShaderDescription desc{key.ccL, key.ccH, key.omL, key.omH, key.flags};
    cache->submit(desc);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    RasterShader* shader = nullptr;
    while ((shader = cache->getGPUShader(desc)) == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->pipeline, nullptr);
    makeRecorder(false);
    Workload workload;
    shadedScene(workload);
    const RGBAImage specialised = draw(workload);
    ASSERT_EQ(renderer->drawCalls().size(), 3u);
    EXPECT_EQ(renderer->drawCalls()[2].pipeline, shader->pipeline.get());
    EXPECT_NE(renderer->drawCalls()[1].pipeline, shader->pipeline.get());
    ASSERT_EQ(specialised.rgba.size(), uber.rgba.size());
    uint32_t differing = 0;
    for (size_t i = 0; i < uber.rgba.size(); i++)
        differing += std::abs(int(uber.rgba[i]) - int(specialised.rgba[i])) > 1;
    EXPECT_EQ(differing, 0u);
}

// A scene of 160 calls, more than 64 draws, then a white square over the first cells: every call's
// 4 x 4 cell has the call's own colour (r = 16 (i mod 16), g = 16 (i / 16), b = 200) and the last call covers the
// first ones. The same with decal draws, which read the depth target from its read-only framebuffer.
TEST_F(FrameRecorderTriangles, LongScenesDrawEveryCallInOrder) {
    constexpr uint32_t kCells = 160;
    for (const bool decal : {false, true}) {
        SCOPED_TRACE(decal ? "decal draws" : "plain draws");
        Workload workload;
        WorkloadBuilder b(workload);
        FramebufferPair& pair = b.pair(kColorAddress, 2, kWidth, kHeight, decal ? kDepthAddress : 0);
        pair.depthImage.changed = pair.depthCompare = decal;
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        interop::RenderParams key = kFlatKey;
        if (decal) key.omL = (3u << RasterKey::kZModeShift) | RasterKey::kZCompare;
        auto square = [&](float x0, float y0, float size, float r, float g, float bl) {
            const float x1 = x0 + size, y1 = y0 + size;
            b.triangles(flat({{x0, y0}, {x1, y0}, {x0, y1}, {x0, y1}, {x1, y0}, {x1, y1}}, r, g, bl), key, blankRDP());
        };
        for (uint32_t i = 0; i < kCells; i++) {
            square(float(i % 16) * 4, float(i / 16) * 4, 4, float(16 * (i % 16)) / 255.0f,
                   float(16 * (i / 16)) / 255.0f, 200.0f / 255.0f);
        }
        square(0, 0, 8, 1, 1, 1);
        const RGBAImage image = draw(workload);
        ASSERT_EQ(image.width, 128u);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kCells; i++) {
            const uint32_t x = (i % 16) * 8 + 4, y = (i / 16) * 8 + 4;
            const bool covered = i % 16 < 2 && i / 16 < 2;
            const uint32_t expected = covered ? rgba(255, 255, 255) : rgba(16 * (i % 16), 16 * (i / 16), 200);
            wrong += image.at(x, y) != expected;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(image.at(100, 90), kBackground);
    }
}

// A changed pair starts from black unless its first call fills the whole target: over a frame filled red, a fill of
// the top-left quarter leaves black around it, a fill of the whole image leaves no red and no black.
TEST_F(FrameRecorderTriangles, ChangedPairsStartFromBlackOutsideTheirFirstFill) {
    constexpr uint32_t kRed16 = 0xF801;
    const struct {
        const char* name;
        int32_t width, height;
        uint32_t outside;
    } cases[] = {{"quarter fill", kWidth / 2, kHeight / 2, rgba(0, 0, 0)},
                 {"whole fill", kWidth, kHeight, kBackground}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workload red;
        WorkloadBuilder r(red);
        r.pair(kColorAddress, 2, kWidth, kHeight);
        r.fill(0, 0, kWidth, kHeight, kRed16);
        ASSERT_EQ(draw(red).at(100, 80), rgba(255, 0, 0));
        Workload workload;
        WorkloadBuilder b(workload, 2);
        b.pair(kColorAddress, 2, kWidth, kHeight);
        b.fill(0, 0, c.width, c.height, kBlue16);
        const RGBAImage image = draw(workload);
        ASSERT_EQ(image.width, 128u);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < image.height; y++) {
            for (uint32_t x = 0; x < image.width; x++) {
                const bool inside = int32_t(x) < 2 * c.width && int32_t(y) < 2 * c.height;
                wrong += image.at(x, y) != (inside ? kBackground : c.outside);
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
}  // namespace prismo_test
