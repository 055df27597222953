// In-between frames through both queues and the real frame recorder on lavapipe: a game at 20 Hz shown at 60 Hz,
// a red rectangle moving 6 console pixels right per game frame and a yellow body (one signal-processor triangle
// placed by its world transform) moving 9 pixels right per frame from the second frame on. The capture folder's
// trigger saves the picture of every presented sub-frame; each is read back and the centroids compared with the
// places the weights put them at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PRISMO/frame_interp/call_matching.h"
#include "PRISMO/frame_pipeline/frame_recorder.h"
#include "PRISMO/raster/raster_shader_cache.h"
#include "fill_recorder.h"
#include "interpolated_scene.h"
#include "platform_testing/text_of.h"
#include "queue_fixture.h"
#include "vulkan_backend.h"
#include "workload_builder.h"

namespace prismo_test {
namespace {

using namespace PRISMO;

constexpr uint32_t FbAddress = 0x100000;
constexpr int32_t Step = 6, Left = 40, Top = 60, Size = 20;
constexpr float BodyStep = 9.0f, BodyLeft = 100.0f, BodyTop = 150.0f;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture readPPM(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t maxValue = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255) return {};
    p.rgb.resize(size_t(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in) return {};
    return p;
}

// The matrix ids of the camera and of the body; the body's triangles all follow one world transform.
void bodyGroups(DrawData& d) {
    TransformGroup camera, object;
    camera.matrixId = 12;
    object.matrixId = 7;
    object.settings[kSettingOrdering] = 0;
    d.transformGroups = {camera, object};
    d.viewProjTransformGroups = {0};
    d.worldTransformGroups = {1};
    d.worldTransformVertexStarts = {0};
}

// The body (matrix id 7) of one yellow triangle (0, 0), (16, 0), (0, 16) at (x, BodyTop), seen by a still camera
// (id 12) whose view-projection is the identity and whose viewport maps clip units onto console pixels.
void body(Workload& w, float x) {
    BodyArrays body;
    body.positions = {0, 0, 0, 16, 0, 0, 0, 16, 0};
    body.faces = {0, 1, 2};
    body.world = moved(x, BodyTop);
    writeBody(w.drawData, body);
    bodyGroups(w.drawData);
    bodyCall(w, shadeKey());
}

// Mean position of the pixel centres whose colour passes `match`.
template <typename Match>
bool centroid(const Picture& p, Match&& match, double& x, double& y) {
    double sx = 0, sy = 0, n = 0;
    for (uint32_t j = 0; j < p.height; j++) {
        for (uint32_t i = 0; i < p.width; i++) {
            const uint8_t* c = &p.rgb[(size_t(j) * p.width + i) * 3];
            if (match(c)) {
                sx += i + 0.5;
                sy += j + 0.5;
                n++;
            }
        }
    }
    if (n == 0) return false;
    x = sx / n;
    y = sy / n;
    return true;
}

class InterpolatedFrames : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        static_cast<VulkanDevice*>(device.get())->fenceTimeoutNanoseconds = 120ull * 1000 * 1000 * 1000;
        cache = std::make_unique<RasterShaderCache>(1, 2);
        ASSERT_TRUE(cache->setup(device.get(), RenderShaderFormat::SPIRV, library.get(), RenderMultisampling()));
        ASSERT_TRUE(cache->getGPUShaderUber()->waitForPipelineCreation());
        targets = std::make_unique<FrameTargets>(device.get(), false, nullptr);
        renderer = std::make_unique<FramebufferRenderer>(workloadWorker.get(), library.get());
        FrameRecorder::Services services;
        services.worker = workloadWorker.get();
        services.shaderLibrary = library.get();
        services.targets = targets.get();
        services.framebufferManager = &framebuffers;
        services.renderer = renderer.get();
        services.rasterShaderCache = cache.get();
        services.ubershadersOnly = true;
        rsp = std::make_unique<RSPProcessor>(device.get());
        services.rspProcessor = rsp.get();
        recorder = std::make_unique<FrameRecorder>(services);
        dir = std::filesystem::temp_directory_path() / ("prismo_inbetween_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        stopQueues();
        recorder.reset();
        rsp.reset();
        renderer.reset();
        if (cache != nullptr) {
            cache->waitForAll();
            cache->destroyAll();
        }
        cache.reset();
        targets.reset();
        framebuffers.performDiscards({FbAddress});
        std::filesystem::remove_all(dir);
        QueueTest::TearDown();
    }
    void start() {
        FrameConfigInputs inputs;
        inputs.refreshRate = RefreshMode::Manual;
        inputs.refreshRateTarget = 60;
        inputs.allowAboveDisplay = true;
        shared->configuration.replace(inputs);
        shared->framebufferManager = &framebuffers;
        shared->filtering = PictureFiltering::Nearest;
        presentTargets = &targets->targetManager;
        hifpsEnvironment.captureDirectory = dir.string();
        startQueues(320, 240, recorder.get());
    }
    // Game frame n: the blue background and the red rectangle at Left + Step (n - 1).
    void frame(uint64_t n) {
        Workload& w = workloadQueue->currentWorkload();
        WorkloadBuilder b(w, n);
        w.workloadId = n;
        w.presentId = n - 1;
        w.paused = false;
        w.gameFrameRate = 20;
        b.pair(FbAddress, 2, 320, 240);
        b.fill(0, 0, 320, 240, 0x0021);
        const int32_t x = Left + Step * int32_t(n - 1);
        b.rectangle(x, Top, x + Size, Top + Size, {1, 0, 0}, shadeKey(), 0x2000);
        body(w, BodyLeft + BodyStep * float(std::max<int64_t>(int64_t(n) - 2, 0)) + (n >= 2 ? BodyStep : 0.0f));
        workloadQueue->advanceWorkload();
        workloadQueue->waitForWorkloadId(n);
        workloadQueue->waitForIdle();
        PresentRecord record;
        record.vi = visibleVI(FbAddress);
        record.presentId = n;
        record.workloadId = n;
        showAndWait(record);
    }

    std::unique_ptr<RasterShaderCache> cache;
    std::unique_ptr<FrameTargets> targets;
    EmulatedFramebufferManager framebuffers;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RSPProcessor> rsp;
    std::unique_ptr<FrameRecorder> recorder;
    std::filesystem::path dir;
};

// Game frame n > 1 is shown as three sub-frames at weights 1/3, 2/3 and 1 between frame n - 1 and n: the
// rectangle's centre lies at Left + Size / 2 + Step (n - 2 + w), Top + Size / 2, within half a pixel; the last
// sub-frame is frame n's own picture. The body stood still before its first step, so frame 2 shows it where it
// jumped to (not blended); frame 3 moves it by BodyStep w from there.
TEST_F(InterpolatedFrames, CapturedSubFramesShowTheRectangleWhereTheWeightsPutIt) {
    std::ofstream(dir / "trigger") << "7";
    start();
    for (uint64_t n = 1; n <= 3; n++) frame(n);
    stopQueues();
    EXPECT_EQ(platform::testing::fileText(dir / "frames.txt"),
              "cap_0000.ppm present=1 sub=0/1\n"
              "cap_0001.ppm present=2 sub=0/3\ncap_0002.ppm present=2 sub=1/3\ncap_0003.ppm present=2 sub=2/3\n"
              "cap_0004.ppm present=3 sub=0/3\ncap_0005.ppm present=3 sub=1/3\ncap_0006.ppm present=3 sub=2/3\n");
    const double expected[7] = {0, 1.0 / 3, 2.0 / 3, 1, 1 + 1.0 / 3, 1 + 2.0 / 3, 2};
    double bodies[7] = {};
    for (int c = 0; c < 7; c++) {
        char name[32];
        std::snprintf(name, sizeof(name), "cap_%04d.ppm", c);
        SCOPED_TRACE(name);
        const Picture p = readPPM(dir / name);
        ASSERT_EQ(p.width, 320u);
        ASSERT_EQ(p.height, 240u);
        double x = 0, y = 0;
        ASSERT_TRUE(centroid(
            p, [](const uint8_t* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }, x, y));
        EXPECT_NEAR(x, Left + Size / 2.0 + Step * expected[c], 0.5);
        EXPECT_NEAR(y, Top + Size / 2.0, 0.5);
        ASSERT_TRUE(centroid(
            p, [](const uint8_t* c) { return c[0] > 200 && c[1] > 200 && c[2] < 60; }, x, y));
        bodies[c] = x;
        EXPECT_NEAR(y, BodyTop + 5.5, 0.5) << "pixel centres i + j < 16 average 5.5 from the corner";
    }
    EXPECT_NEAR(bodies[0], BodyLeft + 5.5, 0.5);
    const double bodyMoves[7] = {0, 1, 1, 1, 1 + 1.0 / 3, 1 + 2.0 / 3, 2};
    for (int c = 1; c < 7; c++) EXPECT_NEAR(bodies[c] - bodies[0], BodyStep * bodyMoves[c], 0.5) << c;
    // Python's imaging library, an outside reader of the format, takes the captures as they are.
    const std::string script = "from PIL import Image\na = Image.open('" + (dir / "cap_0005.ppm").string() +
                               "')\nprint(a.format, a.size, a.mode, a.getpixel((0, 0)))\n";
    std::ofstream(dir / "check.py") << script;
    EXPECT_EQ(platform::testing::commandOutput("/usr/bin/python3 " + (dir / "check.py").string()),
              "PPM (320, 240) RGB (0, 0, 132)\n");
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
