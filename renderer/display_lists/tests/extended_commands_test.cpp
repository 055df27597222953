// The renderer's extended command set: records consumed per opcode, the calls they make, anchored rectangles and
// scissors, control requests, and the per-frame overrides and sprite-command grouping of the hub.
#include <gtest/gtest.h>

#include <functional>

#include "encoder.h"

namespace PRISMO::test::extended_commands {
namespace {

// The markers are eight bytes apart, so the word request 0 writes to one cannot touch the other.
constexpr uint32_t kList = 0x1000, kMarkerA = 0x8000, kMarkerB = 0x8008, kColor = 0x100000;
constexpr uint8_t kRouted = 0x25;
constexpr uint32_t kNoOp = 0xE0000000 | GBI_EXTENDED::kMagic;

// A harness with an encoder that writes at kList. The constructor already puts a colour image and
// a scissor into the list, so draws added by a test have a target. The harness is declared first
// because the encoder binds to its memory. Nothing executes until run.
struct Ext {
    Harness h;
    Encoder e{GBIFamily::F3DEX2, h.rdram, kList};
    Ext() {
        h.useFamily(GBIFamily::F3DEX2);
        e.colorImage(kColor, 320);
        e.scissor(0, 0, 1280, 960);
    }
    // The request number takes the top four bits and the argument the lower 28, so request(3,
    // 0x9000) sends 0x30009000. An argument above 28 bits would change the request.
    void request(uint32_t request, uint32_t argument) { e.put(kNoOp, request << 28 | argument); }
    void route(uint8_t byte = kRouted) { request(1, byte); }
    void op(uint32_t opcode, uint32_t w1 = 0) { e.put(uint32_t(kRouted) << 24 | opcode, w1); }
    // Call it last: it closes the list with an end command before executing it from the start.
    void run() {
        e.end();
        h.run(kList);
    }
    uint32_t word(uint32_t address) const {
        uint32_t v;
        std::memcpy(&v, &h.rdram.bytes[address], 4);
        return v;
    }
};

// Counts include the record holding the opcode, so a count of 3 means two operand records. It is
// written out apart from the command table so that the test can catch a wrong table entry.
uint32_t expectedRecords(uint32_t opcode) {
    if (opcode == 2 || opcode == 8) return 3;
    if ((opcode >= 3 && opcode <= 7) || opcode == 12 || opcode == 19 || opcode == 20) return 2;
    return 1;
}

TEST(ExtendedCommands, EachOpcodeConsumesItsRecords) {
    for (uint32_t opcode = 0; opcode <= 47; opcode++) {
        SCOPED_TRACE(opcode);
        // The loop may run past the table, so only opcodes inside it are looked up; the others
        // must still consume one record in the walk below.
        if (opcode < GBI_EXTENDED::kOpCodeCount)
            EXPECT_EQ(GBI_EXTENDED::kCommands[opcode].records, expectedRecords(opcode));
        // A new harness per opcode keeps the effects and marker writes of one opcode out of the
        // next check.
        Ext x;
        x.route();
        x.op(opcode);
        // Operand records that would write marker B if they were walked as commands; marker A follows them.
        for (uint32_t i = 1; i < expectedRecords(opcode); i++) x.request(0, kMarkerB);
        x.request(0, kMarkerA);
        x.run();
        // Consuming too many records would swallow the request for marker A, and consuming too few
        // would execute an operand and write marker B. The two checks together pin the exact
        // count.
        EXPECT_EQ(x.word(kMarkerA), 1u);
        EXPECT_EQ(x.word(kMarkerB), 0u);
    }
}

TEST(ExtendedCommands, SingleRecordOpcodesMakeTheirCalls) {
    struct Row {
        uint32_t opcode, w1;
        std::function<bool(const State&)> check;
    };
    // Opcode 43 scales its argument by 1/1024, so 512 gives 0.5. Opcode 45 stores the inverse of
    // its argument: 1 clears noNearClipping and 0 sets it.
    const Row rows[] = {
        {9, 30, [](const State& s) { return s.extRefreshRate == 30; }},
        {14, 1, [](const State& s) { return s.rdp->extendedFlags == ForceUpscale2D; }},
        {15, 2, [](const State& s) { return s.rdp->extendedFlags == 2u << TrueBilerpShift; }},
        {16, 1, [](const State& s) { return s.rdp->extendedFlags == ForceScaleLOD; }},
        {17, 1, [](const State& s) { return s.rsp->forceBranch; }},
        {18, 0, [](const State& s) { return s.extRenderToRAM == 0; }},
        {43, 1024, [](const State& s) { return s.extDitherNoiseStrength == 1.0f; }},
        {43, 512, [](const State& s) { return s.extDitherNoiseStrength == 0.5f; }},
        {44, 1, [](const State& s) { return s.extendedRDRAM; }},
        {45, 1, [](const State& s) { return !s.rsp->noNearClipping; }},
        {45, 0, [](const State& s) { return s.rsp->noNearClipping; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opcode);
        Ext x;
        // Starts the flag at the opposite of the value expected for opcode 45, so that the row
        // fails if the command does nothing.
        x.h.state.rsp->noNearClipping = row.opcode == 45 && row.w1 == 1;
        x.route();
        x.op(row.opcode, row.w1);
        x.run();
        EXPECT_TRUE(row.check(x.h.state));
    }
}

TEST(ExtendedCommands, StacksRestoreWhatWasPushed) {
    Ext x;
    x.route();
    x.e.put(0xF9000000, 0x11223344);  // blend colour
    x.e.put(0xF7000000, 0x00FF00FF);  // fill colour
    // Opcodes 33 and 37 push, and 34 and 38 pop. The colours are overwritten between the two, so
    // the final values can only come from the saved levels.
    x.op(33);
    x.op(37);
    x.e.put(0xF9000000, 0x55667788);
    x.e.put(0xF7000000, 0x12345678);
    x.op(38);
    x.op(34);
    x.op(34);  // a pop of the last level is ignored
    x.run();
    EXPECT_EQ(x.h.state.rdp->fillColor, 0x00FF00FFu);
    // The red channel is the top byte of 0x11223344, scaled from 0..255 to 0..1.
    EXPECT_FLOAT_EQ(x.h.state.rdp->blendColor.x, 0x11 / 255.0f);
}

TEST(ExtendedCommands, TexrectWithLeftOriginHalfStartsAtTheImagesRightEdge) {
    Ext x;
    x.route();
    // R0: tile 1, left and right origin 0x400 (bit 7, the flip, lies inside the left origin and is 0 here).
    x.op(2, 1 | 0x400u << 3 | 0x400u << 15);
    x.e.put(0u << 16 | 8, uint32_t(40) << 16 | 48);  // ulx 0, uly 8, lrx 40, lry 48 (quarter pixels)
    // Both texture steps are 1.0 with ten fraction bits, which is one texel per pixel.
    x.e.put(0, uint32_t(1 << 10) << 16 | (1 << 10));
    x.run();
    const DrawCall& call = x.h.state.drawCall;
    // Origin 0x400 moves x by the image width, 320 pixels or 1280 quarter pixels, so 0 and 40
    // become 1280 and 1320. The y values stay as sent.
    EXPECT_EQ(call.rect, RdpRect::of(1280, 8, 1320, 48));
    EXPECT_EQ(call.rectLeftOrigin, 0x400);
    EXPECT_EQ(call.textureTile, 1);
    const DrawData& d = x.h.seam.current->drawData;
    ASSERT_GE(d.rawTrianglePositions.size(), 4u);
    // Vertex positions are in whole pixels, so the left edge of 1280 quarter pixels becomes 320.
    EXPECT_FLOAT_EQ(d.rawTrianglePositions[0], 320.0f);
}

TEST(ExtendedCommands, ScissorAlignReadsBoundsUnsignedAndOffsetsSigned) {
    Ext x;
    x.route();
    x.op(8, 0x123 | 0x456u << 12);
    // The first operand record holds the offsets and the second the bounds, each as left, top,
    // right, bottom in 16-bit halves. The same 0xFFFF must read as -1 for the left offset here and
    // as 65535 for the left bound in the next record.
    x.e.put(0xFFFF0002, 0xFFFEFFFD);
    x.e.put(0xFFFF0001, 0x00020003);
    x.run();
    const ExtendedAlignment& a = x.h.state.rdp->scissorAlign;
    EXPECT_EQ(a.leftOrigin, 0x123);
    EXPECT_EQ(a.rightOrigin, 0x456);
    EXPECT_EQ(a.leftOffset, -1);
    EXPECT_EQ(a.topOffset, 2);
    EXPECT_EQ(a.rightOffset, -2);
    EXPECT_EQ(a.bottomOffset, -3);
    EXPECT_EQ(a.leftBound, 65535);
    EXPECT_EQ(a.topBound, 1);
    EXPECT_EQ(a.rightBound, 2);
    EXPECT_EQ(a.bottomBound, 3);
}

TEST(ExtendedCommands, AnchoredScissorMovesItsLeftEdgeByTheImageWidth) {
    Ext x;
    x.route();
    x.op(5, 0 | 0x400u << 2 | 0x800u << 14);
    x.e.put(0, uint32_t(1280) << 16 | 960);
    x.run();
    // Only the left edge is anchored to 0x400, so it moves from 0 to 1280 while the right edge,
    // with origin 0x800, stays at 1280. The scissor ends up with no width.
    EXPECT_EQ(x.h.state.rdp->scissorRect, RdpRect::of(1280, 0, 1280, 960));
    EXPECT_EQ(x.h.state.rdp->scissorLeftOrigin, 0x400);
}

TEST(ExtendedCommands, ControlRequests) {
    Ext x;
    x.e.put(0xE0000000 | 0x504D6E, kMarkerB);  // not the magic: nothing
    x.request(1, 0);                           // byte 0 leaves the extension off
    x.request(3, 0x9000);                      // call; the return resumes after it
    x.e.put(0xF7000000, 0xCAFEF00D);
    x.request(0, kMarkerA);
    // Request 0 through a segment past the window writes nothing.
    x.e.segment(1, 0x7F000000);
    // Segment 1 plus offset 0x10 resolves to 0x7F000010, beyond the test memory; the request must
    // be dropped without stopping the list.
    x.request(0, 0x01000010);
    // The called list holds just an end command and has to be in memory before run. The fill
    // colour set after the call then shows that control came back.
    Encoder sub{GBIFamily::F3DEX2, x.h.rdram, 0x9000};
    sub.end();
    x.run();
    EXPECT_EQ(x.h.state.extendedOpCode, 0);
    EXPECT_EQ(x.h.state.rdp->fillColor, 0xCAFEF00Du);
    EXPECT_EQ(x.word(kMarkerA), 1u);
    EXPECT_EQ(x.word(kMarkerB), 0u);
}

TEST(ExtendedCommands, RoutingAndOverridesReturnToDefaultsAfterAFullSync) {
    Ext x;
    // Routing the no-op's own byte makes each following 0xE0 command an extended one, with its low
    // bits read as the opcode: 0xE000002B is opcode 43.
    x.route(0xE0);
    x.e.put(0xE0000009, 30);     // refresh rate 30 through the routed no-op byte
    x.e.put(0xE000002B, 256);    // dither noise 0.25
    x.e.put(0xE000000E, 1);      // force upscale
    x.e.put(0xE0000006, 0x400);  // rectangle alignment
    // Operand record of opcode 6, which consumes two records; without it the full sync would be
    // taken as the operand.
    x.e.put(0, 0);
    x.e.fullSync();
    // Next frame: 0xE0 is the table's no-op again, so this request switches routing on for 0x25.
    x.route();
    x.run();
    ASSERT_EQ(x.h.seam.advanced.size(), 1u);
    // The workload handed over at the full sync keeps the values of its frame, while the live
    // state checked below is back at the defaults.
    EXPECT_EQ(x.h.seam.advanced[0]->gameFrameRate, 30u);
    EXPECT_FLOAT_EQ(x.h.seam.advanced[0]->ditherNoiseStrength, 0.25f);
    const State& s = x.h.state;
    EXPECT_EQ(s.extendedOpCode, kRouted);
    EXPECT_EQ(s.extRefreshRate, 0xFFFFu);
    EXPECT_EQ(s.extDitherNoiseStrength, 1.0f);
    EXPECT_EQ(s.rdp->extendedFlags, 0u);
    EXPECT_EQ(s.rdp->rectAlign.leftOrigin, 0x800);
}

TEST(ExtendedCommands, MatrixGroupsPushPopAndEditByAddress) {
    Ext x;
    x.route();
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    x.h.rdram.matrix(0x3000, identity);
    x.op(12, 77);
    x.e.put(1u | 1u << 2 | 3u << 3 | 1u << 19, 0);  // push, decompose, position mode 3, editable
    x.e.matrix(0x3000, false);
    // Loads a vertex under the pushed group, so the group is in use by the draw data before the
    // edit.
    x.e.vertices(0x4000, 1, 0);
    // Opcode 19 finds the group through the matrix address 0x3000, not through its id 77.
    x.op(19, 0x3000);
    x.e.put(2u << 5, 0);  // rotation mode 2, nothing else
    x.op(13, 1);
    x.run();
    const DrawData& d = x.h.seam.current->drawData;
    ASSERT_EQ(d.transformGroups.size(), 2u);
    // The edit replaces all the settings rather than merging them: decompose, position mode 3 and
    // editable fall to 0 because the new word holds only rotation mode 2. The id survives.
    const TransformGroup& g = d.transformGroups[1];
    EXPECT_EQ(g.matrixId, 77u);
    EXPECT_EQ(g.decompose, 0);
    EXPECT_EQ(g.settings[0], 0);
    EXPECT_EQ(g.settings[1], 2);
    EXPECT_EQ(g.editable, 0);
    // After the pop the current group is the default one again, with id 0xFFFFFFFF and nothing
    // stacked below it.
    EXPECT_EQ(x.h.state.rsp->modelViewGroup.matrixId, 0xFFFFFFFFu);
    EXPECT_TRUE(x.h.state.rsp->modelViewGroupsBelow.empty());
}

// Drives the state directly, without a display list. Just one of the started commands may be
// recorded: the one whose start and end match with no other hash between them.
TEST(SpriteCommands, GroupingFollowsTheStartAndEndRules) {
    Harness h;
    h.useFamily(GBIFamily::F3DEX2);
    State& s = h.state;
    s.rdp->setColorImage(0, 2, 320, kColor);
    s.rdp->setScissor(0, 0, 0, 1280, 960);
    auto rect = [&](uint32_t color) {
        s.rdp->setFillColor(color);
        s.rdp->fillRect(0, 0, 40, 40);
    };
    rect(1);
    s.startSpriteCommand(0xAB);
    EXPECT_EQ(s.workload().currentPair().gameCallCount, 1u);  // the start closed the pending call
    rect(2);
    s.startSpriteCommand(0xAB);  // same hash: no flush
    // The two triangles of the second rectangle are still pending, so the repeated start has not
    // closed the call.
    EXPECT_EQ(s.drawCall.triangleCount, 2u);
    rect(3);
    s.endSpriteCommand();
    // Another hash restarts the count and records nothing for the open one.
    s.startSpriteCommand(0x1);
    rect(4);
    s.startSpriteCommand(0x2);
    s.endSpriteCommand();
    // Hash 0 starts nothing.
    s.startSpriteCommand(0);
    rect(5);
    s.endSpriteCommand();
    const auto& commands = s.workload().spriteCommands;
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].fbPairIndex, 0);
    EXPECT_EQ(commands[0].projectionIndex, 0);
    // Call 0 is the rectangle drawn before the first start; the command covers the second and
    // third rectangles as calls 1 and 2.
    EXPECT_EQ(commands[0].callIndex, 1);
    EXPECT_EQ(commands[0].callCount, 2u);
    EXPECT_EQ(commands[0].replacementHash, 0xABu);
}

TEST(SpriteCommands, RenderFlagSampleCount) {
    Harness h;
    // Powers of two up to 8 map to their exponent; the other inputs tried, 3 and 16, both give 3.
    const uint32_t counts[] = {1, 2, 4, 8, 3, 16};
    const uint32_t expected[] = {0, 1, 2, 3, 3, 3};
    for (size_t i = 0; i < 6; i++) {
        h.state.updateRenderFlagSampleCount(counts[i]);
        EXPECT_EQ(h.state.renderFlagSampleCount, expected[i]) << counts[i];
    }
}

}  // namespace
}  // namespace PRISMO::test::extended_commands
