// The walk and its bounds: ends, nesting, budgets, the window's edge and tasks without a table.
#include <gtest/gtest.h>

#include "encoder.h"

namespace PRISMO::test {
namespace {

TEST(Walk, EndWithEmptyStackRunsOneCommand) {
    Harness h;
    h.useFamily(GBIFamily::F3DEX2);
    Encoder e{GBIFamily::F3DEX2, h.rdram, 0x1000};
    e.end();
    e.fullSync();
    h.run(0x1000);
    EXPECT_EQ(h.interpreter.commandsWalked(), 1u);
    EXPECT_TRUE(h.seam.advanced.empty());
}

TEST(Walk, NoTableSkipsTheTaskAndTheNextTaskWorks) {
    Harness h;
    Encoder e{GBIFamily::F3DEX2, h.rdram, 0x1000};
    e.fullSync();
    e.end();
    h.interpreter.processDisplayLists(0x1000);
    EXPECT_EQ(h.interpreter.commandsWalked(), 0u);
    EXPECT_TRUE(h.seam.advanced.empty());
    h.useFamily(GBIFamily::F3DEX2);
    h.run(0x1000);
    EXPECT_EQ(h.seam.advanced.size(), 1u);
}

struct BoundRow {
    const char* name;
    uint32_t family;
    uint32_t start;
    // Writes the list at start.
    void (*write)(Rdram&, uint32_t start);
    uint64_t walked;
    size_t maxStack;
};

class WalkBounds : public ::testing::TestWithParam<BoundRow> {};

TEST_P(WalkBounds, StopsAndStaysInside) {
    const BoundRow& row = GetParam();
    Harness h;
    h.useFamily(row.family);
    row.write(h.rdram, row.start);
    h.run(row.start);
    EXPECT_EQ(h.interpreter.commandsWalked(), row.walked);
    EXPECT_LE(h.state.returnAddressStack.size(), row.maxStack);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WalkBounds,
    ::testing::Values(
        // A jump to itself never ends: the budget stops it.
        BoundRow{"self jump", GBIFamily::F3DEX2, 0x1000, [](Rdram& r, uint32_t s) { r.command(s, 0xDE010000, s); },
                 kCommandBudget, 0},
        // A call to itself pushes on every pass: the stack stops growing at its cap.
        BoundRow{"self call", GBIFamily::F3D, 0x1000, [](Rdram& r, uint32_t s) { r.command(s, 0x06000000, s); },
                 kCommandBudget, kReturnStackDepth},
        // Only display-processor commands: nothing ends the list but the window's end.
        BoundRow{"family 0 runs to the window's end", GBIFamily::Unsupported, kRdramSize - 64, [](Rdram&, uint32_t) {},
                 8, 0},
        // A call whose target minus one command lies before the window.
        BoundRow{"call to address 0", GBIFamily::F3DEX2, 0x1000,
                 [](Rdram& r, uint32_t s) {
                     r.command(s, 0xDE000000, 0);
                     r.command(0, 0xDF000000, 0);
                     r.command(s + 8, 0xDF000000, 0);
                 },
                 3, 0},
        // A command whose 8 bytes straddle the window's end is not read.
        BoundRow{"straddling the end", GBIFamily::F3DEX2, kRdramSize - 4, [](Rdram&, uint32_t) {}, 0, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!isalnum(uint8_t(c))) c = '_';
        return name;
    });

TEST(Walk, TextureRectangleConsumesThreeRecords) {
    Harness h;
    h.useFamily(GBIFamily::F3DEX2);
    Encoder e{GBIFamily::F3DEX2, h.rdram, 0x1000};
    e.colorImage(0x100000, 320);
    e.put(0xE4000000 | 40 << 12 | 40, 0 << 24 | 0 << 12 | 0);
    e.put(0xE1000000, 0);
    e.put(0xF1000000, 0x04000400);
    e.fullSync();
    e.end();
    h.run(0x1000);
    ASSERT_EQ(h.seam.advanced.size(), 1u);
    const Workload& w = *h.seam.advanced[0];
    EXPECT_EQ(w.fbPairs[0].projections[0].type, Projection::Type::Rectangle);
    EXPECT_EQ(w.drawData.rawTrianglePositions.size(), 24u);
    EXPECT_EQ(h.state.rdpHalf1, 0u);  // the extra records were not dispatched
}

TEST(Walk, RawCommandCutByTheEndOfAListCompletesInTheNext) {
    Harness h;
    h.state.rdp->setColorImage(0, 2, 320, 0x100000);
    // A textured triangle (12 records, 96 bytes), then a full sync.
    h.rdram.command(0x1000, 0x0A000000 | 120, uint32_t(80) << 16 | 40);
    h.rdram.command(0x1008, uint32_t(50) << 16, 0);
    h.rdram.command(0x1010, uint32_t(5) << 16, uint32_t(1) << 15);
    h.rdram.command(0x1060, 0x29000000, 0);
    h.interpreter.processRDPLists(0x1000, 0x1028);
    EXPECT_EQ(h.state.rdp->pendingStored, 40u);
    EXPECT_EQ(h.state.rdp->pendingMissing, 56u);
    EXPECT_TRUE(h.seam.current->drawData.rawTrianglePositions.empty());
    h.interpreter.processRDPLists(0x1028, 0x1068);
    EXPECT_EQ(h.state.rdp->pendingMissing, 0u);
    ASSERT_EQ(h.seam.advanced.size(), 1u);
    EXPECT_EQ(h.seam.advanced[0]->drawData.rawTrianglePositions.size(), 12u);
}

TEST(Walk, RawListEndingAtItsStartChangesOnlyTheCounters) {
    Harness h;
    h.interpreter.processRDPLists(0x1000, 0x1000);
    h.interpreter.processRDPLists(0x1000, 0x0FF8);
    EXPECT_EQ(h.state.dlCounter, 2u);
    EXPECT_EQ(h.interpreter.commandsWalked(), 0u);
}

}  // namespace
}  // namespace PRISMO::test
