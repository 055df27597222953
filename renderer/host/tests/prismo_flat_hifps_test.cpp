/*
 * Exercises the prismo_hifps C entry points against a set-up Application whose services expose a
 * real Interp2D. Most tests change something through the opaque handle and then look at the
 * Interp2D directly; the stats test goes the other way, running the matcher first and reading its
 * counters through the handle. Handles that are null, ended or unknown must change nothing and
 * yield zeros. The handle comes from a successful setup(), so every test sets up its application
 * before using one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "recording_services.h"
#include "renderer/frame_interp/interp_2d.h"
#include "renderer/host/application.h"
#include "renderer/host/prismo_flat.h"

using namespace host_test;

namespace prismo_flat_hifps_test {
namespace {

using Mode = Interp2D::Mode;

// The shared queue resources' pieces that the interpolation entry points reach.
class InterpServices : public RecordingServices {
public:
    using RecordingServices::RecordingServices;
    // The first two components stay null because these entry points need only the interpolator and
    // the callback. The callback captures this, so the services must outlive whoever keeps it, and
    // it takes sharedMutex before writing the flag.
    LiveComponents liveComponents() override {
        return {nullptr, nullptr, &interp, [this](bool allow) {
                    std::lock_guard lock(sharedMutex);
                    allowAbove = allow;
                }};
    }
    Interp2D interp;
    std::mutex sharedMutex;
    bool allowAbove = false;
};

// The order of the members matters: services refers to gpu and app refers to services, and
// destruction runs in reverse, so the application goes while both still exist. The constructor
// uses EXPECT because the fatal ASSERT macros cannot be used in a constructor.
struct Live {
    FakeGpu gpu;
    InterpServices services{gpu};
    Application app{Core{}, ApplicationConfiguration{"prismo", "", false, false}, services, 4};
    Live() { EXPECT_EQ(app.setup(), Application::SetupResult::Success); }
};

// Calls every entry point that changes something with values that differ from the defaults.
void changeEverything(void* handle) {
    prismo_hifps_set_interpolation(handle, 0);
    prismo_hifps_set_teleport_distance(handle, 7.0f);
    prismo_hifps_set_grid_snap(handle, 0);
    prismo_hifps_set_allow_above_display(handle, 1);
    prismo_hifps_tag(handle, 0x100, 5, 1);
    const prismo_hifps_tag_range range{0x200, 0x280, 6, 2};
    prismo_hifps_set_tag_ranges(handle, 0, 0x8000, &range, 1);
}

TEST(PrismoFlatHifps, RefusedHandlesChangeNothingAndGiveNeutralResults) {
    // Held by pointer and kept after end(), so that its services can still be inspected for
    // changes made through the stale handle.
    auto ended = std::make_unique<Live>();
    void* stale = ended->app.handle();
    ASSERT_NE(stale, nullptr);
    ended->app.end();
    Live live;
    // A number that no application in this test is expected to have been given, as opposed to one
    // that was valid earlier.
    void* never = reinterpret_cast<void*>(uintptr_t(0x7FFFFFF0));
    for (void* handle : {static_cast<void*>(nullptr), stale, never}) {
        SCOPED_TRACE(handle);
        changeEverything(handle);
        EXPECT_EQ(prismo_hifps_get_interpolation(handle), 0);
        prismo_hifps_stats stats;
        // The filler makes the zero check meaningful: a refused call must still write the whole
        // structure, not leave the caller's bytes in place.
        std::memset(&stats, 0xAB, sizeof(stats));
        prismo_hifps_get_stats(handle, &stats);
        const prismo_hifps_stats zero{};
        EXPECT_EQ(std::memcmp(&stats, &zero, sizeof(stats)), 0);
        // A null output pointer must be tolerated as well.
        prismo_hifps_get_stats(handle, nullptr);
    }
    // Neither the ended application's state nor the live one's was touched.
    for (InterpServices* s : {&ended->services, &live.services}) {
        // The expected values are the defaults, and changeEverything passes something different
        // for each. 0x240 lies inside the range 0x200 to 0x280 it tries to set, so a range that
        // got through would be found.
        const Interp2D::Settings settings = s->interp.getSettings();
        EXPECT_TRUE(settings.enabled);
        EXPECT_EQ(settings.teleportDistance, 40.0f);
        EXPECT_TRUE(settings.gridSnap);
        EXPECT_FALSE(s->allowAbove);
        Interp2D::Tag tag;
        EXPECT_FALSE(s->interp.findTag(0x100, tag));
        EXPECT_FALSE(s->interp.findTagRange(0x240, tag));
    }
    EXPECT_EQ(prismo_hifps_supported(), 1);
}

// The handle is live here, but the services lack the override that supplies an interpolator.
// Reading the setting gives 0, as for a refused handle, although a default Interp2D reports 1.
TEST(PrismoFlatHifps, ApplicationWithoutTheSharedResourcesIsRefused) {
    FakeGpu gpu;
    RecordingServices services{gpu};
    Application app{Core{}, ApplicationConfiguration{"prismo", "", false, false}, services, 4};
    ASSERT_EQ(app.setup(), Application::SetupResult::Success);
    changeEverything(app.handle());
    EXPECT_EQ(prismo_hifps_get_interpolation(app.handle()), 0);
}

TEST(PrismoFlatHifps, SettingsChangeOneFieldEach) {
    Live live;
    void* h = live.app.handle();
    EXPECT_EQ(prismo_hifps_get_interpolation(h), 1);
    prismo_hifps_set_interpolation(h, 0);
    EXPECT_EQ(prismo_hifps_get_interpolation(h), 0);
    // Any nonzero value switches interpolation on, negative ones included.
    prismo_hifps_set_interpolation(h, -3);
    EXPECT_EQ(prismo_hifps_get_interpolation(h), 1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Negative distances and NaN are stored as 0, while infinity is kept as it is.
    const struct {
        float given, stored;
    } distances[] = {{12.5f, 12.5f}, {-5.0f, 0.0f}, {nan, 0.0f}, {0.0f, 0.0f}, {-0.0f, 0.0f}, {inf, inf}};
    for (const auto& c : distances) {
        prismo_hifps_set_teleport_distance(h, c.given);
        const Interp2D::Settings s = live.services.interp.getSettings();
        EXPECT_EQ(s.teleportDistance, c.stored) << c.given;
        // Negative zero compares equal to zero, so the check above cannot tell them apart; the
        // sign bit shows that -0.0 was stored as plain 0.0.
        EXPECT_FALSE(std::signbit(s.teleportDistance)) << c.given;
        // Guards against a setter that writes back a whole default or stale settings block instead
        // of changing its one field.
        EXPECT_TRUE(s.enabled && s.gridSnap && s.minGridSize == 4) << c.given;
    }
    prismo_hifps_set_grid_snap(h, 0);
    EXPECT_FALSE(live.services.interp.getSettings().gridSnap);
    prismo_hifps_set_grid_snap(h, 2);
    EXPECT_TRUE(live.services.interp.getSettings().gridSnap);

    // The flag starts false, and this order flips it at every step, so a call that did nothing
    // would be noticed.
    for (int allow : {1, 0, 9}) {
        prismo_hifps_set_allow_above_display(h, allow);
        EXPECT_EQ(live.services.allowAbove, allow != 0);
    }
}

TEST(PrismoFlatHifps, TagsAreMaskedAndKindsMapToModes) {
    Live live;
    void* h = live.app.handle();
    // The address loses its top byte and its low three bits: 0x80123457 becomes 0x123457 and then
    // 0x123450. Kind 1 maps to Smooth and 2 to Snap; the unknown kinds 5 and -1 fall back to Auto.
    const struct {
        uint32_t address, value;
        int32_t kind;
        uint32_t found;
        Mode mode;
    } cases[] = {{0x80123457, 9, 1, 0x123450, Mode::Smooth},
                 {0x00000FFF, 4, 2, 0xFF8, Mode::Snap},
                 {0x8F400010, 3, 5, 0x400010, Mode::Auto},
                 {0x00000020, 2, -1, 0x20, Mode::Auto}};
    for (const auto& c : cases) {
        prismo_hifps_tag(h, c.address, c.value, c.kind);
        Interp2D::Tag tag;
        ASSERT_TRUE(live.services.interp.findTag(c.found, tag)) << std::hex << c.address;
        EXPECT_EQ(tag.value, c.value);
        EXPECT_EQ(tag.mode, c.mode);
    }
    // A value of 0 removes the tag at that address and leaves the others, as the lookup of 0xFF8
    // confirms.
    prismo_hifps_tag(h, 0x80123450, 0, 1);
    Interp2D::Tag tag;
    EXPECT_FALSE(live.services.interp.findTag(0x123450, tag));
    EXPECT_TRUE(live.services.interp.findTag(0xFF8, tag));
    prismo_hifps_clear_tags(h);
    EXPECT_FALSE(live.services.interp.findTag(0xFF8, tag));
}

TEST(PrismoFlatHifps, TagRangesKeepTheirLengthAndReplaceTheirWindow) {
    Live live;
    void* h = live.app.handle();
    const prismo_hifps_tag_range ranges[] = {
        {0x80101000, 0x80101100, 7, 1},  // segment byte dropped from both ends
        {0x00102000, 0x00102010, 8, 2},
        {0x80103000, 0x80103000, 9, 0},  // empty: ignored
        {0x80104000, 0x80104100, 0, 0},  // no value: ignored
    };
    prismo_hifps_set_tag_ranges(h, 0x80100000, 0x80108000, ranges, 4);
    // The end is exclusive and is not rounded: 0x1010FF still belongs to the first range, 0x101100
    // does not. Lookups expect an address without its segment byte, so 0x80101080 finds nothing
    // although 0x101080 lies inside.
    const struct {
        uint32_t address;
        bool found;
        uint32_t value;
        Mode mode;
    } probes[] = {{0x101000, true, 7, Mode::Smooth}, {0x1010FF, true, 7, Mode::Smooth},
                  {0x101100, false, 0, Mode::Auto},  {0x80101080, false, 0, Mode::Auto},
                  {0x102008, true, 8, Mode::Snap},   {0x103000, false, 0, Mode::Auto},
                  {0x104000, false, 0, Mode::Auto}};
    for (const auto& p : probes) {
        Interp2D::Tag tag;
        ASSERT_EQ(live.services.interp.findTagRange(p.address, tag), p.found) << std::hex << p.address;
        if (p.found) {
            EXPECT_EQ(tag.value, p.value);
            EXPECT_EQ(tag.mode, p.mode);
        }
    }

    // Another window leaves these alone; a null array for this window clears it.
    const prismo_hifps_tag_range other{0x80200000, 0x80200040, 3, 0};
    prismo_hifps_set_tag_ranges(h, 0x80200000, 0x80208000, &other, 1);
    Interp2D::Tag tag;
    EXPECT_TRUE(live.services.interp.findTagRange(0x101000, tag));
    // With a null array the count of 3 must be ignored; the call then just empties its window, and
    // the range at 0x200000 stays.
    prismo_hifps_set_tag_ranges(h, 0x80100000, 0x80108000, nullptr, 3);
    EXPECT_FALSE(live.services.interp.findTagRange(0x101000, tag));
    EXPECT_TRUE(live.services.interp.findTagRange(0x200020, tag));
    prismo_hifps_clear_tag_ranges(h);
    EXPECT_FALSE(live.services.interp.findTagRange(0x200020, tag));
}

// One pair of two frames: two rectangles moving 3 px, one standing still.
std::unique_ptr<WorkloadSlots> twoMovingOneStill() {
    auto queue = std::make_unique<WorkloadSlots>();
    // Slot 0 serves as the earlier frame and slot 1 as the later one. Rectangles 0 and 1 shift by
    // slot times 12, which is 3 px at four units per pixel; rectangle 2 stays put.
    for (uint32_t slot : {0u, 1u}) {
        Workload& w = (*queue)[slot];
        w.fbPairs.assign(1, FramebufferPair());
        w.fbPairCount = 1;
        Projection p;
        p.type = Projection::Type::Rectangle;
        for (uint32_t i = 0; i < 3; i++) {
            GameCall call;
            call.callDesc.triangleCount = 2;
            // Each rectangle keeps its own address in both frames, and the rows lie 80 units apart
            // with a height of 64, so they do not overlap.
            call.callDesc.interpAddress = 0x2000 + i * 0x100;
            const int32_t dx = i < 2 ? int32_t(slot) * 12 : 0;
            const int32_t y = int32_t(i) * 80;
            call.callDesc.rect = RdpRect::of(40 + dx, 8 + y, 104 + dx, 72 + y);
            call.callDesc.callIndex = i;
            p.addGameCall(call);
        }
        w.fbPairs[0].projections = {p};
        // The counts are stored apart from the vectors and have to be set along with them.
        w.fbPairs[0].projectionCount = 1;
        w.gameCallCount = 3;
    }
    return queue;
}

TEST(PrismoFlatHifps, StatsKeepTheMatchersOrder) {
    Live live;
    auto queue = twoMovingOneStill();
    GameFrame previous, current;
    previous.workloadIndices = {0};
    current.workloadIndices = {1};
    // Matching the same pair twice shows that the counters add up: 2 frames, 2 x 3 = 6 calls, all
    // matched, and 2 x 2 = 4 moving.
    live.services.interp.match(*queue, current, previous);
    live.services.interp.match(*queue, current, previous);
    prismo_hifps_stats stats;
    // With this filler the zeros expected below must have been written by the call.
    std::memset(&stats, 0xAB, sizeof(stats));
    prismo_hifps_get_stats(live.app.handle(), &stats);
    EXPECT_EQ(stats.frames, 2u);
    EXPECT_EQ(stats.calls, 6u);
    EXPECT_EQ(stats.matched, 6u);
    EXPECT_EQ(stats.moving, 4u);
    EXPECT_EQ(stats.grid, 0u);
    EXPECT_EQ(stats.teleport, 0u);
    EXPECT_EQ(stats.tag, 0u);
    EXPECT_EQ(stats.tagged, 0u);
}

}  // namespace
}  // namespace prismo_flat_hifps_test
