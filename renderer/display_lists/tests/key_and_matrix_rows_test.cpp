// The blender's requirements and the key bits they give, the split of a combined view-projection, and the 12-byte
// vertex family.
#include <gtest/gtest.h>

#include "../src/blender.h"
#include "encoder.h"
#include "renderer/display_lists/row_math.h"

namespace PRISMO::test::key_and_matrix_rows {
namespace {

// Checks values that can be worked out by hand: what blender settings demand of the renderer and
// which key bits they set, how a combined matrix splits into view and projection, and how 12-byte
// vertices and packed triangles decode. The blender and matrix helpers are called directly with
// tables. The same behaviour is then driven through encoded display lists, where the results are
// read from the harness's keys, matrix stacks and draw data. Matrices here use row vectors, so
// view comes before projection in a product.
constexpr uint32_t kOneCycle = 0, kTwoCycle = 1u << 20, kCopy = 2u << 20, kFill = 3u << 20;
constexpr uint32_t kForceBlend = 1u << 14;

// Low word with one blender cycle's P, A, M, B.
constexpr uint32_t cycle0(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Each selector is two bits wide. The second cycle's fields sit two bits below the first's, so
    // the two words can be combined with a plain OR. For example, cycle0(0, 0, 1, 1) is
    // 0x00440000.
    return p << 30 | a << 26 | m << 22 | b << 18;
}
constexpr uint32_t cycle1(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    return p << 28 | a << 24 | m << 20 | b << 16;
}

// One setting with the outcome for both cycles. The low word comes before the high word, the same
// order as the call that is checked.
struct BlenderRow {
    const char* name;
    uint32_t low, high;
    bool simple;
    bool passthrough0, overflow0, framebuffer0;
    bool passthrough1, overflow1, framebuffer1;
    uint32_t approximation;
};

TEST(BlenderRows, RequirementsMatchHandComputedRows) {
    // The blender forms (P * A + M * B) / (A + B), which explains several rows. With A zero the
    // result is just M, a passthrough. With P and M both the pixel and B = 1 - A, the weights add
    // up to one and the pixel comes back unchanged. When B is not 1 - A, the weights can add up to
    // more than one, which is the overflow case.
    const BlenderRow rows[] = {
        {"one cycle without force blend", cycle0(0, 0, 1, 1), kOneCycle, true, 0, 0, 0, 0, 0, 0, 0},
        {"copy", cycle0(0, 0, 1, 1) | kForceBlend, kCopy, true, 0, 0, 0, 0, 0, 0, 0},
        {"fill", cycle0(0, 0, 1, 1) | kForceBlend, kFill, true, 0, 0, 0, 0, 0, 0, 0},
        {"one cycle, B one minus A", cycle0(0, 0, 1, 0) | kForceBlend, kOneCycle, true, 0, 0, 1, 0, 0, 0, 0},
        {"one cycle, B framebuffer alpha", cycle0(0, 0, 1, 1) | kForceBlend, kOneCycle, false, 0, 1, 1, 0, 0, 0, 0},
        {"one cycle, A zero is a passthrough", cycle0(1, 3, 1, 1) | kForceBlend, kOneCycle, true, 1, 0, 1, 0, 0, 0, 0},
        {"two cycles, both pixel over framebuffer", cycle0(0, 0, 1, 0) | cycle1(0, 0, 1, 0) | kForceBlend, kTwoCycle,
         false, 0, 0, 1, 0, 0, 1, 1},
        {"two cycles, first fog colour", cycle0(3, 0, 1, 0) | cycle1(0, 2, 1, 0) | kForceBlend, kTwoCycle, false, 0, 0,
         1, 0, 0, 1, 2},
        {"two cycles, second overflows onto the framebuffer", cycle0(0, 0, 0, 0) | cycle1(0, 0, 1, 2) | kForceBlend,
         kTwoCycle, false, 1, 0, 0, 0, 1, 1, 0},
        {"two cycles without force blend use one", cycle0(0, 0, 1, 0) | cycle1(0, 0, 1, 0), kTwoCycle, true, 0, 0, 1, 0,
         0, 0, 0},
    };
    for (const BlenderRow& row : rows) {
        SCOPED_TRACE(row.name);
        // In the rows for a single cycle, copy or fill, the second cycle's results are expected to
        // stay at zero, so stale values there would fail.
        const EmulationRequirements r = Blender::checkEmulationRequirements(row.low, row.high);
        EXPECT_EQ(r.simpleEmulation, row.simple);
        EXPECT_EQ(r.cycles[0].passthrough, row.passthrough0);
        EXPECT_EQ(r.cycles[0].numeratorCanOverflow, row.overflow0);
        EXPECT_EQ(r.cycles[0].usesFramebufferColor, row.framebuffer0);
        EXPECT_EQ(r.cycles[1].passthrough, row.passthrough1);
        EXPECT_EQ(r.cycles[1].numeratorCanOverflow, row.overflow1);
        EXPECT_EQ(r.cycles[1].usesFramebufferColor, row.framebuffer1);
        EXPECT_EQ(r.approximation, row.approximation);
    }
}

// One two-cycle rectangle with the given blender setting; returns the submitted key's flags.
uint32_t rectangleKeyFlags(uint32_t low, bool hdr) {
    Harness h;
    h.useFamily(GBIFamily::F3DEX2);
    // Set before the list runs, because the key is built while the rectangle is being submitted.
    h.state.usesHDR = hdr;
    Encoder e{GBIFamily::F3DEX2, h.rdram, 0x1000};
    e.colorImage(0x100000, 320);
    e.scissor(0, 0, 1280, 960);
    // Sets both mode words at once: the cycle type in the high word and the blender setting in the
    // low word.
    e.put(0xEF000000 | kTwoCycle, low);
    // Lower right corner at (40, 30) with two fraction bits: 160 << 12 | 120, giving 0xF60A0078.
    // The second word puts the upper left corner at the origin.
    e.put(0xF6000000 | (40 << 2) << 12 | (30 << 2), 0);
    e.fullSync();
    e.end();
    h.run(0x1000);
    EXPECT_EQ(h.seam.keys.size(), 1u);
    // The expectation above does not stop the function, so an empty list must be handled here
    // before indexing.
    return h.seam.keys.empty() ? 0 : h.seam.keys[0].flags;
}

TEST(KeyBits, BlenderApproximationAndHdrReachTheKey) {
    // These two settings repeat the two-cycle rows of the blender table that give approximations 1
    // and 2, so this test covers just the step from requirement to key.
    const uint32_t approximationOne = cycle0(0, 0, 1, 0) | cycle1(0, 0, 1, 0) | kForceBlend;
    const uint32_t approximationTwo = cycle0(3, 0, 1, 0) | cycle1(0, 2, 1, 0) | kForceBlend;
    // The approximation occupies bits 5 and 6 of the flags, and HDR is bit 29. A low word of 0 has
    // no force blend, so its approximation is 0.
    EXPECT_EQ((rectangleKeyFlags(approximationOne, false) >> 5) & 3, 1u);
    EXPECT_EQ((rectangleKeyFlags(approximationTwo, false) >> 5) & 3, 2u);
    EXPECT_EQ((rectangleKeyFlags(0, false) >> 5) & 3, 0u);
    EXPECT_EQ((rectangleKeyFlags(0, false) >> 29) & 1, 0u);
    EXPECT_EQ((rectangleKeyFlags(0, true) >> 29) & 1, 1u);
}

glm::mat4 rows(const float (&m)[4][4]) {
    glm::mat4 out;
    // The first index of a glm matrix selects a column in glm's terms. Storing source row r there
    // keeps m[r][c] readable with the same indices throughout these tests.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) out[r][c] = m[r][c];
    return out;
}

TEST(ViewProjection, CombinedProjectionLoadsSplitIntoViewAndProjection) {
    // A rigid view (a quarter turn about Y, then a translation) and a perspective projection, all exact in s15.16.
    const float view[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {3, -4, -5, 1}};
    const float proj[4][4] = {{2, 0, 0, 0}, {0, 1.5f, 0, 0}, {0, 0, -1.25f, -1}, {0, 0, -2.5f, 0}};
    // The product has rows (0, 0, 1.25, 1), (0, 1.5, 0, 0), (2, 0, 0, 0) and (6, -6, 3.75, 5). The
    // last column mixes the view's rotation and translation, unlike that of a plain projection.
    const glm::mat4 combined = rowMultiply(rows(view), rows(proj));
    ASSERT_TRUE(isMatrixViewProj(combined));
    float fixed[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) fixed[r][c] = combined[r][c];

    Harness h;
    h.useFamily(GBIFamily::F3DEX2);
    h.rdram.matrix(0x2000, fixed);
    Encoder e{GBIFamily::F3DEX2, h.rdram, 0x1000};
    // Loads the product as the projection matrix. No separate view is sent, so the view found on
    // the stack must come from the split.
    e.matrix(0x2000, true);
    e.end();
    h.run(0x1000);
    const RSP& rsp = *h.state.rsp;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // The split involves division and gets a tolerance. The combined matrix is compared
            // exactly, since its values survive the fixed-point format without loss.
            EXPECT_NEAR(rsp.viewStack[0][r][c], view[r][c], 1e-5f) << r << "," << c;
            EXPECT_NEAR(rsp.projStack[0][r][c], proj[r][c], 1e-5f) << r << "," << c;
            EXPECT_EQ(rsp.viewProjStack[0][r][c], combined[r][c]);
        }
}

TEST(ViewProjection, PlainProjectionsAndDegenerateSplitsStayWhole) {
    const float ortho[4][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, -0.25f, 0}, {0, 0, 0, 1}};
    const float perspective[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    // Neither an orthographic nor a bare perspective matrix contains a view, so both must be kept
    // as they are.
    EXPECT_FALSE(isMatrixViewProj(rows(ortho)));
    EXPECT_FALSE(isMatrixViewProj(rows(perspective)));
    // w column all zero but m[3][3] = 2: the split divides 0 by 0 and falls back.
    const float degenerate[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 2}};
    glm::mat4 v, p;
    matrixDecomposeViewProj(rows(degenerate), v, p);
    // The fallback is an identity view with the whole input as projection, so multiplying the two
    // still gives the original matrix.
    EXPECT_EQ(v, glm::mat4(1.0f));
    EXPECT_EQ(p, rows(degenerate));
}

TEST(F3DPD, TwelveByteVerticesTakeTheirColourFromTheTable) {
    Harness h;
    h.useFamily(GBIFamily::F3DPD);
    Rdram& r = h.rdram;
    const uint32_t kTable = 0x320000, kVerts = 0x318000;
    r.word(kTable + 0, 0x11223344);
    r.word(kTable + 4, 0xAABBCCDD);
    const int16_t xyz[3][3] = {{1, 2, 3}, {-40, 50, 60}, {7, -8, 9}};
    const uint8_t colourOffset[3] = {4, 0, 4};
    // Each vertex is 12 bytes: three position halves, an unused byte, a colour offset and two
    // texture coordinates. The 0xEE filler would pick a wrong colour if it were read as the
    // offset.
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t v = kVerts + i * 12;
        r.half(v, uint16_t(xyz[i][0]));
        r.half(v + 2, uint16_t(xyz[i][1]));
        r.half(v + 4, uint16_t(xyz[i][2]));
        r.byte(v + 6, 0xEE);
        r.byte(v + 7, colourOffset[i]);
        r.half(v + 8, uint16_t(32 * (i + 1)));
        r.half(v + 10, uint16_t(-32));
    }
    Encoder e{GBIFamily::F3DPD, r, 0x1000};
    e.colorImage(0x100000, 320);
    e.scissor(0, 0, 1280, 960);
    e.put(0x07000000, kTable);
    // Three vertices into slots from 4 on: the count less one in bits 20 and up, the first slot in
    // bits 16 and up, and 3 * 12 = 36 bytes as the length.
    e.put(0x04000000 | (3 - 1) << 20 | 4 << 16 | 36, kVerts);
    // triX: one triangle (4, 5, 6); the next byte is zero, so the loop stops after it.
    e.put(0xB1000006, 0x54);
    e.fullSync();
    e.end();
    h.run(0x1000);
    ASSERT_EQ(h.seam.advanced.size(), 1u);
    const DrawData& d = h.seam.advanced[0]->drawData;
    ASSERT_EQ(d.vertexCount(), 3u);
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(d.positions[i * 3 + k], xyz[i][k]);
    // The offset counts bytes in the colour table, so 4 selects the second word, 0xAABBCCDD, and 0
    // the first.
    const uint8_t expected[3][4] = {{0xAA, 0xBB, 0xCC, 0xDD}, {0x11, 0x22, 0x33, 0x44}, {0xAA, 0xBB, 0xCC, 0xDD}};
    for (uint32_t i = 0; i < 3; i++)
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(d.colors[i * 4 + k], expected[i][k]);
    // Slots 4, 5 and 6 appear as 0, 1 and 2, because face indices count vertices in the draw data
    // and not cache slots.
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(F3DPD, TriXDrawsUpToTheHighestNonZeroByte) {
    Harness h;
    h.useFamily(GBIFamily::F3DPD);
    Rdram& r = h.rdram;
    for (uint32_t i = 0; i < 16; i++) r.half(0x318000 + i * 12, uint16_t(i));
    Encoder e{GBIFamily::F3DPD, r, 0x1000};
    e.colorImage(0x100000, 320);
    e.scissor(0, 0, 1280, 960);
    // 0xF is 16 vertices less one, the first slot is 0, and 16 * 12 = 192 bytes. Slots and
    // draw-data indices therefore agree in this test.
    e.put(0x04F00000 | 192, 0x318000);
    // a = 0x00210043: triangles (3, 4, c0), (0, 0, c1) degenerate, (1, 2, c2); then stop.
    e.put(0xB1000765, 0x00210043);
    e.end();
    h.run(0x1000);
    const DrawData& d = h.seam.current->drawData;
    // The third corners 5, 6 and 7 are the digits of 0x765, lowest first. The zero byte in the
    // middle still yields a triangle because a non-zero byte follows it.
    EXPECT_EQ(d.faceIndices, (std::vector<uint32_t>{3, 4, 5, 0, 0, 6, 1, 2, 7}));
}

}  // namespace
}  // namespace PRISMO::test::key_and_matrix_rows
