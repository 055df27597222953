/*
 * Checks the tag glue from the hash up to three threads working at once. The tests write a
 * display-list position into a small memory buffer, call the entry and exit hooks around a change
 * of it, announce a list address and then look up what a real 2D interpolation state stored. The
 * graphics settings and the log sink are shared by the whole process, so tests that change them
 * put them back at the end. The last test runs hooks, lists and settings concurrently and checks
 * that no range is lost.
 */
#include "app/hifps/hifps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/log.h"
#include "game/settings/graphics_settings.h"
#include "renderer/frame_interp/interp_2d.h"
#include "renderer/host/live_applications.h"

namespace {

using qvc::hifps::Environment;
using qvc::hifps::TagGlue;

// A renderer as the flat entry points see it: a registered handle over a real 2D interpolation state.
struct Renderer {
    PRISMO::Interp2D interp;
    std::mutex sharedMutex;
    bool allowAbove = false;
    // Declared after the members it registers, because its initializer hands out the address of
    // interp and a callback that uses the mutex and the flag.
    void* handle = PRISMO::LiveApplications::add({nullptr, nullptr, &interp, [this](bool allow) {
                                                      std::lock_guard lock(sharedMutex);
                                                      allowAbove = allow;
                                                  }});
    // Runs before the members are destroyed, so the handle is gone from the registry while interp
    // still exists.
    ~Renderer() { PRISMO::LiveApplications::remove(handle); }

    // The tag id stored for an address, 0 when none.
    uint32_t tagAt(uint32_t address) const {
        PRISMO::Interp2D::Tag tag;
        return interp.findTagRange(address, tag) ? tag.value : 0;
    }
};

// Console memory up to and including the display-list write position.
struct Rdram {
    // Ends right behind the four-byte word at 0xD2FE4, so the glue has nothing else to read here.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(TagGlue::WritePositionOffset + 4);
    void setWritePosition(uint32_t address) { std::memcpy(bytes.data() + TagGlue::WritePositionOffset, &address, 4); }
    uint8_t* data() { return bytes.data(); }
};

// One hooked call of `function` that moved the write position from `from` to `to`.
void hookedCall(TagGlue& glue, Rdram& rdram, uint32_t function, uint32_t from, uint32_t to) {
    rdram.setWritePosition(from);
    // The identity values are fixed at 1 and 2, so a test can recompute the id as mix_id(function,
    // 1, 2).
    glue.fn_enter(rdram.data(), function, 1, 2);
    rdram.setWritePosition(to);
    glue.fn_exit(rdram.data(), function);
}

// In the first, third and fourth rows function equals second, so their XOR is 0 and the ids differ
// through third alone.
TEST(HifpsGlue, MixEqualsTheReference) {
    // Reference: Python integers reduced to 64 bits after each product (same constants and shifts).
    const struct {
        uint32_t function, second, third, id;
    } cases[] = {{0x0, 0x0, 0x0, 0x9619F78F},
                 {0x80123456, 0x10, 0x20, 0xA966F668},
                 {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xD1B3A81E},
                 {0x800A0000, 0x800A0000, 0x7, 0x93555C19},
                 {0x1, 0x2, 0x3, 0xBA8F131F}};
    for (const auto& c : cases) {
        EXPECT_EQ(qvc::hifps::mix_id(c.function, c.second, c.third), c.id) << std::hex << c.function;
    }
}

// Only the exact string "0" switches off; "00", "0 " and the empty string count as on.
TEST(HifpsGlue, EnvironmentSwitches) {
    const struct {
        const char* value;
        bool tags;
    } tags[] = {{nullptr, true}, {"0", false}, {"00", true}, {"", true}, {"1", true}, {"0 ", true}};
    for (const auto& c : tags) {
        EXPECT_EQ(qvc::hifps::tags_enabled(c.value), c.tags) << (c.value ? c.value : "(unset)");
    }
    const struct {
        const char* value;
        bool player, on;
    } interp[] = {{nullptr, true, true}, {nullptr, false, false}, {"1", false, true},
                  {"0", true, false},    {"", false, true},       {"00", false, true}};
    for (const auto& c : interp) {
        EXPECT_EQ(qvc::hifps::interpolation_on(c.value, c.player), c.on) << (c.value ? c.value : "(unset)");
    }
}

TEST(HifpsGlue, EnvironmentFromTheProcess) {
    setenv("QVC_HIFPS_TAGS", "00", 1);
    // An empty value still turns the log on, because only the presence of the variable is tested.
    setenv("QVC_HIFPS_TAGS_LOG", "", 1);
    setenv("QVC_HIFPS_INTERP", "0", 1);
    Environment env = Environment::from_process();
    EXPECT_TRUE(env.tags);
    EXPECT_TRUE(env.tags_log);
    EXPECT_EQ(env.interp_override, std::optional<std::string>("0"));
    setenv("QVC_HIFPS_TAGS", "0", 1);
    unsetenv("QVC_HIFPS_TAGS_LOG");
    unsetenv("QVC_HIFPS_INTERP");
    // from_process reads the variables anew on each call, so the changed values must show up here.
    env = Environment::from_process();
    EXPECT_FALSE(env.tags);
    EXPECT_FALSE(env.tags_log);
    EXPECT_FALSE(env.interp_override.has_value());
    // Unset again so that later tests in the process do not inherit the switch.
    unsetenv("QVC_HIFPS_TAGS");
}

TEST(HifpsGlue, SpansUpToTheLimitAreRecorded) {
    // The second row is 0x8001 bytes long, one over the limit. The last row wraps past the top of
    // the address space: its end is below its start, so it is dropped although the two lie only
    // 0x18 bytes apart.
    const struct {
        uint32_t from, to;
        bool recorded;
    } cases[] = {{0x80100000, 0x80108000, true},  {0x80100000, 0x80108001, false}, {0x80100000, 0x80100000, false},
                 {0x80100010, 0x80100008, false}, {0x80100000, 0x80100008, true},  {0xFFFFFFF8, 0x00000010, false}};
    for (const auto& c : cases) {
        TagGlue glue(Environment{});
        Rdram rdram;
        hookedCall(glue, rdram, 0x80001000, c.from, c.to);
        EXPECT_EQ(glue.pending_count(), c.recorded ? 1u : 0u) << std::hex << c.from << " " << c.to;
    }
}

TEST(HifpsGlue, RangesReachTheRendererForTheirListWindow) {
    Renderer renderer;
    TagGlue glue(Environment{});
    glue.attach(renderer.handle);
    Rdram rdram;
    hookedCall(glue, rdram, 0x80001000, 0x80100100, 0x80100180);
    const uint32_t id = qvc::hifps::mix_id(0x80001000, 1, 2);
    // The list address masks to 0x100000, which makes the window 0x100000 up to but not including
    // 0x108000.
    glue.before_display_list(0x80100000);
    EXPECT_EQ(renderer.tagAt(0x100100), id);
    // The end of a range is exclusive.
    EXPECT_EQ(renderer.tagAt(0x100180), 0u);
    EXPECT_EQ(glue.pending_count(), 0u);

    // Nothing pending now: the next list of the window still clears what the renderer held there.
    glue.before_display_list(0x80100000);
    EXPECT_EQ(renderer.tagAt(0x100100), 0u);
    const TagGlue::Counters counters = glue.counters();
    EXPECT_EQ(counters.hooked_calls, 1u);
    EXPECT_EQ(counters.tagged_ranges, 1u);
    EXPECT_EQ(counters.sent_ranges, 1u);
    // The second list had nothing pending, but sent_ranges was already 1, so it did not return
    // early and was counted.
    EXPECT_EQ(counters.send_count, 2u);
}

TEST(HifpsGlue, NothingEverSentLeavesTheRendererAlone) {
    Renderer renderer;
    const PRISMO::Interp2D::TagRange stored{0x100000, 0x100100, 9, PRISMO::Interp2D::Mode::Auto};
    // Stored behind the glue's back: had the glue sent even an empty set for this window, the tag
    // would be gone.
    renderer.interp.setTagRanges(0x100000, 0x108000, &stored, 1);
    TagGlue glue(Environment{});
    glue.attach(renderer.handle);
    glue.before_display_list(0x80100000);
    EXPECT_EQ(renderer.tagAt(0x100000), 9u);
    EXPECT_EQ(glue.counters().send_count, 0u);
}

TEST(HifpsGlue, RangesOutsideTheWindowAgeOutAfterThreeLists) {
    // Each miss adds one to the age. After three lists the age is 3 and the range is still kept;
    // the fourth list makes it 4 and drops it.
    for (uint32_t lists : {3u, 4u}) {
        Renderer renderer;
        TagGlue glue(Environment{});
        glue.attach(renderer.handle);
        Rdram rdram;
        hookedCall(glue, rdram, 0x80001000, 0x80108000, 0x80108100);  // 0x8000 past the list below: waits
        for (uint32_t i = 0; i < lists; i++) glue.before_display_list(0x80100000);
        EXPECT_EQ(glue.pending_count(), lists == 3 ? 1u : 0u);
        // This window starts exactly at the waiting range, so the range is sent if it is still
        // pending.
        glue.before_display_list(0x80108000);
        EXPECT_EQ(renderer.tagAt(0x108000) != 0, lists == 3) << lists;
    }
}

TEST(HifpsGlue, NestedCallsAndTheDepthLimit) {
    TagGlue glue(Environment{});
    Renderer renderer;
    glue.attach(renderer.handle);
    Rdram rdram;
    // f, then g inside it; f exits without g: g is discarded and f's range covers everything since f's entry.
    rdram.setWritePosition(0x80100000);
    glue.fn_enter(rdram.data(), 0xF, 0, 0);
    rdram.setWritePosition(0x80100040);
    glue.fn_enter(rdram.data(), 0x6, 0, 0);
    rdram.setWritePosition(0x80100080);
    glue.fn_exit(rdram.data(), 0xF);
    glue.fn_exit(rdram.data(), 0x6);  // nothing left for g
    EXPECT_EQ(glue.pending_count(), 1u);
    glue.before_display_list(0x80100000);
    // The one range is 0x100000 to 0x100080, so the address where g began carries f's id too.
    EXPECT_EQ(renderer.tagAt(0x100000), qvc::hifps::mix_id(0xF, 0, 0));
    EXPECT_EQ(renderer.tagAt(0x100040), qvc::hifps::mix_id(0xF, 0, 0));

    // 64 open calls; the 65th entry empties the stack first, so only its own exit still finds a frame.
    TagGlue deep(Environment{});
    rdram.setWritePosition(0x80100000);
    for (uint32_t f = 1; f <= 65; f++) deep.fn_enter(rdram.data(), f, 0, 0);
    rdram.setWritePosition(0x80100020);
    // Finds no frame and leaves the stack as it is, so the frame of 65 survives for the next exit.
    deep.fn_exit(rdram.data(), 1);
    EXPECT_EQ(deep.pending_count(), 0u);
    deep.fn_exit(rdram.data(), 65);
    EXPECT_EQ(deep.pending_count(), 1u);
    // Entries are counted even when their frames were lost.
    EXPECT_EQ(deep.counters().hooked_calls, 65u);
}

TEST(HifpsGlue, TagsOffDisablesEverything) {
    Renderer renderer;
    qvc::set_extra_graphics_config({});
    // Starts at 0, so the 1 expected at the end can only come from the push in attach.
    prismo_hifps_set_interpolation(renderer.handle, 0);
    Environment off;
    off.tags = false;
    TagGlue glue(off);
    glue.attach(renderer.handle);
    Rdram rdram;
    hookedCall(glue, rdram, 0x80001000, 0x80100000, 0x80100100);
    glue.before_display_list(0x80100000);
    const TagGlue::Counters counters = glue.counters();
    EXPECT_EQ(counters.hooked_calls + counters.tagged_ranges + counters.send_count, 0u);
    EXPECT_EQ(renderer.tagAt(0x100000), 0u);
    // The settings still reach the renderer.
    EXPECT_EQ(prismo_hifps_get_interpolation(renderer.handle), 1);
}

TEST(HifpsGlue, SettingsFollowThePlayerAndTheOverride) {
    const struct {
        bool player;
        qvc::FramerateMode mode;
        const char* override_value;
        int interp;
        bool above;
    } cases[] = {{true, qvc::FramerateMode::Fps60, nullptr, 1, false},
                 {false, qvc::FramerateMode::Fps120, nullptr, 0, true},
                 {false, qvc::FramerateMode::VSync, "1", 1, false},
                 {true, qvc::FramerateMode::Custom, "0", 0, true},
                 {true, qvc::FramerateMode::Uncapped, "00", 1, true}};
    for (const auto& c : cases) {
        qvc::ExtraGraphicsConfig config;
        config.frame_interpolation = c.player;
        config.framerate = c.mode;
        qvc::set_extra_graphics_config(config);
        Environment env;
        if (c.override_value) env.interp_override = c.override_value;
        TagGlue glue(env);
        Renderer renderer;
        // Both values start as the opposite of what is expected, so the case passes only if attach
        // really pushed them.
        prismo_hifps_set_interpolation(renderer.handle, 1 - c.interp);
        renderer.allowAbove = !c.above;
        glue.attach(renderer.handle);
        EXPECT_EQ(prismo_hifps_get_interpolation(renderer.handle), c.interp) << int(c.mode);
        EXPECT_EQ(renderer.allowAbove, c.above) << int(c.mode);
    }
    // refresh pushes again while attached and does nothing once detached.
    Renderer renderer;
    // No override here, so the player's setting alone decides.
    TagGlue glue(Environment{});
    glue.attach(renderer.handle);
    qvc::ExtraGraphicsConfig config;
    config.frame_interpolation = false;
    qvc::set_extra_graphics_config(config);
    glue.refresh();
    EXPECT_EQ(prismo_hifps_get_interpolation(renderer.handle), 0);
    // The made-up pointer is only compared with the attached handle, never dereferenced.
    glue.detach(reinterpret_cast<void*>(uintptr_t(0x10)));  // another application: still attached
    config.frame_interpolation = true;
    qvc::set_extra_graphics_config(config);
    glue.refresh();
    EXPECT_EQ(prismo_hifps_get_interpolation(renderer.handle), 1);
    glue.detach(renderer.handle);
    config.frame_interpolation = false;
    qvc::set_extra_graphics_config(config);
    glue.refresh();
    // The setting is now off, but the detached glue has no handle to push it to, so the renderer
    // keeps its last value.
    EXPECT_EQ(prismo_hifps_get_interpolation(renderer.handle), 1);
    // The configuration is shared by the process; later tests get the defaults back.
    qvc::set_extra_graphics_config({});
}

std::vector<std::string> logged;
// Copies the line, since the view need not outlive the call.
void capture(std::string_view line) { logged.emplace_back(line); }

TEST(HifpsGlue, TagLogLineEvery300Lists) {
    Environment env;
    env.tags_log = true;
    TagGlue glue(env);
    Rdram rdram;
    hookedCall(glue, rdram, 0x80001000, 0x80100000, 0x80100100);
    auto previous = platform::log::set_sink(capture);
    // The first list takes the only range, so lists 300 and 600 both report one range sent in
    // total and none in the list itself. No renderer is attached, and the counters advance all the
    // same.
    for (int i = 0; i < 600; i++) glue.before_display_list(0x80100000);
    // Restored before the assertion, because a failing ASSERT leaves the test at once and would
    // keep the capturing sink installed.
    platform::log::set_sink(previous);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "[hifps-tags] lists=300 hooked calls=1 ranges=1 sent=1 (this list 0)\n");
    EXPECT_EQ(logged[1], "[hifps-tags] lists=600 hooked calls=1 ranges=1 sent=1 (this list 0)\n");
}

}  // namespace

// The hooks on one game thread, the display lists on the graphics thread and the settings on a third, while the
// renderer comes and goes; run in the thread-checked build as well.
TEST(HifpsGlueThreads, HooksListsAndSettingsFromThreeThreads) {
    // On the heap: a mutex of an earlier test's stack object at the same address would join the lock-order graph.
    auto owned = std::make_unique<TagGlue>(Environment{});
    TagGlue& glue = *owned;
    std::atomic<bool> done{false};
    std::thread game([&] {
        Rdram rdram;
        for (uint32_t i = 0; i < 3000; i++) {
            // 64 slots of 0x100 bytes, from 0x80100000 to 0x80103F00. All of them lie in the
            // window of the list announced below, so no range can age out.
            const uint32_t base = 0x80100000 + (i % 64) * 0x100;
            hookedCall(glue, rdram, 0x80001000 + (i % 7), base, base + 0x40);
        }
        done = true;
    });
    std::thread settings([&] {
        while (!done) {
            auto renderer = std::make_unique<Renderer>();
            glue.attach(renderer->handle);
            glue.refresh();
            // Detached before the renderer ends with the round; the next round attaches a new one.
            glue.detach(renderer->handle);
        }
    });
    uint32_t lists = 0;
    // Runs at least ten lists even when the game thread finishes first.
    while (!done || lists < 10) {
        glue.before_display_list(0x80100000);
        lists++;
    }
    // Both threads must have ended before the counters are read, or the totals could still change.
    game.join();
    settings.join();
    const TagGlue::Counters counters = glue.counters();
    EXPECT_EQ(counters.hooked_calls, 3000u);
    EXPECT_EQ(counters.tagged_ranges, 3000u);
    // Nothing ages out, so a range was either sent or is still waiting for a list after the last
    // one.
    EXPECT_EQ(counters.sent_ranges + glue.pending_count(), 3000u);
}
