// In-between sub-frames of 2D draws on lavapipe: two game frames of hand-built workloads paired by the 2D matcher,
// then the newer one drawn through the frame recorder at weight 1/2 and 1. A rectangle that moved 16 console pixels
// to the right and a raw triangle that moved (8, 8) are drawn half-way; a rectangle that stood still stays.
// Golden (looked at) plus pixels worked out by hand.
#include <gtest/gtest.h>

#include "interpolated_scene.h"
#include "raster_recorder_fixture.h"
#include "renderer/frame_interp/interp_2d.h"
#include "renderer/frame_pipeline/frame_recorder.h"
#include "renderer/interface/testing/golden_image.h"
#include "renderer/raster/raster_shader_cache.h"
#include "renderer/raster/shader_description.h"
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
constexpr uint32_t kRed = 0xFF0000FF, kYellow = 0xFFFF00FF, kWhite = 0xFFFFFFFF;

class InterpolatedDraws : public RasterRecorderTest {
protected:
    void SetUp() override {
        RasterRecorderTest::SetUp();
        if (HasFatalFailure()) return;
        makeRecorder(nullptr);
        config.resolutionScale = {2.0f, 2.0f};
        config.aspectRatioSource = config.aspectRatioTarget = 4.0f / 3.0f;
        slots = std::make_unique<WorkloadSlots>();
    }
    // With `rsp` the recorder runs the signal processor's pass over the workloads' own arrays.
    void makeRecorder(RSPProcessor* rsp) {
        FrameRecorder::Services services = recorderServices();
        services.rspProcessor = rsp;
        recorder = std::make_unique<FrameRecorder>(services);
    }
    void TearDown() override {
        recorder.reset();
        rsp.reset();
        slots.reset();
        RasterRecorderTest::TearDown();
    }
    // Slot 0 holds the previous game frame, slot 1 the current one: the rectangle moves `rectMove` pixels to the
    // right, the triangle by `triangleMove` on both axes; the white rectangle stands still.
    void scene(uint32_t slot, int32_t rectMove, float triangleMove) {
        Workload& w = (*slots)[slot];
        WorkloadBuilder b(w, slot + 1);
        b.pair(kColorAddress, 2, kWidth, kHeight);
        b.fill(0, 0, kWidth, kHeight, kBlue16);
        b.rectangle(4 + rectMove, 6, 24 + rectMove, 18, {1, 0, 0}, shadeKey(), 0x2000);
        b.rectangle(2, 38, 10, 46, {1, 1, 1}, shadeKey(), 0x2040);
        const float t = triangleMove;
        GameCall& call = b.triangles({{36 + t, 20 + t, 0.5f, 0, 0, 1, 1, 0, 1},
                                      {52 + t, 20 + t, 0.5f, 0, 0, 1, 1, 0, 1},
                                      {36 + t, 36 + t, 0.5f, 0, 0, 1, 1, 0, 1}},
                                     shadeKey(), blankRDP());
        call.callDesc.interpAddress = 0x2080;
    }
    RGBAImage drawCurrent(float weight, bool matched = false) {
        SubFrameRequest request;
        request.previousMatched = matched;
        request.cameraPlaced = matched;
        request.processed = &placed;
        request.workloads = {&(*slots)[1]};
        request.workloadSlots = {1};
        request.configuration = &config;
        request.curFrameWeight = weight;
        request.prevFrameWeight = 1.0f - weight;
        request.interp2D = &interp;
        recorder->renderSubFrame(request);
        RenderTarget* target = targets->targetManager.find({kColorAddress, kWidth, 2, FramebufferType::Color});
        EXPECT_NE(target, nullptr);
        if (target == nullptr) return {};
        return {target->width, target->height,
                readTexture(target->texture.get(), target->width, target->height, RGBA8)};
    }
    void matchFrames() {
        GameFrame previous, current;
        previous.set(*slots, {0});
        current.set(*slots, {1});
        interp.match(*slots, current, previous);
    }

    std::unique_ptr<RSPProcessor> rsp;
    ProcessedSlots placed;
    std::unique_ptr<WorkloadSlots> slots;
    Interp2D interp;
    std::unique_ptr<FrameRecorder> recorder;
};

// At scale 2 the half-pixel offset puts console pixel corners on target pixel centres, so a rectangle
// [x0, x1) x [y0, y1) covers target pixels 2 x0 .. 2 x1 - 1, and the triangle (a, b), (a + 16, b), (a, b + 16)
// covers x >= 2a, y >= 2b, x + y < 2a + 2b + 32.
TEST_F(InterpolatedDraws, HalfWayFrameDrawsMovedElementsBetweenTheirPlaces) {
    scene(0, 0, 0.0f);
    scene(1, 16, 8.0f);
    matchFrames();
    ASSERT_NE(interp.result(1, 1), nullptr) << "the red rectangle is paired and moving";
    EXPECT_EQ(interp.result(1, 2), nullptr) << "the white rectangle stands still";
    ASSERT_NE(interp.result(1, 3), nullptr) << "the triangle is paired and moving";

    // Weight 1/2: red [12, 32) x [6, 18) -> target x 24..63, y 12..35; triangle corner (40, 24) -> x >= 80,
    // y >= 48, x + y < 160.
    const RGBAImage half = drawCurrent(0.5f);
    ASSERT_EQ(half.width, 128u);
    ASSERT_EQ(half.height, 96u);
    EXPECT_EQ(half.at(24, 12), kRed) << "the half-way rectangle's top-left pixel";
    EXPECT_EQ(half.at(63, 35), kRed);
    EXPECT_EQ(half.at(23, 12), kBackground);
    EXPECT_EQ(half.at(64, 20), kBackground);
    EXPECT_EQ(half.at(24, 11), kBackground);
    EXPECT_EQ(half.at(40, 36), kBackground);
    EXPECT_EQ(half.at(80, 48), kYellow) << "the half-way triangle's corner pixel";
    EXPECT_EQ(half.at(79, 48), kBackground);
    EXPECT_EQ(half.at(80, 47), kBackground);
    EXPECT_EQ(half.at(111, 48), kYellow);
    EXPECT_EQ(half.at(112, 48), kBackground);
    EXPECT_EQ(half.at(80, 79), kYellow);
    EXPECT_EQ(half.at(80, 80), kBackground);
    EXPECT_EQ(half.at(4, 76), kWhite) << "the still rectangle";
    EXPECT_EQ(half.at(19, 91), kWhite);
    EXPECT_EQ(half.at(20, 91), kBackground);
    const std::string failure = compareGolden(half, "interpolated_2d_half", 2, 0.001);
    EXPECT_TRUE(failure.empty()) << failure;

    // Weight 1 is the game frame itself: red [20, 40) -> x 40..79; triangle corner (44, 28) -> x >= 88, y >= 56.
    const RGBAImage full = drawCurrent(1.0f);
    EXPECT_EQ(full.at(40, 12), kRed);
    EXPECT_EQ(full.at(79, 35), kRed);
    EXPECT_EQ(full.at(39, 12), kBackground);
    EXPECT_EQ(full.at(80, 12), kBackground);
    EXPECT_EQ(full.at(88, 56), kYellow);
    EXPECT_EQ(full.at(87, 56), kBackground);
    EXPECT_EQ(full.at(88, 55), kBackground);
    EXPECT_EQ(full.at(4, 76), kWhite);
}

// Without the pairing (no previous frame to match) the in-between sub-frame draws everything where the game frame
// put it.
TEST_F(InterpolatedDraws, UnpairedDrawsStayAtTheirPlaces) {
    scene(1, 16, 8.0f);
    GameFrame previous, current;
    current.set(*slots, {1});
    interp.match(*slots, current, previous);
    const RGBAImage half = drawCurrent(0.5f);
    EXPECT_EQ(half.at(40, 12), kRed);
    EXPECT_EQ(half.at(39, 12), kBackground);
    EXPECT_EQ(half.at(88, 56), kYellow);
    EXPECT_EQ(half.at(87, 56), kBackground);
}

// The model triangle at (x, 4) over a blue fill; the draw call takes `faces` faces.
void modelTriangle(Workload& w, float x, uint32_t faces = 1) {
    WorkloadBuilder b(w, 2);
    b.pair(kColorAddress, 2, kWidth, kHeight);
    b.fill(0, 0, kWidth, kHeight, kBlue16);
    modelTriangleCall(w, x, shadeKey()).callDesc.triangleCount = faces;
}

// The render loop hands the recorder the transforms the processors placed for the sub-frame: world x 16 half-way
// between the game frames' 8 and 24. The triangle then covers target pixels x >= 2 x, y >= 8, x + y < 2 x + 40.
TEST_F(InterpolatedDraws, PlacedWorldTransformMovesTheTriangleOfAnInBetweenFrame) {
    rsp = std::make_unique<RSPProcessor>(device.get());
    makeRecorder(rsp.get());
    modelTriangle((*slots)[1], 24.0f);
    placed[1].interpWorldTransforms = {moved(16, 4)};
    placed[1].prevWorldTransforms = {moved(8, 4)};
    placed[1].invTWorldTransforms.update(placed[1].interpWorldTransforms);

    const RGBAImage half = drawCurrent(0.5f, true);
    ASSERT_EQ(half.width, 128u);
    EXPECT_EQ(half.at(32, 8), kYellow) << "the placed triangle's corner pixel";
    EXPECT_EQ(half.at(31, 8), kBackground);
    EXPECT_EQ(half.at(32, 7), kBackground);
    EXPECT_EQ(half.at(63, 8), kYellow);
    EXPECT_EQ(half.at(64, 8), kBackground);
    EXPECT_EQ(half.at(32, 39), kYellow);
    EXPECT_EQ(half.at(32, 40), kBackground);
    const std::string failure = compareGolden(half, "interpolated_3d_half", 2, 0.001);
    EXPECT_TRUE(failure.empty()) << failure;

    // Frames that were not matched draw with the workload's own transform (x 24), whatever was placed before.
    const RGBAImage own = drawCurrent(0.5f, false);
    EXPECT_EQ(own.at(48, 8), kYellow);
    EXPECT_EQ(own.at(47, 8), kBackground);
    EXPECT_EQ(own.at(79, 8), kYellow);
    EXPECT_EQ(own.at(32, 8), kBackground);

    // Placed arrays that do not cover every transform of the workload are not used.
    placed[1].interpWorldTransforms.push_back(moved(0, 0));
    const RGBAImage partial = drawCurrent(0.5f, true);
    EXPECT_EQ(partial.at(48, 8), kYellow);
    EXPECT_EQ(partial.at(32, 8), kBackground);
}

// Game data naming records the workload lacks would make the signal processor's pass read or write past its
// arrays: such a workload's vertices are neither processed nor drawn, and the triangle of a sound one is.
TEST_F(InterpolatedDraws, VerticesNamingMissingRecordsAreNotDrawn) {
    rsp = std::make_unique<RSPProcessor>(device.get());
    makeRecorder(rsp.get());
    struct Case {
        const char* name;
        void (*spoil)(DrawData&);
    } const cases[] = {
        {"sound", [](DrawData&) {}},
        {"world transform past the list", [](DrawData& d) { d.worldIndices[1] = 1; }},
        {"camera past the list", [](DrawData& d) { d.viewProjIndices[2] = 3; }},
        {"lights past the list", [](DrawData& d) { d.lightCounts[0] = 2; }},
        {"fog past the list", [](DrawData& d) { d.fogIndices[0] = 1; }},
        {"position override of a vertex past the list",
         [](DrawData& d) {
             d.modifyPositions = {9u << 1, 0};
         }},
        {"colours missing", [](DrawData& d) { d.colors.resize(8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modelTriangle((*slots)[1], 24.0f);
        c.spoil((*slots)[1].drawData);
        const RGBAImage image = drawCurrent(1.0f);
        const bool sound = c.spoil == cases[0].spoil;
        EXPECT_EQ(image.at(48, 8), sound ? kYellow : kBackground);
        EXPECT_EQ(image.at(60, 20), sound ? kYellow : kBackground);
    }
}

// A square of two faces, (0, 1, 2) and (1, 3, 2), over the model triangle's place; without vertex 3 the second face
// names a vertex the workload does not have. The indexed draw would fetch it from whatever the screen arrays held
// (here the square's own corner from the frame before), so only the first face may be drawn: the upper-left half
// of the square covers target pixels x >= 48, y >= 8, x + y < 88, the lower-right half the rest of [48, 80) x [8, 40).
TEST_F(InterpolatedDraws, FacesNamingMissingVerticesAreNotDrawn) {
    rsp = std::make_unique<RSPProcessor>(device.get());
    makeRecorder(rsp.get());
    auto square = [&](bool cornerKept, std::vector<uint32_t> faces) {
        Workload& w = (*slots)[1];
        modelTriangle(w, 24.0f, uint32_t(faces.size() / 3));
        DrawData& d = w.drawData;
        if (cornerKept) {
            d.positions.insert(d.positions.end(), {16, 16, 0});
            d.texcoords.insert(d.texcoords.end(), {0.0f, 0.0f});
            d.colors.insert(d.colors.end(), {255, 255, 0, 255});
            for (auto* list : {&d.viewProjIndices, &d.worldIndices, &d.fogIndices, &d.lightIndices, &d.lookAtIndices})
                list->push_back(0);
            d.lightCounts.push_back(0);
        }
        d.faceIndices = std::move(faces);
        return drawCurrent(1.0f);
    };
    const RGBAImage whole = square(true, {0, 1, 2, 1, 3, 2});
    EXPECT_EQ(whole.at(50, 10), kYellow);
    EXPECT_EQ(whole.at(78, 38), kYellow) << "the square's own lower-right half";
    struct Case {
        const char* name;
        std::vector<uint32_t> faces;
    } const cases[] = {
        {"missing vertex in the last face", {0, 1, 2, 1, 3, 2}},
        {"missing vertex in the first face", {1, 3, 2, 0, 1, 2}},
        {"index far past the arrays", {0, 1, 2, 1, 0x7FFFFFFFu, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RGBAImage image = square(false, c.faces);
        EXPECT_EQ(image.at(50, 10), kYellow) << "the sound face";
        EXPECT_EQ(image.at(78, 38), kBackground) << "the face naming a missing vertex";
        EXPECT_EQ(image.at(70, 30), kBackground);
    }
}

}  // namespace
}  // namespace prismo_test
