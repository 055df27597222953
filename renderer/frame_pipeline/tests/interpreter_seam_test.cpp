// What the display-list interpreter records, read by the frame pipeline's consumers: display lists are interpreted
// into workloads through the state hub, and the frame renderer's draw list, the 2D pairing, the screen updates and
// the raster-shader keys are checked on them. Nothing here is set by hand on a workload.
#include <gtest/gtest.h>

#include <memory>

#include "encoder.h"
#include "renderer/frame_interp/game_frame.h"
#include "renderer/frame_interp/interp_2d.h"
#include "renderer/frame_pipeline/framebuffer_renderer.h"

namespace prismo_test {
namespace {

using namespace PRISMO;
using PRISMO::test::Encoder;
using PRISMO::test::Rdram;

constexpr uint32_t kList = 0x1000, kMatrix = 0x3000, kViewport = 0x3100, kVertices = 0x3200;
constexpr uint32_t kColor = 0x100000;
constexpr uint8_t kRouted = 0x25;
constexpr uint32_t kExtNoOp = 0xE0000000 | GBI_EXTENDED::kMagic;
// Cycle type one-cycle (other mode high, shift 20, two bits).
constexpr uint32_t kOneCycle = 0xE3000A01;

// The workload queue's four slots, its present slot and the frame pipeline's 2D-interpolation tags, on one thread.
class SlotSeam : public FrameSeam {
public:
    SlotSeam() {
        for (Workload& w : slots) w.reset();
        slots[0].begin(0);
    }
    Workload& currentWorkload() override { return slots[cursor]; }
    void advanceWorkload() override {
        cursor = (cursor + 1) & 3;
        advanced++;
    }
    void submitShaderKey(const interop::RenderParams& key) override { keys.push_back(key); }
    void uploadDrawData(const Workload&, const std::vector<UploadRecord>&) override {}
    Present* currentPresent() override { return &present; }
    void advancePresent() override { presents.push_back(present); }
    bool findInterpolationTag(uint32_t address, InterpolationTag& tag) const override {
        Interp2D::Tag found;
        if (!interp.findTag(address, found)) return false;
        tag = {found.value, uint8_t(found.mode)};
        return true;
    }
    bool findInterpolationTagRange(uint32_t address, InterpolationTag& tag) const override {
        Interp2D::Tag found;
        if (!interp.findTagRange(address, found)) return false;
        tag = {found.value, uint8_t(found.mode)};
        return true;
    }

    WorkloadSlots slots;
    uint32_t cursor = 0;
    uint32_t advanced = 0;
    std::vector<interop::RenderParams> keys;
    Present present;
    std::vector<Present> presents;
    Interp2D interp;
};

// A hub and interpreter over the seam, the way the renderer wires them, with a family's table.
struct Hub {
    explicit Hub(uint32_t family = GBIFamily::F3DEX2)
        : interpreter(MicrocodeDatabase{}), state(rdram.view(), &mi, [] {}) {
        state.setup(&seam);
        interpreter.setup(&state);
        table = std::make_unique<GBI>();
        fillTable(table.get(), family);
        interpreter.forceGBI(table.get());
    }
    void run(uint32_t address) {
        state.rsp->reset();
        if (table->reset) table->reset(&state);
        interpreter.processDisplayLists(address);
    }
    // Game frames 0 and 1 are the workloads of slots 0 and 1; the 2D pairing of the second against the first.
    void pair2D(Interp2D& interp) {
        GameFrame previous, current;
        previous.set(seam.slots, {0});
        current.set(seam.slots, {1});
        interp.match(seam.slots, current, previous);
    }

    Rdram rdram;
    uint32_t mi = 0;
    SlotSeam seam;
    Interpreter interpreter;
    State state;
    std::unique_ptr<GBI> table;
};

// Identity matrices and a viewport that maps clip (x, y) to pixels (160 + 160 x, 120 - 120 y).
void writeCamera(Rdram& r) {
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    r.matrix(kMatrix, identity);
    const int16_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (int i = 0; i < 8; i++) r.half(kViewport + 2 * i, uint16_t(viewport[i]));
}

void begin3D(Encoder& e) {
    e.colorImage(kColor, 320);
    e.scissor(0, 0, 1280, 960);
    e.viewport(kViewport);
    e.matrix(kMatrix, true);
    e.matrix(kMatrix, false);
}

// The frame renderer's draw list of pair 0 of a workload, as it records a 320 x 240 image at scale 2.
struct DrawList {
    explicit DrawList(Workload& w) {
        params.workload = &w;
        params.fbWidth = 320;
        params.targetWidth = 640;
        params.targetHeight = 480;
        params.resolutionScale = {2.0f, 2.0f};
        params.aspectRatioSource = params.aspectRatioTarget = 4.0f / 3.0f;
        renderer.addFramebuffer(params);
    }
    const std::vector<InstanceDrawCall>& calls() const { return renderer.drawCalls(); }

    FramebufferRenderer::DrawParams params;
    FramebufferRenderer renderer{nullptr, nullptr};
};

// An extended-microcode draw whose vertex depth test names vertex 5, loaded after an earlier load so that its slot
// (9) is not its cache index: the frame renderer's test reads that slot, the calls drawn under the test read the
// indices it writes, and the interpreter sized the index output for them.
TEST(InterpreterSeam, VertexDepthTestReachesTheFrameRendererWithItsVertexSlot) {
    Hub hub;
    writeCamera(hub.rdram);
    for (uint32_t v = 0; v < 8; v++)
        hub.rdram.vertex(kVertices + 16 * v, int16_t(v * 10 - 40), int16_t(v % 3 * 10), 0, 0, 0, 0xFF0000FF);
    Encoder e{GBIFamily::F3DEX2, hub.rdram, kList};
    begin3D(e);
    e.vertices(kVertices, 4, 0);
    e.triangle(0, 1, 2);
    e.vertices(kVertices, 8, 0);
    e.put(kExtNoOp, 1u << 28 | kRouted);
    e.put(uint32_t(kRouted) << 24 | 10, 5);
    e.triangle(0, 1, 2);
    e.triangle(3, 4, 6);
    e.put(uint32_t(kRouted) << 24 | 11, 0);
    e.triangle(1, 2, 3);
    e.fullSync();
    e.end();
    hub.run(kList);
    ASSERT_EQ(hub.seam.advanced, 1u);
    Workload& w = hub.seam.slots[0];
    // Three indices per triangle drawn while the test is in effect.
    EXPECT_EQ(w.testZIndexCount, 6u);
    DrawList list(w);
    const std::vector<InstanceDrawCall>& d = list.calls();
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].type, InstanceDrawType::RSPTriangles);
    EXPECT_EQ(d[0].flags & DrawFromTestZIndices, 0);
    ASSERT_EQ(d[1].type, InstanceDrawType::VertexTestZ);
    EXPECT_EQ(d[1].vertexTestZ.vertexIndex, 9u);
    EXPECT_EQ(d[2].type, InstanceDrawType::RSPTriangles);
    EXPECT_EQ(d[2].flags & DrawFromTestZIndices, DrawFromTestZIndices);
    EXPECT_EQ(d[2].triangleCount, 2u);
    EXPECT_EQ(d[3].type, InstanceDrawType::Nothing);
    EXPECT_EQ(d[4].flags & DrawFromTestZIndices, 0);
}

// Opcode 20 loads 24-byte vertices: the velocity each carries (position minus the previous frame's, wrapped to 16
// bits) is what the frame pipeline's vertex pass reads, and the vertices land in the cache like 16-byte ones.
TEST(InterpreterSeam, ExtendedVerticesCarryTheirVelocities) {
    Hub hub;
    writeCamera(hub.rdram);
    const int16_t now[3][3] = {{-40, 10, 0}, {20, 30, 0}, {32767, -32768, 5}};
    const int16_t before[3][3] = {{-50, 10, 0}, {20, 36, 0}, {-32768, 32767, 5}};
    for (uint32_t v = 0; v < 3; v++) {
        const uint32_t a = kVertices + 24 * v;
        hub.rdram.vertex(a, now[v][0], now[v][1], now[v][2], 0, 0, 0x00FF00FF);
        for (uint32_t k = 0; k < 3; k++) hub.rdram.half(a + 16 + 2 * k, uint16_t(before[v][k]));
    }
    Encoder e{GBIFamily::F3DEX2, hub.rdram, kList};
    begin3D(e);
    e.put(kExtNoOp, 1u << 28 | kRouted);
    e.put(uint32_t(kRouted) << 24 | 20, 3u << 8 | 2);
    e.put(0, kVertices);
    e.triangle(2, 3, 4);
    e.fullSync();
    e.end();
    hub.run(kList);
    ASSERT_EQ(hub.seam.advanced, 1u);
    const DrawData& d = hub.seam.slots[0].drawData;
    ASSERT_EQ(d.velocities.size(), 9u);
    const int16_t expected[9] = {10, 0, 0, 0, -6, 0, -1, 1, 0};
    for (int i = 0; i < 9; i++) EXPECT_EQ(d.velocities[i], expected[i]) << i;
    ASSERT_EQ(d.positions.size(), 9u);
    EXPECT_EQ(d.positions[3], 20);
    EXPECT_EQ(d.positions[4], 30);
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
}

// An S2DEX object rectangle whose record sits at 0x3000 names its draw by that address: two frames that move the
// rectangle pair it by address (pass 2) and interpolate it, even though the command itself moved in the list.
TEST(InterpreterSeam, ObjectRectanglesAreIdentifiedByTheirRecordForPairing) {
    Hub hub(GBIFamily::S2DEX2);
    constexpr uint32_t kObject = 0x3000, kTexture = 0x20000;
    for (int frame = 0; frame < 2; frame++) {
        // uObjSprite: objX (10.2), scaleW 1.0, imageW 16 texels (10.5), objY, scaleH, imageH, line, TMEM address,
        // RGBA 16-bit.
        const uint16_t sprite[12] = {
            uint16_t((40 + 12 * frame) << 2), 0x400, 16 << 5, 0, uint16_t(30 << 2), 0x400, 16 << 5, 0, 4, 0, 0x0002, 0};
        for (uint32_t i = 0; i < 12; i++) hub.rdram.half(kObject + 2 * i, sprite[i]);
        Encoder e{GBIFamily::S2DEX2, hub.rdram, kList};
        for (int pad = 0; pad < frame * 3; pad++) e.put(0xE7000000, 0);
        e.colorImage(kColor, 320);
        e.scissor(0, 0, 1280, 960);
        e.put(0xFD100000, kTexture);
        e.put(kOneCycle, 0);
        e.put(0x01000000, kObject);
        e.fullSync();
        e.put(0xDF000000, 0);
        hub.run(kList);
    }
    ASSERT_EQ(hub.seam.advanced, 2u);
    std::vector<Interp2D::Item> items;
    Interp2D::collectItems(hub.seam.slots[1], 0, items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].source, kObject);
    Interp2D interp;
    hub.pair2D(interp);
    const Interp2D::CallResult* r = interp.result(1, items[0].callIndex);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->delta[0], 12.0f);
    EXPECT_EQ(r->delta[1], 0.0f);
}

// Tags set for display-list ranges reach the draws recorded from them: two equal rectangles that swap places in the
// list between frames pair by their tags (pass 1), not by their addresses, and each moves by its own 6 pixels.
TEST(InterpreterSeam, TaggedRangesPairTheirDrawsAcrossFrames) {
    Hub hub;
    for (int frame = 0; frame < 2; frame++) {
        Encoder e{GBIFamily::F3DEX2, hub.rdram, kList};
        e.colorImage(kColor, 320);
        e.scissor(0, 0, 1280, 960);
        e.put(kOneCycle, 0);
        // Item A at x = 20 + 6 f, item B at x = 200 - 6 f; A is drawn first in frame 0, B in frame 1.
        const int32_t ax = 20 + 6 * frame, bx = 200 - 6 * frame;
        const int32_t order[2] = {frame == 0 ? ax : bx, frame == 0 ? bx : ax};
        uint32_t starts[2];
        for (int i = 0; i < 2; i++) {
            starts[i] = e.at;
            const uint32_t x0 = uint32_t(order[i]) * 4, x1 = uint32_t(order[i] + 16) * 4;
            e.put(0xF7000000, 0xF801F801 + uint32_t(i));
            e.put(0xF6000000 | x1 << 12 | 40 * 4, x0 << 12 | 24 * 4);
        }
        e.fullSync();
        e.end();
        const uint32_t a = starts[frame == 0 ? 0 : 1], b = starts[frame == 0 ? 1 : 0];
        const Interp2D::TagRange ranges[2] = {{a, a + 16, 0xA, Interp2D::Mode::Auto},
                                              {b, b + 16, 0xB, Interp2D::Mode::Auto}};
        hub.seam.interp.setTagRanges(kList, kList + 0x8000, ranges, 2);
        hub.run(kList);
    }
    ASSERT_EQ(hub.seam.advanced, 2u);
    std::vector<Interp2D::Item> items;
    Interp2D::collectItems(hub.seam.slots[1], 0, items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].tag, 0xBu);
    EXPECT_EQ(items[1].tag, 0xAu);
    Interp2D interp;
    hub.pair2D(interp);
    const Interp2D::CallResult* b = interp.result(1, items[0].callIndex);
    const Interp2D::CallResult* a = interp.result(1, items[1].callIndex);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->delta[0], 6.0f);
    EXPECT_EQ(b->delta[0], -6.0f);
    EXPECT_EQ(interp.getStats().tagged, 2u);
}

// A 320 x 240 16-bit image at kColor, shown.
VI shownColorImage() { return {kColor, 320, 240, 2, true}; }

// One frame of one rectangle drawn with the other mode `low`; ends in a full sync.
void rectangleFrame(Hub& hub, uint32_t low) {
    Encoder e{GBIFamily::F3DEX2, hub.rdram, kList};
    e.colorImage(kColor, 320);
    e.scissor(0, 0, 1280, 960);
    e.put(kOneCycle, 0);
    // Render mode: other mode low bits 3-31.
    e.put(0xE200001C, low);
    e.put(0xF6000000 | 100 * 4 << 12 | 60 * 4, 20 * 4 << 12 | 20 * 4);
    e.fullSync();
    e.end();
    hub.run(kList);
}

// Present Early: screen updates only keep the VI history; the full sync presents the frame it closed when its
// framebuffer is one the VI showed and the pair may be shown early. The present queue's record names that image.
TEST(InterpreterSeam, PresentEarlyPresentsFromTheFullSync) {
    Hub hub;
    hub.state.presentEarly = true;
    hub.state.updateScreen(shownColorImage(), false);
    hub.state.updateScreen(shownColorImage(), false);
    EXPECT_TRUE(hub.seam.presents.empty()) << "a normal screen update presents nothing";
    rectangleFrame(hub, 0);
    ASSERT_EQ(hub.seam.presents.size(), 1u);
    EXPECT_EQ(hub.seam.presents[0].vi, shownColorImage());
    EXPECT_EQ(hub.seam.presents[0].presentId, 1u);
    EXPECT_EQ(hub.seam.presents[0].workloadId, 1u);
    // A single blended rectangle whose first blender cycle reads fog alpha against the blend colour is no early
    // candidate: nothing is presented for it.
    rectangleFrame(hub, 0x0C844000);
    EXPECT_EQ(hub.seam.presents.size(), 1u);
    // Without Present Early the VI update presents and the full sync does not.
    hub.state.presentEarly = false;
    rectangleFrame(hub, 0);
    EXPECT_EQ(hub.seam.presents.size(), 1u);
    hub.state.updateScreen({kColor + 0x25800, 320, 240, 2, true}, false);
    EXPECT_EQ(hub.seam.presents.size(), 2u);
}

// Framebuffer operations pending at a full sync in a frame that drew nothing get a pair on the current colour image.
TEST(InterpreterSeam, PendingFramebufferOperationsGetAPairAtTheFullSync) {
    Hub hub;
    FramebufferOperation change;
    change.address = kColor;
    hub.state.framebufferOperations.push_back(change);
    Encoder e{GBIFamily::F3DEX2, hub.rdram, kList};
    e.colorImage(kColor, 320);
    e.fullSync();
    e.end();
    hub.run(kList);
    const Workload& w = hub.seam.slots[0];
    ASSERT_EQ(w.fbPairCount, 1u);
    EXPECT_EQ(w.fbPairs[0].colorImage.address, kColor);
    EXPECT_EQ(w.fbPairs[0].colorImage.width, 320);
    ASSERT_EQ(w.fbPairs[0].framebufferOperations.size(), 1u);
    EXPECT_EQ(w.fbPairs[0].framebufferOperations[0].address, kColor);
    EXPECT_TRUE(hub.state.framebufferOperations.empty());
}

// The raster-shader keys submitted for a 1:1 texture rectangle, a scaled one and a triangle: bit 27 (upscale 2D)
// follows "Upscale 2D Mode", bit 28 (scale LOD) the option "Scale LOD" for a call with texture LOD on.
TEST(InterpreterSeam, UpscaleAndScaleLODOptionsReachTheKeys) {
    struct Row {
        uint32_t mode;
        bool identityRect, scaledRect;
    };
    const Row rows[] = {{0, false, false}, {1, false, true}, {2, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        for (bool scaleLOD : {false, true}) {
            Hub hub;
            writeCamera(hub.rdram);
            hub.state.upscale2DMode = row.mode;
            hub.state.scaleLOD = scaleLOD;
            Encoder e{GBIFamily::F3DEX2, hub.rdram, kList};
            begin3D(e);
            e.put(kOneCycle, 0);
            // Texture LOD on (other mode high bit 16).
            e.put(0xE3000000 | (32 - 16 - 1) << 8, 1u << 16);
            for (uint32_t step : {0x0400u, 0x0200u}) {
                e.put(0xE4000000 | 120 * 4 << 12 | 60 * 4, 20 * 4 << 12 | 20 * 4);
                e.put(0xE1000000, 0);
                e.put(0xF1000000, step << 16 | step);
                e.put(0xE7000000, 0);
            }
            hub.rdram.vertex(kVertices, 0, 0, 0);
            hub.rdram.vertex(kVertices + 16, 20, 0, 0);
            hub.rdram.vertex(kVertices + 32, 0, 20, 0);
            e.vertices(kVertices, 3, 0);
            e.triangle(0, 1, 2);
            e.fullSync();
            e.end();
            hub.run(kList);
            ASSERT_EQ(hub.seam.keys.size(), 3u);
            const uint32_t bit27 = 1u << 27, bit28 = 1u << 28;
            EXPECT_EQ((hub.seam.keys[0].flags & bit27) != 0, row.identityRect);
            EXPECT_EQ((hub.seam.keys[1].flags & bit27) != 0, row.scaledRect);
            EXPECT_NE(hub.seam.keys[2].flags & bit27, 0u);
            for (const interop::RenderParams& key : hub.seam.keys) EXPECT_EQ((key.flags & bit28) != 0, scaleLOD);
        }
    }
}

// A raw display-processor list reaches the extended commands through the routed byte (an id below 0x40), and an
// extended draw in a high-level list keeps the identity of the command before it.
TEST(InterpreterSeam, RoutedByteReachesExtendedCommandsInBothWalks) {
    Hub hub;
    Encoder e{GBIFamily::F3DEX2, hub.rdram, kList};
    e.colorImage(kColor, 320);
    e.scissor(0, 0, 1280, 960);
    e.put(kOneCycle, 0);
    const uint32_t routing = e.at;
    e.put(kExtNoOp, 1u << 28 | kRouted);
    // fillrectV1: no anchors, then (20, 20)-(40, 40).
    e.put(uint32_t(kRouted) << 24 | 3, 0x800800);
    e.put(20 * 4 << 16 | 20 * 4, 40 * 4 << 16 | 40 * 4);
    e.end();
    hub.run(kList);
    hub.state.flush();
    const Projection& rects = hub.seam.slots[0].fbPairs[0].projections[0];
    ASSERT_EQ(rects.gameCallCount, 1u);
    EXPECT_EQ(rects.gameCalls[0].callDesc.interpAddress, routing);
    // setRenderToRAMV1 with bit 0 set, then a raw set-fill-colour: both run.
    constexpr uint32_t kRaw = 0x6000;
    hub.rdram.command(kRaw, uint32_t(kRouted) << 24 | 18, 1);
    hub.rdram.command(kRaw + 8, 0x37000000, 0x12345678);
    hub.interpreter.processRDPLists(kRaw, kRaw + 16);
    EXPECT_EQ(hub.state.extRenderToRAM, 1u);
    EXPECT_EQ(hub.state.rdp->fillColor, 0x12345678u);
}

// Resetting the hub starts the screen bookkeeping over: the same picture shown again after a reset is presented.
TEST(InterpreterSeam, ResetStartsTheScreenBookkeepingOver) {
    Hub hub;
    hub.state.updateScreen(shownColorImage(), false);
    hub.state.updateScreen(shownColorImage(), false);
    ASSERT_EQ(hub.seam.presents.size(), 1u);
    EXPECT_EQ(hub.state.viRepeatCount, 1);
    hub.state.checkRDRAMPending = false;
    hub.state.spriteCommand = 7;
    hub.state.reset();
    EXPECT_TRUE(hub.state.checkRDRAMPending);
    EXPECT_EQ(hub.state.lastVIFramebufferHash, 0u);
    EXPECT_EQ(hub.state.viRepeatCount, 0);
    EXPECT_EQ(hub.state.spriteCommand, 0u);
    hub.state.updateScreen(shownColorImage(), false);
    EXPECT_EQ(hub.seam.presents.size(), 2u);
}

}  // namespace
}  // namespace prismo_test
