// Early-present candidates of a workload, the framebuffer a screen update shows, and checked game-sized indices.
#include "renderer/frame_pipeline/frame_choice.h"

#include <gtest/gtest.h>

using namespace PRISMO;

namespace {

// The drawn flag is stored inverted: the fourth field is true for a pair that drew nothing.
PairSummary pair(uint32_t address, bool candidate, bool drawn = true) { return {address, 320, 2, !drawn, candidate}; }

TEST(EarlyPresentScan, NewestPairsFirstAndEachAddressOnce) {
    const std::vector<PairSummary> pairs = {pair(0x100, true), pair(0x200, false), pair(0x300, true, false),
                                            pair(0x100, true), pair(0x400, true)};
    // Walking back from index 4, 0x400 and then 0x100 are taken. 0x300 drew nothing and is left
    // out of both results, 0x200 counts as drawn but is no candidate, and the older 0x100 at index
    // 0 is a repeat.
    const EarlyPresentScan scan = scanEarlyPresent(pairs, [](uint32_t address) { return address == 0x100; });
    EXPECT_EQ(scan.candidates, (std::vector<uint32_t>{0x400, 0x100}));
    EXPECT_EQ(scan.drawnAddresses, (std::set<uint32_t>{0x100, 0x200, 0x400}));
    // The newest pair the predicate accepts: 0x400 at index 4 is refused, and index 3 wins over
    // index 0 for the same address.
    EXPECT_EQ(scan.pairIndex, 3);
    EXPECT_EQ(scan.interpolationKey, (RenderTargetKey{0x100, 320, 2, FramebufferType::Color}));
}

TEST(EarlyPresentScan, NothingShownLastTimeMeansNoInterpolation) {
    const EarlyPresentScan scan =
        scanEarlyPresent({pair(0x100, true), pair(0x200, true)}, [](uint32_t) { return false; });
    EXPECT_TRUE(scan.interpolationKey.isEmpty());
    EXPECT_EQ(scan.pairIndex, -1);
    EXPECT_EQ(scanEarlyPresent({}, [](uint32_t) { return true; }).pairIndex, -1);
}

VIRecord viShowing(uint32_t fbAddress) {
    VIRecord vi;
    vi.status = 2;
    vi.width = 320;
    // 640 bytes are one row of 320 two-byte pixels, so the origin lies one row into the image and
    // the lookup still has to arrive at fbAddress.
    vi.origin = fbAddress + 640;
    vi.hRegion = (108u << 16) | 748u;
    vi.vRegion = (37u << 16) | 511u;
    vi.xTransform = 0x200;
    vi.yTransform = 0x400;
    return vi;
}

TEST(PickEarlyPresent, SkipBufferingFollowsRecentVIStates) {
    PresentCandidate a{0x100000, 320, 2, true}, b{0x200000, 320, 2, true}, vi{0x300000, 320, 2, false};
    std::vector<PresentCandidate*> candidates = {&a, &b};
    VIRecordHistory history;
    // Only b's address was shown recently, so a can never be the match.
    history.pushVI(viShowing(0x200000), 320);
    const VIRecord current = viShowing(0x300000);

    struct Case {
        const char* name;
        PresentationMode mode;
        bool debugSelected;
        PresentCandidate* expected;
    } cases[] = {
        {"skip buffering", PresentationMode::SkipBuffering, false, &b},
        {"console", PresentationMode::Console, false, &vi},
        {"debugger selection", PresentationMode::SkipBuffering, true, &vi},
    };
    for (const Case& c : cases) {
        // Both flags start out set, so the checks below also prove that a stale mark is cleared on
        // a candidate that is not picked.
        a.presentMatch = b.presentMatch = true;
        PresentCandidate* picked = pickEarlyPresent(candidates, &vi, c.mode, c.debugSelected, history, current);
        EXPECT_EQ(picked, c.expected) << c.name;
        EXPECT_FALSE(a.presentMatch) << c.name;
        EXPECT_EQ(b.presentMatch, c.expected == &b) << c.name;
    }

    // An incompatible geometry or another width does not count.
    VIRecord other = current;
    // Half the vertical step of the state in the history, so the two no longer describe the same
    // picture geometry.
    other.yTransform = 0x200;
    EXPECT_EQ(pickEarlyPresent(candidates, &vi, PresentationMode::SkipBuffering, false, history, other), &vi);
    // The history entry was pushed with width 320, so the address alone is not enough to match.
    b.width = 640;
    EXPECT_EQ(pickEarlyPresent(candidates, &vi, PresentationMode::SkipBuffering, false, history, current), &vi);
    // The chosen framebuffer itself is taken and marked in every mode.
    std::vector<PresentCandidate*> withChosen = {&a, &vi};
    EXPECT_EQ(pickEarlyPresent(withChosen, &vi, PresentationMode::Console, false, history, current), &vi);
    EXPECT_TRUE(vi.presentMatch);
}

TEST(GameIndices, AreCheckedBeforeUse) {
    // A view index of 2 records pairs 0 to 2, hence 3. A negative index or one past the end
    // records all of them, and INT32_MAX catches an index + 1 that would overflow before the
    // comparison.
    struct Case {
        int32_t view;
        uint32_t pairs, expected;
    } cases[] = {{-1, 5, 5}, {2, 5, 3}, {4, 5, 5}, {7, 5, 5}, {INT32_MAX, 5, 5}, {0, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(pairCountToRecord(c.view, c.pairs), c.expected) << c.view;
    const std::vector<uint16_t> origins = {0, 512};
    EXPECT_EQ(viewportOriginAt(origins, 1), 512);
    // Index 2 equals the size, the first position that is out of range.
    EXPECT_EQ(viewportOriginAt(origins, 2), NoViewportOrigin);
    EXPECT_EQ(viewportOriginAt({}, 0), NoViewportOrigin);
}

}  // namespace
