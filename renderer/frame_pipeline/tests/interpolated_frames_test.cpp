// In-between frames through both queues and the real frame recorder on lavapipe: a game at 20 or 30 Hz shown at 60
// or 120 Hz, a red rectangle moving 6 console pixels right per game frame and a yellow body (one signal-processor
// triangle placed by its world transform) moving 9 pixels right per frame from the second frame on. The capture
// folder's trigger saves the picture of every presented sub-frame; each is read back and the centroids compared with
// the places the weights put them at. A textured quad turning and moving before a turning perspective camera, its tile
// scrolling, is compared with its outline projected from the blended values and with game frames that put
// everything at the blended values, shown at their own rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <sstream>

#include "base/platform/testing/text_of.h"
#include "fill_recorder.h"
#include "interpolated_scene.h"
#include "queue_fixture.h"
#include "renderer/display_lists/row_math.h"
#include "renderer/frame_interp/call_matching.h"
#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/texture_cache/texture_map.h"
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
        services.textureMap = textureMap.get();
        recorder = std::make_unique<FrameRecorder>(services);
        dir = std::filesystem::temp_directory_path() / ("prismo_inbetween_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        stopQueues();
        recorder.reset();
        textureMap.reset();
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
    // Shows the game's frames at `rate` per second, capturing into `captures` when its trigger says so.
    void start(int32_t rate = 60, const std::filesystem::path& captures = {}) {
        FrameConfigInputs inputs;
        inputs.refreshRate = RefreshMode::Manual;
        inputs.refreshRateTarget = rate;
        inputs.allowAboveDisplay = true;
        shared->configuration.replace(inputs);
        shared->framebufferManager = &framebuffers;
        shared->filtering = PictureFiltering::Nearest;
        presentTargets = &targets->targetManager;
        hifpsEnvironment.captureDirectory = captures.empty() ? dir.string() : captures.string();
        startQueues(320, 240, recorder.get());
    }
    // Game frame n: the blue background and the red rectangle at Left + Step (n - 1).
    void frame(uint64_t n) {
        publish(n, [n](Workload& w, WorkloadBuilder& b) {
            const int32_t x = Left + Step * int32_t(n - 1);
            b.rectangle(x, Top, x + Size, Top + Size, {1, 0, 0}, shadeKey(), 0x2000);
            body(w, BodyLeft + BodyStep * float(std::max<int64_t>(int64_t(n) - 2, 0)) + (n >= 2 ? BodyStep : 0.0f));
        });
    }
    // Game frame n at gameRate Hz over the blue background, its draws added by `scene`, and its screen update, which
    // `present` may change.
    template <typename Scene>
    void publish(uint64_t n, Scene&& scene, const std::function<void(PresentRecord&)>& present = {}) {
        Workload& w = workloadQueue->currentWorkload();
        WorkloadBuilder b(w, n);
        w.workloadId = n;
        w.presentId = n - 1;
        w.paused = false;
        w.gameFrameRate = gameRate;
        b.pair(FbAddress, 2, 320, 240);
        b.fill(0, 0, 320, 240, 0x0021);
        scene(w, b);
        workloadQueue->advanceWorkload();
        workloadQueue->waitForWorkloadId(n);
        workloadQueue->waitForIdle();
        PresentRecord record;
        record.vi = visibleVI(FbAddress);
        record.presentId = n;
        record.workloadId = n;
        if (present) present(record);
        showAndWait(record);
    }

    std::unique_ptr<RasterShaderCache> cache;
    std::unique_ptr<FrameTargets> targets;
    EmulatedFramebufferManager framebuffers;
    std::unique_ptr<FramebufferRenderer> renderer;
    std::unique_ptr<RSPProcessor> rsp;
    std::unique_ptr<FrameRecorder> recorder;
    std::unique_ptr<TextureMap> textureMap = std::make_unique<TextureMap>();
    std::filesystem::path dir;
    uint32_t gameRate = 20;
};

// A game at G Hz shown at T Hz shows game frame n > 1 as S = T / G sub-frames at weights (k + 1) / S between frame
// n - 1 and n: the rectangle's centre lies at Left + Size / 2 + Step (n - 2 + w), Top + Size / 2, within half a
// pixel; the last sub-frame is frame n's own picture. The body stood still before its first step, so frame 2 shows
// it where it jumped to (not blended); frame 3 moves it by BodyStep w from there. Rates above the display's are
// allowed.
struct Rates {
    uint32_t game, target;
};
class InterpolatedRates : public InterpolatedFrames, public ::testing::WithParamInterface<Rates> {};

TEST_P(InterpolatedRates, CapturedSubFramesShowTheRectangleWhereTheWeightsPutIt) {
    const Rates rates = GetParam();
    const uint32_t subFrames = rates.target / rates.game;
    const uint32_t count = 1 + 2 * subFrames;
    std::ofstream(dir / "trigger") << count;
    gameRate = rates.game;
    start(int32_t(rates.target));
    for (uint64_t n = 1; n <= 3; n++) frame(n);
    stopQueues();

    std::string frames = "cap_0000.ppm present=1 sub=0/1\n";
    std::vector<double> moved = {0}, bodyMoves = {0};
    for (uint32_t n = 2; n <= 3; n++) {
        for (uint32_t k = 0; k < subFrames; k++) {
            char line[64];
            std::snprintf(line, sizeof(line), "cap_%04u.ppm present=%u sub=%u/%u\n", uint32_t(moved.size()), n, k,
                          subFrames);
            frames += line;
            const double w = double(k + 1) / subFrames;
            moved.push_back(n - 2 + w);
            bodyMoves.push_back(n == 2 ? 1 : 1 + w);
        }
    }
    EXPECT_EQ(platform::testing::fileText(dir / "frames.txt"), frames);
    std::vector<double> bodies(count);
    for (uint32_t c = 0; c < count; c++) {
        char name[32];
        std::snprintf(name, sizeof(name), "cap_%04u.ppm", c);
        SCOPED_TRACE(name);
        const Picture p = readPPM(dir / name);
        ASSERT_EQ(p.width, 320u);
        ASSERT_EQ(p.height, 240u);
        double x = 0, y = 0;
        ASSERT_TRUE(centroid(
            p, [](const uint8_t* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }, x, y));
        EXPECT_NEAR(x, Left + Size / 2.0 + Step * moved[c], 0.5);
        EXPECT_NEAR(y, Top + Size / 2.0, 0.5);
        ASSERT_TRUE(centroid(
            p, [](const uint8_t* c) { return c[0] > 200 && c[1] > 200 && c[2] < 60; }, x, y));
        bodies[c] = x;
        EXPECT_NEAR(y, BodyTop + 5.5, 0.5) << "pixel centres i + j < 16 average 5.5 from the corner";
    }
    EXPECT_NEAR(bodies[0], BodyLeft + 5.5, 0.5);
    // The raster covers a pixel when its corner is inside: the triangle's pixels start at the next whole pixel.
    for (uint32_t c = 1; c < count; c++) {
        EXPECT_NEAR(bodies[c] - bodies[0], std::ceil(BodyStep * bodyMoves[c] - 1e-4), 0.5) << c;
    }
    // Python's imaging library, an outside reader of the format, takes the captures as they are.
    const std::string script = "from PIL import Image\na = Image.open('" + (dir / "cap_0001.ppm").string() +
                               "')\nprint(a.format, a.size, a.mode, a.getpixel((0, 0)))\n";
    std::ofstream(dir / "check.py") << script;
    EXPECT_EQ(platform::testing::commandOutput("/usr/bin/python3 " + (dir / "check.py").string()),
              "PPM (320, 240) RGB (0, 0, 132)\n");
    EXPECT_TRUE(validationMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(GameAndTargetRates, InterpolatedRates,
                         ::testing::Values(Rates{20, 60}, Rates{30, 60}, Rates{20, 120}, Rates{30, 120}),
                         [](const ::testing::TestParamInfo<Rates>& info) {
                             return std::to_string(info.param.game) + "HzAt" + std::to_string(info.param.target);
                         });

// A textured quad turning and moving in front of a turning perspective camera: camera and quad each turn and move
// by the same step every game frame, and the quad's tile scrolls by one texel. Its texels are
// (0, 160 + 12 i, 40 + 24 j). The camera looks down +z with a focal length of Focal console pixels, the screen
// centre at (160, 120).
constexpr float Focal = 160.0f, CameraTurn = 0.05f, QuadTurn = 0.2f, QuadStep = 3.0f, QuadHalf = 8.0f, Scroll = 4.0f;
constexpr uint64_t QuadTexture = 0x5EED0F7A11ull;

// The tile's left edge is in quarter texels.
struct QuadPlace {
    float camera, turn, x, tileLeft;
};
// Where game frame n puts them; an in-between frame at weight w between frames n - 1 and n blends each value, which
// is where frame n - 1 + w puts them.
QuadPlace quadPlace(double n) {
    return {float(CameraTurn * (n - 1)), float(0.3 + QuadTurn * (n - 1)), float(-20.0 + QuadStep * (n - 1)),
            float(Scroll * (n - 1))};
}
glm::mat4 cameraView(float turn) { return glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0, 1, 0)); }
// clip = (f x, f y, z / 2, z) in the row form.
glm::mat4 cameraProjection() {
    glm::mat4 p(0.0f);
    p[0][0] = p[1][1] = Focal;
    p[2][2] = 0.5f;
    p[2][3] = 1.0f;
    return p;
}
glm::mat4 quadWorld(const QuadPlace& q) {
    return rowMultiply(glm::rotate(glm::mat4(1.0f), q.turn, glm::vec3(0, 0, 1)), moved(q.x, 5.0f, 100.0f));
}

void turningQuad(Workload& w, const QuadPlace& q) {
    BodyArrays body;
    const int16_t h = int16_t(QuadHalf);
    body.positions = {int16_t(-h), int16_t(-h), 0, h, int16_t(-h), 0, int16_t(-h), h, 0, h, h, 0};
    body.texcoords = {0, 0, 8, 0, 0, 8, 8, 8};
    body.faces = {0, 1, 2, 1, 3, 2};
    body.colour[0] = body.colour[1] = body.colour[2] = 255;
    body.world = quadWorld(q);
    body.view = cameraView(q.camera);
    body.projection = cameraProjection();
    body.viewProjection = rowMultiply(body.view, body.projection);
    body.viewport = {{1, 1, 1}, {160, 120, 0}};
    writeBody(w.drawData, body);
    bodyGroups(w.drawData);
    bodyCall(w, combinerKey(1, 6u << 9, 1u << 17), 1);
    interop::RDPTile& tile = w.drawData.rdpTiles.back();
    tile = {};
    tile.shifts = tile.shiftt = 1.0f;
    tile.masks = tile.maskt = 8;
    tile.uls = q.tileLeft;
    tile.lrs = q.tileLeft + 4 * 7;
    tile.lrt = 4 * 7;
    DrawCallTile& callTile = w.drawData.callTiles.back();
    callTile.tmemHashOrID = QuadTexture;
    callTile.valid = true;
}

// The centroid of the quad's outline on screen at a place: the area centroid of the projected corners.
glm::dvec2 projectedCentroid(const QuadPlace& q) {
    const glm::mat4 toClip = rowMultiply(rowMultiply(quadWorld(q), cameraView(q.camera)), cameraProjection());
    glm::dvec2 corners[4];
    const float h = QuadHalf;
    const glm::vec4 model[4] = {{-h, -h, 0, 1}, {h, -h, 0, 1}, {h, h, 0, 1}, {-h, h, 0, 1}};
    for (int k = 0; k < 4; k++) {
        const glm::vec4 clip = rowTransform(model[k], toClip);
        corners[k] = {clip.x / clip.w + 160.0, -clip.y / clip.w + 120.0};
    }
    double area = 0, cx = 0, cy = 0;
    for (int k = 0; k < 4; k++) {
        const glm::dvec2 a = corners[k], b = corners[(k + 1) % 4];
        const double cross = a.x * b.y - b.x * a.y;
        area += cross;
        cx += (a.x + b.x) * cross;
        cy += (a.y + b.y) * cross;
    }
    return {cx / (3 * area), cy / (3 * area)};
}

// Pixels whose channels differ by more than 8 between two pictures.
size_t differingPixels(const Picture& a, const Picture& b) {
    if (a.rgb.size() != b.rgb.size()) return SIZE_MAX;
    size_t count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        for (size_t c = 0; c < 3; c++) {
            if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 8) {
                count++;
                break;
            }
        }
    }
    return count;
}

// The debugger's free camera carried by a workload: its perspective scene is drawn from the camera's view and
// projection instead of the game's (a view 30 console pixels right of the game's moves the body by as much), and
// once it is off the game's camera draws again. Shown at the game's own rate, one sub-frame per game frame.
TEST_F(InterpolatedFrames, TheFreeCameraDrawsItsSceneFromItsOwnView) {
    std::ofstream(dir / "trigger") << 3;
    start(int32_t(gameRate));
    const WorkloadCamera cameras[] = {{}, {true, 0, moved(30.0f, 0.0f), glm::mat4(1.0f)}, {}};
    for (uint64_t n = 1; n <= 3; n++) {
        publish(n, [&](Workload& w, WorkloadBuilder&) {
            body(w, BodyLeft);
            w.debuggerCamera = cameras[n - 1];
        });
    }
    stopQueues();
    auto isBody = [](const uint8_t* c) { return c[0] > 200 && c[1] > 200 && c[2] < 80; };
    double x[3] = {}, y[3] = {};
    for (uint32_t c = 0; c < 3; c++) {
        char name[32];
        std::snprintf(name, sizeof(name), "cap_%04u.ppm", c);
        ASSERT_TRUE(centroid(readPPM(dir / name), isBody, x[c], y[c])) << name;
    }
    EXPECT_NEAR(x[1] - x[0], 30.0, 0.5);
    EXPECT_NEAR(y[1], y[0], 0.5);
    EXPECT_NEAR(x[2], x[0], 0.5);
    EXPECT_NEAR(y[2], y[0], 0.5);
    EXPECT_TRUE(validationMessages().empty());
}

// The debugger viewing one framebuffer pair: the present shows the framebuffer drawn at the chosen address (green)
// instead of the one the video interface points at (blue), and the video interface's once none is chosen.
TEST_F(InterpolatedFrames, AChosenFramebufferPairIsShownInsteadOfTheVideoInterfaces) {
    constexpr uint32_t ViewedAddress = 0x200000;
    std::ofstream(dir / "trigger") << 2;
    start(int32_t(gameRate));
    for (uint64_t n = 1; n <= 2; n++) {
        publish(
            n,
            [](Workload&, WorkloadBuilder& b) {
                b.pair(ViewedAddress, 2, 320, 240);
                b.fill(0, 0, 320, 240, 0x07C1);
            },
            [n](PresentRecord& record) {
                record.debugFramebufferSelected = n == 1;
                record.debugFramebufferAddress = ViewedAddress;
            });
    }
    stopQueues();
    framebuffers.performDiscards({ViewedAddress});
    const Picture viewed = readPPM(dir / "cap_0000.ppm"), shown = readPPM(dir / "cap_0001.ppm");
    ASSERT_EQ(viewed.width, 320u);
    ASSERT_EQ(shown.width, 320u);
    const size_t centre = (size_t(120) * 320 + 160) * 3;
    EXPECT_LT(int(viewed.rgb[centre]), 20);
    EXPECT_GT(int(viewed.rgb[centre + 1]), 230);
    EXPECT_LT(int(viewed.rgb[centre + 2]), 20);
    EXPECT_LT(int(shown.rgb[centre + 1]), 20);
    EXPECT_GT(int(shown.rgb[centre + 2]), 100);
    EXPECT_TRUE(validationMessages().empty());
}

// Game frame n > 1 shown at 60 Hz as three sub-frames at weights 1/3, 2/3 and 1: the camera's turn, the quad's turn,
// its place and its tile's scroll are each blended by the weight. Outside oracles: the quad's pixels have the
// centroid of the outline projected from the blended values (within half a pixel), and each sub-frame is the
// picture of a game frame that puts everything at the blended values, shown at its own rate (no in-between
// frames); the last sub-frame is the game frame's own picture, pixel for pixel.
TEST_F(InterpolatedFrames, CapturedSubFramesFollowTheTurningCameraAndQuad) {
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (uint32_t j = 0; j < 8; j++) {
        for (uint32_t i = 0; i < 8; i++) {
            const uint8_t texel[4] = {0, uint8_t(160 + 12 * i), uint8_t(40 + 24 * j), 255};
            std::memcpy(&texels[(j * 8 + i) * 4], texel, 4);
        }
    }
    auto* texture = new Texture;
    texture->texture = device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(texture->texture, nullptr);
    texture->width = texture->height = 8;
    const auto staging = uploadBuffer(texels.data(), texels.size());
    run([&](RenderCommandList& l) {
        const RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_DEST};
        l.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        l.copyTextureRegion(
            RenderTextureCopyLocation::Subresource(texture->texture.get(), 0),
            RenderTextureCopyLocation::PlacedFootprint(staging.get(), RenderFormat::R8G8B8A8_UNORM, 8, 8, 1, 8));
        const RenderTextureBarrier toRead{texture->texture.get(), RenderTextureLayout::SHADER_READ};
        l.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    });
    textureMap->add(QuadTexture, 0, texture);

    constexpr uint64_t Frames = 4;
    const double places[] = {1, 2, 2 + 1 / 3.0, 2 + 2 / 3.0, 3, 3 + 1 / 3.0, 3 + 2 / 3.0, 4};
    auto placeIndex = [&](double place) {
        return uint64_t(std::find_if(std::begin(places), std::end(places),
                                     [&](double p) { return std::abs(p - place) < 1e-6; }) -
                        std::begin(places)) +
               1;
    };
    const std::filesystem::path own = dir / "own";
    std::filesystem::create_directories(own);
    std::ofstream(own / "trigger") << std::size(places);
    start(20, own);
    for (uint64_t i = 1; i <= std::size(places); i++) {
        publish(i, [&](Workload& w, WorkloadBuilder&) { turningQuad(w, quadPlace(places[i - 1])); });
    }
    stopQueues();
    // Stopped threads stay stopped: the second showing gets fresh shared resources.
    shared = std::make_unique<SharedQueueResources>();
    std::ofstream(dir / "trigger") << 3 * Frames;
    start(60);
    for (uint64_t n = 1; n <= Frames; n++) {
        publish(n, [n](Workload& w, WorkloadBuilder&) { turningQuad(w, quadPlace(double(n))); });
    }
    stopQueues();

    // Each capture by present and sub-frame, as "frames.txt" names them.
    auto captures = [](const std::filesystem::path& folder) {
        std::map<std::pair<uint64_t, uint32_t>, Picture> pictures;
        std::istringstream lines(platform::testing::fileText(folder / "frames.txt"));
        std::string name, present, sub;
        while (lines >> name >> present >> sub) {
            pictures[{std::stoull(present.substr(8)), uint32_t(std::stoul(sub.substr(4)))}] = readPPM(folder / name);
        }
        return pictures;
    };
    const auto shown = captures(dir), reference = captures(own);
    auto isQuad = [](const uint8_t* c) { return c[0] < 60 && c[1] > 120; };
    for (uint64_t n = 1; n <= Frames; n++) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const auto ownPicture = reference.find({placeIndex(double(n)), 0});
        ASSERT_NE(ownPicture, reference.end());
        ASSERT_EQ(ownPicture->second.width, 320u);
        // The raster samples console pixel corners: a pixel (i, j) is covered when its corner is, which puts the
        // pixel centres' mean half a pixel past the outline's centroid.
        auto expectCentroid = [&](const Picture& p, const QuadPlace& place) {
            const glm::dvec2 expected = projectedCentroid(place) + 0.5;
            double x = 0, y = 0;
            ASSERT_TRUE(centroid(p, isQuad, x, y));
            EXPECT_NEAR(x, expected.x, 0.5);
            EXPECT_NEAR(y, expected.y, 0.5);
        };
        expectCentroid(ownPicture->second, quadPlace(double(n)));
        if (n == 1) continue;
        const auto last = shown.find({n, 2});
        ASSERT_NE(last, shown.end());
        EXPECT_TRUE(last->second.rgb == ownPicture->second.rgb) << "the last sub-frame is the game frame's picture";
        // The camera's first turn (frame 2) is a jump from standing still, not blended.
        if (n == 2) continue;
        const QuadPlace a = quadPlace(double(n) - 1), b = quadPlace(double(n));
        for (uint32_t k = 0; k < 3; k++) {
            const float w = float(k + 1) / 3.0f;
            SCOPED_TRACE("weight " + std::to_string(w));
            const auto picture = shown.find({n, k});
            ASSERT_NE(picture, shown.end());
            expectCentroid(picture->second, {a.camera + (b.camera - a.camera) * w, a.turn + (b.turn - a.turn) * w,
                                             a.x + (b.x - a.x) * w, 0});
            const auto blended = reference.find({placeIndex(double(n) - 1 + (k + 1) / 3.0), 0});
            ASSERT_NE(blended, reference.end());
            const size_t differing = differingPixels(picture->second, blended->second);
            // Rounding of the blended matrices may move an edge pixel; a tile left in place differs in ~400.
            EXPECT_LE(differing, 12u) << "against the game frame at the blended values";
        }
    }
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace prismo_test
