// Workloads built by hand drawn through the frame recorder into render targets on lavapipe, read back and compared
// with checked-in PNGs (exact for fills) and with pixels worked out by hand.
#include "renderer/frame_pipeline/frame_recorder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cpu_reference.h"
#include "ram_frame_run.h"
#include "recorder_fixture.h"
#include "renderer/frame_interp/game_frame.h"
#include "renderer/frame_pipeline/frame_recorder_ram.h"
#include "renderer/interface/testing/golden_image.h"
#include "workload_builder.h"

namespace prismo_test {
namespace {

using namespace PRISMO;

constexpr uint32_t kColorAddress = 0x100000;

uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
}

class FrameRecorderDraw : public DrawingRecorderTest {
protected:
    RenderTarget* colorTarget(uint32_t address, uint32_t width, uint32_t siz) {
        return targets->targetManager.find({address, width, siz, FramebufferType::Color});
    }
};

// What a framebuffer pass is handed: the recorder's own parameters of pair 0.
class PassParamsRecorder : public FrameRecorder {
public:
    using FrameRecorder::FrameRecorder;
    FramebufferRenderer::DrawParams pass(const Workload& workload, const SubFrameRequest& request) {
        PairSetup setup;
        EXPECT_TRUE(setupPair(workload, 0, request, setup));
        return drawParams(workload, 0, 0, setup, request, UINT32_MAX);
    }
};

// Every one of a scene preset's values, compared through its stored form.
nlohmann::json sceneValues(const PresetScene& scene) {
    nlohmann::json values = nlohmann::json::object();
    scene.writeJson(values);
    return values;
}

// 5-5-5-1 colours: dark blue (blue 16 widens to 132), red, green, yellow.
constexpr uint32_t kBlue16 = 0x0021, kRed16 = 0xF801, kGreen16 = 0x07C1, kYellow16 = 0xFFC1;

TEST_F(FrameRecorderDraw, FillRectanglesAtTwiceTheResolution) {
    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kColorAddress, 2, 320, 240);
    b.fill(0, 0, 320, 240, kBlue16);
    b.fill(16, 16, 112, 80, kRed16);
    b.fill(100, 60, 220, 180, kGreen16);
    // Reaches past the image: only the part on the target is filled.
    b.fill(260, 200, 400, 300, kYellow16);
    draw(workload);

    RenderTarget* target = colorTarget(kColorAddress, 320, 2);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->width, 640u);
    ASSERT_EQ(target->height, 480u);
    const RGBAImage image = readImage(target);
    EXPECT_EQ(image.at(0, 0), rgba(0, 0, 132, 255));
    EXPECT_EQ(image.at(31, 31), rgba(0, 0, 132, 255));
    EXPECT_EQ(image.at(32, 32), rgba(255, 0, 0, 255));
    EXPECT_EQ(image.at(199, 159), rgba(255, 0, 0, 255));
    EXPECT_EQ(image.at(223, 119), rgba(255, 0, 0, 255));
    EXPECT_EQ(image.at(210, 140), rgba(0, 255, 0, 255)) << "the later fill covers the earlier";
    EXPECT_EQ(image.at(439, 359), rgba(0, 255, 0, 255));
    EXPECT_EQ(image.at(440, 359), rgba(0, 0, 132, 255));
    EXPECT_EQ(image.at(520, 400), rgba(255, 255, 0, 255));
    EXPECT_EQ(image.at(639, 479), rgba(255, 255, 0, 255));
    EXPECT_EQ(image.at(519, 479), rgba(0, 0, 132, 255));
    const std::string failure = compareGolden(image, "fill_rectangles", 0, 0.0);
    EXPECT_TRUE(failure.empty()) << failure;

    const Framebuffer& record = framebuffers->find(kColorAddress)->record;
    EXPECT_EQ(record.lastWriteType, Framebuffer::Type::Color);
    EXPECT_EQ(renderer->frameCount(), 1u);
    // What the raster shaders get of the pair: its console size, the scale and no misalignment.
    interop::FramebufferParams params{};
    const std::vector<uint8_t> bytes = readBuffer(renderer->framebuffer(0).paramsBuffer.get(), sizeof(params));
    std::memcpy(&params, bytes.data(), sizeof(params));
    EXPECT_EQ(params.resolution.x, 320.0f);
    EXPECT_EQ(params.resolution.y, 240.0f);
    EXPECT_EQ(params.resolutionScale.x, 2.0f);
    EXPECT_EQ(params.horizontalMisalignment, 0.0f);
}

TEST_F(FrameRecorderDraw, PairsPastTheDebuggerLimitAreNotDrawn) {
    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kColorAddress, 2, 64, 48);
    b.fill(0, 0, 64, 48, kRed16);
    b.pair(kColorAddress + 0x10000, 2, 64, 48);
    b.fill(0, 0, 64, 48, kGreen16);
    // An index past the pairs there are draws them all instead of reading past the list.
    for (int32_t index : {0, 7}) {
        SCOPED_TRACE(index);
        targets->targetManager.destroyAll();
        targets->framebufferManager.destroyAll();
        draw(workload, index);
        RenderTarget* first = colorTarget(kColorAddress, 64, 2);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(readImage(first).at(5, 5), rgba(255, 0, 0, 255));
        RenderTarget* second = colorTarget(kColorAddress + 0x10000, 64, 2);
        EXPECT_EQ(second != nullptr, index == 7);
        if (second != nullptr) EXPECT_EQ(readImage(second).at(127, 95), rgba(0, 255, 0, 255));
    }
}

// Every pass of a game frame is handed the frame's scene preset, value for value; setting the frame up again gives it
// the defaults, and a pass recorded outside a game frame (the full sync's own) carries the defaults too.
TEST_F(FrameRecorderDraw, EveryPassCarriesItsGameFramesScenePreset) {
    auto slots = std::make_unique<WorkloadSlots>();
    WorkloadBuilder b((*slots)[0]);
    b.pair(kColorAddress, 2, 32, 24);
    b.fill(0, 0, 32, 24, kBlue16);
    GameFrame frame;
    frame.set(*slots, {0});
    const nlohmann::json defaults = sceneValues(PresetScene());
    EXPECT_EQ(sceneValues(frame.presetScene), defaults);

    PresetScene other;
    other.enabled = false;
    other.estimateAmbientLight = false;
    other.ambientLightIntensity = 0.5f;
    other.ambientBaseColor = glm::vec3(0.1f, 0.2f, 0.3f);
    other.eyeLightSpecularColor = glm::vec3(4.0f);
    other.tonemapExposure = 2.0f;
    other.lumaUpdateTime = 3.5f;
    ASSERT_NE(sceneValues(other), defaults);
    frame.presetScene = other;

    PassParamsRecorder passes(recorderServices());
    SubFrameRequest request;
    request.workloads = {&(*slots)[0]};
    request.configuration = &config;
    request.currentFrame = &frame;
    EXPECT_EQ(sceneValues(passes.pass((*slots)[0], request).presetScene), sceneValues(other));

    frame.set(*slots, {0});
    EXPECT_EQ(sceneValues(passes.pass((*slots)[0], request).presetScene), defaults);
    frame.presetScene = other;
    request.currentFrame = nullptr;
    EXPECT_EQ(sceneValues(passes.pass((*slots)[0], request).presetScene), defaults);
}

// The interpreter's full sync rendering to RAM, driven in its order: the fills end up in RDRAM as the console's
// 16-bit pixels, and nothing past the image is written.
TEST_F(FrameRecorderDraw, FillRectanglesRenderedIntoRDRAM) {
    constexpr uint32_t W = 64, H = 48, kAfter = 64;
    std::vector<uint8_t> ram(2u << 20, 0xA5);
    const RdramView rdram(ram.data(), ram.size());
    config.resolutionScale = {1.0f, 1.0f};
    RAMFrameRecorder seam(recorderServices(), &config, rdram);

    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kColorAddress, 2, W, H);
    b.fill(0, 0, W, H, kBlue16);
    b.fill(8, 8, 24, 16, kRed16);
    // The interpreter counts the pair's dither patterns into the record: no dithering, so the bytes are exact.
    framebuffers->get(kColorAddress, 2, W, H).ditherPatterns = {0, 0, 0, 1};

    renderOnePairToRAM(seam, workload, 0);

    auto consoleByte = [&](uint32_t address) { return ram[address ^ 3]; };
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const uint32_t a = kColorAddress + (y * W + x) * 2;
            const uint32_t value = uint32_t(consoleByte(a)) << 8 | consoleByte(a + 1);
            const bool red = x >= 8 && x < 24 && y >= 8 && y < 16;
            if (value != (red ? kRed16 : kBlue16) && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " holds " << std::hex << value;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    for (uint32_t a = kColorAddress + W * H * 2; a < kColorAddress + W * H * 2 + kAfter; a++) {
        ASSERT_EQ(consoleByte(a), 0xA5) << "byte past the image at " << std::hex << a;
    }
    EXPECT_EQ(consoleByte(kColorAddress - 1), 0xA5);
    EXPECT_EQ(renderer->frameCount(), 1u);
}

// A second frame over the first: the CPU rewrote the first 100 pixels of the image in RDRAM, which the upload turns
// into a change the pair's operation draws before the pair's own fill; the rest keeps the first frame's picture.
TEST_F(FrameRecorderDraw, RewrittenRDRAMPixelsDrawnUnderTheFrame) {
    constexpr uint32_t W = 64, H = 48;
    std::vector<uint8_t> ram(2u << 20, 0);
    const RdramView rdram(ram.data(), ram.size());
    config.resolutionScale = {1.0f, 1.0f};
    FramebufferChangePool uploads;
    framebuffers->bindGPU({worker.get(), &uploads, nullptr, library.get()});
    FrameRecorder::Services services = recorderServices();
    services.operationsPool = &uploads;
    FrameRecorder withOperations(services);

    Workload first;
    SubFrameRequest request;
    request.configuration = &config;
    {
        WorkloadBuilder b(first);
        b.pair(kColorAddress, 2, W, H);
        b.fill(0, 0, W, H, kBlue16);
        request.workloads = {&first};
        withOperations.renderSubFrame(request);
    }

    // The first upload reads the whole image and keeps it to compare the next against; its change is not used.
    Framebuffer& record = framebuffers->get(kColorAddress, 2, W, H);
    record.sizeWritten = W * H * 2;
    std::vector<Framebuffer*> changed{&record};
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    framebuffers->uploadRAM(changed, rdram, false, operations, discards);
    uploads.reset();
    // Pixel i lives at the 16-bit console address kColorAddress + 2i, host half-word (address ^ 2).
    for (uint32_t i = 0; i < 100; i++) {
        const uint32_t a = (kColorAddress + 2 * i) ^ 2;
        ram[a] = uint8_t(kRed16);
        ram[a + 1] = uint8_t(kRed16 >> 8);
    }
    record.RAMBytes = 0;
    framebuffers->uploadRAM(changed, rdram, true, operations, discards);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(record.RAMBytes, 200u);

    Workload second;
    WorkloadBuilder b(second, 2);
    b.pair(kColorAddress, 2, W, H).colorImage.changed = false;
    b.fill(32, 24, 48, 40, kGreen16);
    second.fbPairs[0].framebufferOperations = operations;
    request.workloads = {&second};
    withOperations.renderSubFrame(request);

    RenderTarget* target = colorTarget(kColorAddress, W, 2);
    ASSERT_NE(target, nullptr);
    const RGBAImage image = readImage(target);
    EXPECT_EQ(image.at(0, 0), rgba(255, 0, 0, 255));
    EXPECT_EQ(image.at(35, 1), rgba(255, 0, 0, 255)) << "pixel 99";
    EXPECT_EQ(image.at(36, 1), rgba(0, 0, 132, 255)) << "pixel 100 keeps the first frame";
    EXPECT_EQ(image.at(40, 30), rgba(0, 255, 0, 255));
    EXPECT_EQ(image.at(63, 47), rgba(0, 0, 132, 255));
    const std::string failure = compareGolden(image, "rdram_change_under_fill", 0, 0.0);
    EXPECT_TRUE(failure.empty()) << failure;
}

// An interpolated sub-frame: the early-present pair's picture ends up in the given target. Single-sampled, the pair
// draws straight into it (its own target is never made); with 4 samples it draws into its own target, which is
// resolved into the given one.
TEST_F(FrameRecorderDraw, EarlyPresentPairReachesTheInterpolatedTarget) {
    for (uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        library = makeLibrary(false, samples);
        targets = std::make_unique<FrameTargets>(device.get(), false, nullptr);
        targets->generatePattern(samples, true);
        targets->setTargetMultisampling();
        renderer = std::make_unique<FramebufferRenderer>(worker.get(), library.get());
        framebuffers = std::make_unique<EmulatedFramebufferManager>();
        FrameRecorder interpolating(recorderServices());

        Workload workload;
        WorkloadBuilder b(workload);
        b.pair(kColorAddress, 2, 32, 24);
        b.fill(0, 0, 32, 24, kBlue16);
        b.fill(8, 8, 16, 16, kYellow16);
        RenderTarget interpolated(0, FramebufferType::Color, targets->multisampling(), false);
        if (samples > 1) {
            RenderMultisampling single;
            interpolated.multisampling = single;
        }
        interpolated.resize(worker.get(), 1, 1);
        SubFrameRequest request;
        request.workloads = {&workload};
        request.configuration = &config;
        request.interpolationKey = {kColorAddress, 32, 2, FramebufferType::Color};
        request.earlyPresentPairIndex = 0;
        request.target = &interpolated;
        request.targetNumber = 1;
        request.curFrameWeight = 0.5f;
        request.prevFrameWeight = 0.5f;
        interpolating.renderSubFrame(request);

        EXPECT_EQ(colorTarget(kColorAddress, 32, 2) != nullptr, samples > 1);
        ASSERT_EQ(interpolated.width, 64u);
        const RGBAImage image = readImage(&interpolated);
        EXPECT_EQ(image.at(0, 0), rgba(0, 0, 132, 255));
        EXPECT_EQ(image.at(16, 16), rgba(255, 255, 0, 255));
        EXPECT_EQ(image.at(31, 31), rgba(255, 255, 0, 255));
        EXPECT_EQ(image.at(32, 31), rgba(0, 0, 132, 255));
        EXPECT_EQ(targets->targetManager.find(request.interpolationKey), colorTarget(kColorAddress, 32, 2))
            << "the override is gone after the sub-frame";
        renderer.reset();
        framebuffers.reset();
        targets.reset();
    }
}

// A pair that only clears the next pair's depth image: no colour target; its colour image is a 16-bit depth image,
// its fills clear the depth target to the decoded depth, and the drawn area becomes a depth write (format 5).
TEST_F(FrameRecorderDraw, DepthClearPairFillsTheDepthTarget) {
    constexpr uint32_t W = 32, H = 16, kDepthAddress = 0x200000;
    constexpr uint16_t kFar = 0xFFFC, kNear = 0x8000;
    Workload workload;
    WorkloadBuilder b(workload);
    b.pair(kDepthAddress, 2, W, H).nextDepthClear = 1;
    b.fill(0, 0, W, H, kFar);
    b.fill(0, 0, 8, 4, kNear);
    draw(workload);

    EXPECT_EQ(colorTarget(kDepthAddress, W, 2), nullptr);
    RenderTarget* depth = targets->targetManager.find({kDepthAddress, W, 2, FramebufferType::Depth});
    ASSERT_NE(depth, nullptr);
    const std::vector<float> depths = readDepth(depth->texture.get(), depth->width, depth->height);
    // The CPU reference decodes the console's depth words; at scale 2 the near fill covers 16 x 8 target pixels.
    const float far = reference::depth16ToFloat(kFar), nearer = reference::depth16ToFloat(kNear);
    EXPECT_EQ(depths[0], nearer);
    EXPECT_EQ(depths[7 * depth->width + 15], nearer);
    EXPECT_EQ(depths[8 * depth->width + 15], far);
    EXPECT_EQ(depths[7 * depth->width + 16], far);
    EXPECT_EQ(depths[(2 * H - 1) * depth->width + 2 * W - 1], far);
    const Framebuffer& record = framebuffers->find(kDepthAddress)->record;
    EXPECT_EQ(record.lastWriteType, Framebuffer::Type::Depth);
    EXPECT_EQ(record.lastWriteFmt, Framebuffer::kDepthFormat);
}

}  // namespace
}  // namespace prismo_test
