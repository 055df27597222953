// The 2D sprite microcodes: object rectangles against hand-computed integer rows, sprite quads against an
// independent double computation, and S2DEX/S2DEX2 lists for texture loads, status words, matrices and selection.
#include "renderer/display_lists/s2dex.h"

#include <gtest/gtest.h>

#include <cmath>

#include "encoder.h"

namespace PRISMO::test {
namespace {

using S2DEXObj::decodeMatrix;
using S2DEXObj::G_OBJRM_BILERP;
using S2DEXObj::G_OBJRM_SHRINKSIZE_2;
using S2DEXObj::Matrix;
using S2DEXObj::objRectangle;
using S2DEXObj::objSprite;
using S2DEXObj::Quad;
using S2DEXObj::Rectangle;
using S2DEXObj::Sprite;

// Builds a sprite in the record's own units: position in quarter pixels, image size in 1/32
// texels, scale in 5.10. So sprite(40, 8, 512, 256) is 16 x 8 texels at pixel (10, 2).
Sprite sprite(int16_t x, int16_t y, uint16_t imageW, uint16_t imageH, uint8_t flags = 0, uint16_t scale = 1024) {
    Sprite s;
    s.objX = x, s.objY = y, s.imageW = imageW, s.imageH = imageH, s.imageFlags = flags;
    s.scaleW = s.scaleH = scale;
    return s;
}

TEST(S2DEXRectangles, HandComputedRows) {
    struct Row {
        const char* name;
        Sprite sp;
        uint32_t mode;
        bool copy, useMatrix;
        Rectangle expected;
    };
    // 0x800 is 2.0 in 5.10. The other fields keep their defaults, so the row that uses this matrix
    // shows the effect of the base scale alone.
    Matrix doubled;
    doubled.baseScaleX = doubled.baseScaleY = 0x800;
    // The expected fields are valid, ulx, uly, lrx, lry, s, t, dsdx, dtdy. At x = -20 five pixels
    // lie outside the scissor, so the rectangle starts at 0 with S = 5 * 32 = 160 and still ends
    // at -20 + 64 = 44. With bilerp, 41 snaps to 40 and S moves back by a quarter texel, which is
    // -8. Copy mode has inclusive edges, so 104 becomes 100, and its S step is 4.0.
    const Row rows[] = {
        {"plain 16 x 8 texels", sprite(40, 8, 512, 256), 0, false, false, {true, 40, 8, 104, 40, 0, 0, 1024, 1024}},
        {"flip S starts at imageW - 32 and steps back",
         sprite(40, 8, 512, 256, 0x01),
         0,
         false,
         false,
         {true, 40, 8, 104, 40, 480, 0, -1024, 1024}},
        {"partly left of the scissor",
         sprite(-20, 8, 512, 256),
         0,
         false,
         false,
         {true, 0, 8, 44, 40, 160, 0, 1024, 1024}},
        {"copy mode", sprite(40, 8, 512, 256), 0, true, false, {true, 40, 8, 100, 36, 0, 0, 4096, 1024}},
        {"base scale 2.0 halves the offset and doubles the scale",
         sprite(40, 8, 512, 256),
         0,
         false,
         true,
         {true, 20, 4, 52, 20, 0, 0, 2048, 2048}},
        {"bilerp snaps to the pixel and moves S back",
         sprite(41, 8, 512, 256),
         G_OBJRM_BILERP,
         false,
         false,
         {true, 40, 8, 105, 40, -8, 0, 1024, 1024}},
        {"shrink 2 leaves nothing of one texel", sprite(40, 8, 32, 256), G_OBJRM_SHRINKSIZE_2, false, false, {}},
        {"below the scissor", sprite(40, 4000, 512, 256), 0, false, false, {}},
    };
    const S2DEXObj::Scissor scissor{0, 0, 1280, 960};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Rectangle r = objRectangle(row.sp, row.mode, row.copy, scissor, row.useMatrix ? &doubled : nullptr);
        EXPECT_EQ(r.valid, row.expected.valid);
        // An empty rectangle has no meaningful coordinates, so only its validity is compared; a
        // mismatch has already been reported above.
        if (!r.valid || !row.expected.valid) continue;
        EXPECT_EQ(r.ulx, row.expected.ulx);
        EXPECT_EQ(r.uly, row.expected.uly);
        EXPECT_EQ(r.lrx, row.expected.lrx);
        EXPECT_EQ(r.lry, row.expected.lry);
        EXPECT_EQ(r.s, row.expected.s);
        EXPECT_EQ(r.t, row.expected.t);
        EXPECT_EQ(r.dsdx, row.expected.dsdx);
        EXPECT_EQ(r.dtdy, row.expected.dtdy);
    }
}

TEST(S2DEXSprites, QuadsMatchADirectAffineMapping) {
    Matrix m;
    // The four coefficients are 16.16 fixed point, while the translation is in quarter pixels: X =
    // 8 is 2.0 and Y = -4 is -1.0.
    m.A = 0x8000, m.B = 0x4000, m.C = -0x4000, m.D = 0xC000;  // 0.5, 0.25, -0.25, 0.75
    m.X = 8, m.Y = -4;
    const Sprite sp = sprite(10, 20, 256, 128, 0x10, 512);
    Quad q;
    ASSERT_TRUE(objSprite(sp, m, 0, q));
    // 8 x 4 texels at scale 0.5 cover 16 x 8 pixels from (2.5, 5); T is flipped.
    const double px[4] = {2.5, 18.5, 2.5, 18.5}, py[4] = {5, 5, 13, 13};
    const double ps[4] = {0, 8, 0, 8}, pt[4] = {4, 4, 0, 0};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(q.corners[i].x, 0.5 * px[i] + 0.25 * py[i] + 2.0, 1e-5);
        EXPECT_NEAR(q.corners[i].y, -0.25 * px[i] + 0.75 * py[i] - 1.0, 1e-5);
        EXPECT_NEAR(q.corners[i].s, ps[i], 1e-6);
        EXPECT_NEAR(q.corners[i].t, pt[i], 1e-6);
    }
    Matrix singular;
    // With four equal coefficients the determinant is zero and each point lands on the line x = y,
    // so the quad has no area and objSprite has to refuse it.
    singular.A = singular.B = singular.C = singular.D = 0x10000;
    EXPECT_FALSE(objSprite(sp, singular, 0, q));
}

// Console-order bytes of a record written into the harness's RDRAM.
void bytes(Rdram& r, uint32_t address, std::initializer_list<uint8_t> values) {
    uint32_t i = 0;
    for (uint8_t v : values) r.byte(address + i++, v);
}
void halfBE(Rdram& r, uint32_t address, uint16_t v) { bytes(r, address, {uint8_t(v >> 8), uint8_t(v)}); }
void wordBE(Rdram& r, uint32_t address, uint32_t v) {
    bytes(r, address, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// A block-load texture record: 16-bit texels at 0x200000, status index 1, flag and mask given.
void txtr(Rdram& r, uint32_t at, uint32_t flag, uint32_t mask) {
    wordBE(r, at, 0x00001033);  // block load, 16-bit RGBA (byte 2: siz 2 << 3 | fmt 0 in the tile word)
    wordBE(r, at + 4, 0x200000);
    halfBE(r, at + 8, 0);      // tmem
    halfBE(r, at + 10, 255);   // tsize: 256 texels
    halfBE(r, at + 12, 1024);  // tline
    // The status index is stored as a byte offset into 32-bit words, so 1 << 2 selects word 1.
    halfBE(r, at + 14, 1 << 2);
    wordBE(r, at + 16, flag);
    wordBE(r, at + 20, mask);
}

// Starts a list at 0x1000 with a 320 wide colour image and a full-screen scissor; a test writes
// its records, adds raw commands and then runs it. Raw commands are not translated, so the opcodes
// a test puts have to match the family it asks for.
struct Sprites {
    Harness h;
    Encoder e{GBIFamily::S2DEX2, h.rdram, 0x1000};
    explicit Sprites(uint32_t family = GBIFamily::S2DEX2) {
        h.useFamily(family);
        e.family = family;
        e.put(0xFF100000 | 319, 0x100000);
        e.put(0xED000000, 1280 << 12 | 960);
    }
    // 0xDF ends a list in S2DEX2 only. A test of the older S2DEX has to put 0xB8 itself and call
    // the harness directly.
    void run() {
        e.put(0xDF000000, 0);
        h.run(0x1000);
    }
    // Reads the workload still being built. The lists here contain no full sync, so it hasn't been
    // handed on yet.
    size_t loads() const { return h.seam.current->drawData.loadOperations.size(); }
};

TEST(S2DEXLists, TextureLoadsAreSkippedWhileTheStatusMatches) {
    Sprites s;
    txtr(s.h.rdram, 0x3000, 0x5, 0xF);
    txtr(s.h.rdram, 0x3020, 0x6, 0x3);
    s.e.put(0xDB080004, 0xF0);  // status word 1
    // A load happens when the status under the mask differs from the flag. 0xF0 & 0xF is 0, not 5,
    // so this one loads and leaves 0xF5; the repeat then finds 5 and is skipped. In the third,
    // 0xF5 & 3 is 1, not 6, so it loads, and replacing the low two bits gives 0xF6.
    s.e.put(0x05000017, 0x3000);
    s.e.put(0x05000017, 0x3000);  // same sid, flag and mask: skipped
    s.e.put(0x05000017, 0x3020);  // another flag: loads, only the masked bits change
    s.run();
    EXPECT_EQ(s.loads(), 2u);
    EXPECT_EQ(s.h.state.rsp->objStatus[1], 0xF6u);
    EXPECT_EQ(s.h.state.rsp->objState, 0x81);
    const LoadOperation& op = s.h.seam.current->drawData.loadOperations[0];
    EXPECT_EQ(op.type, LoadOperation::Type::Block);
    EXPECT_EQ(op.texture.address, 0x200000u);
    EXPECT_EQ(op.tile.siz, 2);
    // L = (255 << 14) | 1024: lrs = L >> 12, dxt = 1024.
    EXPECT_EQ(op.lrs, 1020);
    EXPECT_EQ(op.lrt, 1024);
}

TEST(S2DEXLists, ObjectRectangleCommandDrawsTheRectangleWithTileZero) {
    Sprites s;
    const uint32_t at = 0x3000;
    // The halves are X, horizontal scale and image width, then from byte 8 the same three for Y,
    // then the stride at byte 16. The four bytes at 20 include the pixel size 2, meaning 16-bit
    // texels.
    halfBE(s.h.rdram, at, 40);
    halfBE(s.h.rdram, at + 2, 1024);
    halfBE(s.h.rdram, at + 4, 512);
    halfBE(s.h.rdram, at + 8, 8);
    halfBE(s.h.rdram, at + 10, 1024);
    halfBE(s.h.rdram, at + 12, 256);
    halfBE(s.h.rdram, at + 16, 4);
    bytes(s.h.rdram, at + 20, {0, 2, 0, 0});
    s.e.put(0x01000000, at);
    s.run();
    // The same sprite as the plain row of the rectangle table, so the command has to give the same
    // corners.
    EXPECT_EQ(s.h.state.drawCall.rect, RdpRect::of(40, 8, 104, 40));
    EXPECT_EQ(s.h.state.drawCall.triangleCount, 2u);
    // The stride passes through as the tile line: 16 texels of 2 bytes are 32 bytes, or 4 words.
    EXPECT_EQ(s.h.state.rdp->tiles[0].line, 4);
    EXPECT_EQ(s.h.state.rdp->tiles[0].cms, 2);
    // The tile size is in quarter texels and inclusive: (512 - 32) >> 3 = 60, which is texel 15.
    EXPECT_EQ(s.h.state.rdp->tiles[0].lrs, (512 - 32) >> 3);
}

TEST(S2DEXLists, MoveMemReplacesOnlyTheNamedBytes) {
    Sprites s;
    for (uint32_t i = 0; i < 8; i++) s.h.rdram.byte(0x3000 + i, uint8_t(0xA0 + i));
    s.e.put(0xDC070002, 0x3000);  // 8 bytes from byte 16: translation and base scales
    s.run();
    const Matrix m = decodeMatrix(s.h.state.rsp->objMatrix.data());
    // A and D lie in the first 16 bytes, which the command doesn't name, so they must still hold
    // 1.0.
    EXPECT_EQ(m.A, 0x10000);
    EXPECT_EQ(m.D, 0x10000);
    // X is signed and 0xA0A1 has its top bit set, so without the cast the comparison would be
    // against a negative number.
    EXPECT_EQ(uint16_t(m.X), 0xA0A1);
    EXPECT_EQ(m.baseScaleY, 0xA6A7);
}

TEST(S2DEXLists, SelectDlJumpsOnlyWhenTheStatusDiffers) {
    for (bool differs : {false, true}) {
        SCOPED_TRACE(differs);
        Sprites s(GBIFamily::S2DEX);
        Encoder sub{GBIFamily::S2DEX, s.h.rdram, 0x9000};
        sub.put(0xF7000000, 0xCAFE);
        sub.put(0xB8000000, 0);
        // Under mask 3, status 1 differs from flag 3 and the jump is taken; status 3 matches and
        // it is not. The status ends as 3 in both cases, so that check alone can't tell them apart
        // and the command count has to.
        s.e.put(0xBC000808, differs ? 0x1 : 0x3);     // status word 2
        // The jump is split over two commands: the first carries the low half of the address and
        // the flag, the second the high half and the mask. They have to stay adjacent and in this
        // order.
        s.e.put(0xE4000000 | 8 << 16 | 0x9000, 0x3);  // sid 8 (status 2), low address half, flag 3
        s.e.put(0xB0000000, 0x3);                     // high address half 0, push, mask 3
        // Written after the jump, so when the sub-list has run its 0xCAFE must be overwritten.
        // Ending on 0xBEEF shows that the walk came back.
        s.e.put(0xF7000000, 0xBEEF);
        s.e.put(0xB8000000, 0);
        s.h.run(0x1000);
        EXPECT_EQ(s.h.state.rdp->fillColor, 0xBEEFu);
        EXPECT_EQ(s.h.state.rsp->objStatus[2], 0x3u);
        // Only the jump ran the sub-list, and the push brought the walk back.
        EXPECT_EQ(s.h.interpreter.commandsWalked(), differs ? 7u + 2u : 7u);
    }
}

}  // namespace
}  // namespace PRISMO::test
