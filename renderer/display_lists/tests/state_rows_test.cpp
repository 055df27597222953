// Edge cases of the signal- and display-processor state, the mended faults among them, and the texture-memory
// copies against a plain reference copier.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "encoder.h"
#include "renderer/display_lists/row_math.h"

namespace PRISMO::test {
namespace {

TEST(RowMath, RowVectorTimesMatrixAppliesTheFirstFactorFirst) {
    glm::mat4 translate(1.0f), scale(1.0f);
    translate[3] = glm::vec4(5, 6, 7, 1);  // row 3: translation in row form
    scale[0][0] = 2, scale[1][1] = 3, scale[2][2] = 4;
    const glm::vec4 v(1, 1, 1, 1);
    // Translate first, then scale: ((1 + 5) * 2, (1 + 6) * 3, (1 + 7) * 4).
    EXPECT_EQ(rowTransform(v, rowMultiply(translate, scale)), glm::vec4(12, 21, 32, 1));
    EXPECT_EQ(rowTransform(v, rowMultiply(scale, translate)), glm::vec4(7, 9, 11, 1));
}

struct Fixture {
    Harness h;
    RSP& rsp() { return *h.state.rsp; }
    Fixture() {
        h.useFamily(GBIFamily::F3DEX2);
        h.state.rdp->setColorImage(0, 2, 320, 0x100000);
    }
};

TEST(StateRows, LightIndicesAndCountsStayInsideTheSlots) {
    Fixture f;
    Encoder e{GBIFamily::F3DEX2, f.h.rdram, 0x1000};
    const uint32_t before = f.rsp().lights[7][0];
    // Move-memory 10 with byte offset 240 names light 8: ignored.
    e.put(0xDC000000 | (240 / 8) << 8 | 10, 0x2000);
    // Move-word 10 with offset 0xFFF0 names light 2730: ignored.
    e.put(0xDB0AFFF0, 0x11223344);
    // A light count of 255.
    e.put(0xDB020000, 255 * 24);
    e.end();
    f.h.rdram.word(0x2000, 0xAABBCCDD);
    f.h.interpreter.processDisplayLists(0x1000);
    EXPECT_EQ(f.rsp().lights[7][0], before);
    EXPECT_EQ(f.rsp().lightCount, int32_t(kMaxLightCount));
}

TEST(StateRows, BranchOnVertexPastTheCacheNeverBranches) {
    Fixture f;
    DLPosition position = 0x1000;
    f.rsp().branchZ(0x2000, 2047, 0xFFFFFFFF, &position);
    EXPECT_EQ(position, 0x1000);
    f.rsp().forceBranch = true;
    f.rsp().branchZ(0x2000, 2047, 0, &position);
    EXPECT_EQ(position, 0x2000 - 8);
}

TEST(StateRows, AddressesOutsideTheWindowAreIgnored) {
    Fixture f;
    Encoder e{GBIFamily::F3DEX2, f.h.rdram, 0x1000};
    e.put(0x01000000 | 3 << 12 | 3 << 1, 0x00F00000);  // 15 MiB: past the 8 MiB window
    e.put(0xDA380000 | (0x6 ^ 1), 0x00FFFFC0);         // a projection there
    e.put(0xDC000000 | 1 << 19 | 8, 0x00FFFFF8);       // a viewport straddling the end
    e.end();
    f.h.interpreter.processDisplayLists(0x1000);
    EXPECT_EQ(f.h.seam.current->drawData.vertexCount(), 0u);
    EXPECT_FALSE(f.rsp().projChanged);
    EXPECT_FALSE(f.rsp().viewportChanged);
}

TEST(StateRows, LoadsReadingPastTheWindowAreIgnored) {
    Fixture f;
    RDP& rdp = *f.h.state.rdp;
    rdp.setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTextureImage(0, 2, 32, kRdramSize - 0x100);
    rdp.loadBlock(7, 0, 0, 1023, 0);  // 2 KiB from 256 bytes before the end
    rdp.loadTile(7, 0, 0, 31 * 4, 31 * 4);
    rdp.setTextureImage(0, 2, 32, 0x1000);
    rdp.loadBlock(7, 0, 0, 1023, 0);
    const auto& loads = f.h.seam.current->drawData.loadOperations;
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].texture.address, 0x1000u);
}

TEST(StateRows, NonFiniteScreenPositionsCountButWidenNothing) {
    // After a reset the projection is all zeros, so every clip w is 0.
    Fixture f;
    Encoder e{GBIFamily::F3DEX2, f.h.rdram, 0x1000};
    for (int i = 0; i < 3; i++) f.h.rdram.vertex(0x3000 + i * 16, int16_t(i * 10), 5, 0);
    e.vertices(0x3000, 3, 0);
    e.triangle(0, 1, 2);
    e.fullSync();
    e.end();
    f.h.interpreter.processDisplayLists(0x1000);
    ASSERT_EQ(f.h.seam.advanced.size(), 1u);
    const FramebufferPair& pair = f.h.seam.advanced[0]->fbPairs[0];
    EXPECT_EQ(pair.projections[0].gameCalls[0].callDesc.triangleCount, 1u);
    EXPECT_TRUE(pair.drawColorRect.isNull());
}

TEST(StateRows, ExtraParamsDefaultsByDepthMode) {
    struct Row {
        uint32_t otherModeL;
        float bias, selfLight;
        uint32_t mask;
    };
    const Row rows[] = {{0xC30, 0.02f, 0.0f, 0xFFFFFFFF}, {0x000, 0.0f, 1.0f, 0}, {0x030, 0.0f, 0.0f, 0xFFFFFFFF}};
    for (const Row& row : rows) {
        Fixture f;
        f.h.state.rdp->setOtherMode(0, row.otherModeL);
        f.h.state.rdp->fillRect(0, 0, 40, 40);
        f.h.state.fullSync();
        const interop::ExtraParams& e = f.h.seam.advanced.at(0)->drawData.extraParams.at(0);
        EXPECT_FLOAT_EQ(e.depthOrderBias, row.bias);
        EXPECT_FLOAT_EQ(e.depthDecalBias, row.bias);
        EXPECT_FLOAT_EQ(e.selfLight.x, row.selfLight);
        EXPECT_EQ(e.lightGroupMaskBits, row.mask);
        EXPECT_EQ(e.enabledAttributes, 0u);
    }
}

TEST(StateRows, FillRectanglesAreRectangleCallsWithoutKeys) {
    Fixture f;
    f.h.state.rdp->setOtherMode(0x300000, 0);
    f.h.state.rdp->fillRect(0, 0, 1276, 956);
    f.h.state.rdp->setFillColor(0xFFFF);
    f.h.state.rdp->fillRect(40, 40, 80, 80);
    f.h.state.fullSync();
    const FramebufferPair& pair = f.h.seam.advanced.at(0)->fbPairs[0];
    EXPECT_EQ(pair.projections[0].type, Projection::Type::Rectangle);
    EXPECT_EQ(pair.projections[0].gameCallCount, 2u);
    EXPECT_TRUE(pair.fillRectOnly);
    EXPECT_TRUE(f.h.seam.keys.empty());
    EXPECT_EQ(pair.drawColorRect, RdpRect::of(0, 0, 1280, 960));
}

TEST(StateRows, UploadRecordsCoverTheNewPartOfEachArray) {
    Fixture f;
    f.h.state.rdp->fillRect(0, 0, 40, 40);
    f.h.state.fullSync();
    ASSERT_EQ(f.h.seam.uploads.size(), 1u);
    const auto& records = f.h.seam.uploads[0];
    ASSERT_EQ(records.size(), 22u);
    // rdpParams: one 128-byte record for the one call.
    EXPECT_EQ(records[12].stride, 128u);
    EXPECT_EQ(records[12].second - records[12].first, 1u);
    // Raw-triangle positions: two triangles of four floats per corner.
    EXPECT_EQ(records[19].second - records[19].first, 24u);
}

// Reference copier: TMEM as 512 64-bit words; each row's words are swapped in 32-bit halves on odd rows.
void referenceTileCopy(std::array<uint8_t, kTmemBytes>& tmem, const std::vector<uint8_t>& console, const LoadTile& t,
                       const LoadTexture& tex) {
    const uint32_t rowBytes = (uint32_t(tex.width) << tex.siz) >> 1;
    const uint32_t s0 = t.uls / 4, t0 = t.ult / 4;
    const uint32_t words = ((t.lrs / 4 - s0) >> (4 - t.siz)) + 1, rows = t.lrt / 4 - t0 + 1;
    for (uint32_t row = 0; row < rows; row++)
        for (uint32_t w = 0; w < words; w++)
            for (uint32_t b = 0; b < 8; b++) {
                const uint64_t src = tex.address + ((s0 << tex.siz) >> 1) + uint64_t(t0 + row) * rowBytes + w * 8 + b;
                const uint32_t word = (t.tmem + row * t.line + w) & 511;
                const uint32_t dst = (word * 8 + b) ^ ((row & 1) ? 4 : 0);
                tmem[dst & 0xFFF] = src < console.size() ? console[src] : 0;
            }
}

TEST(TmemCopy, TileLoadsMatchTheReferenceCopier) {
    std::mt19937 random(1234);  // fixed seed: failures replay
    Rdram r;
    std::vector<uint8_t> console(1 << 20);
    for (uint32_t i = 0; i < console.size(); i++) {
        console[i] = uint8_t(random());
        r.byte(i, console[i]);
    }
    for (int round = 0; round < 200; round++) {
        LoadTexture tex{uint32_t(random() % 0x40000) & ~7u, 0, uint8_t(random() % 3), uint16_t(8 + random() % 300)};
        LoadTile t;
        t.siz = tex.siz;
        t.fmt = 0;
        t.tmem = uint16_t(random() % 512);
        t.line = uint16_t(random() % 64);
        t.uls = uint16_t((random() % 64) * 4);
        t.ult = uint16_t((random() % 64) * 4);
        t.lrs = uint16_t(t.uls + (random() % 64) * 4);
        t.lrt = uint16_t(t.ult + (random() % 16) * 4);
        std::array<uint8_t, kTmemBytes> ours{}, reference{};
        loadTileCopy(ours, r.view(), t, tex);
        referenceTileCopy(reference, console, t, tex);
        ASSERT_EQ(ours, reference) << "round " << round;
    }
}

TEST(TmemCopy, ReversedTlutCornersCopyNothing) {
    Rdram r;
    LoadTile t;
    t.uls = 0, t.ult = 40, t.lrs = 60, t.lrt = 0;
    std::array<uint8_t, kTmemBytes> tmem{};
    loadTLUTCopy(tmem, r.view(), t, LoadTexture{0, 0, 2, 16});
    EXPECT_EQ(tmem, (std::array<uint8_t, kTmemBytes>{}));
}

}  // namespace
}  // namespace PRISMO::test
