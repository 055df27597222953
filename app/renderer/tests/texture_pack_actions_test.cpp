/*
 * Runs the public queue functions against a recording target and compares the whole sequence of
 * load and clear calls. Each drain with at least one queued action must produce exactly one call,
 * whether or not the state changed.
 */
#include "app/renderer/texture_pack_actions.h"

#include <gtest/gtest.h>

#include <map>

using namespace qvc::renderer;

namespace {

// The callbacks capture this, so a Rig must stay where it was built and not be copied or moved.
struct Rig {
    TexturePackState state;
    std::map<std::string, int64_t> order = {{"A", 0}, {"B", 1}, {"C", 2}};
    ModLookup mods{[this](const std::string& id) { return order.at(id); },
                   [](const std::string& id) { return "/mods/" + id + ".pmz"; }};
    std::vector<std::string> calls;
    ReplacementTarget target{[this](const std::vector<PRISMO::ReplacementDirectory>& dirs) {
                                 std::string line = "load";
                                 for (const auto& d : dirs) {
                                     line += " " + d.dirOrZipPath.string();
                                 }
                                 calls.push_back(line);
                             },
                             [this] { calls.push_back("clear"); }};
    void drain() { check_texture_pack_actions(state, mods, target); }
};

TEST(TexturePackActions, OrderSecondarySwitchAndRebuilds) {
    Rig rig;
    // Nothing is queued yet, so the target must not be called, not even to clear.
    rig.drain();
    EXPECT_TRUE(rig.calls.empty());

    queue_texture_pack_action(TexturePackEnableAction{"A"});
    queue_texture_pack_action(TexturePackEnableAction{"B"});
    rig.drain();
    // A pack's own option holding 0: enabled, but unloaded until switched on.
    queue_texture_pack_action(TexturePackEnableAction{"C"});
    secondary_disable_texture_pack("C");
    rig.drain();
    secondary_enable_texture_pack("C");
    rig.drain();
    // Erasing an unknown id changes nothing, yet the drain still reloads the same list, the fourth
    // entry below.
    disable_texture_pack("never-enabled");
    rig.drain();
    // Moving A from 0 to 5 is invisible to the state; the update action makes the next drain sort
    // again, giving A, C, B.
    rig.order["A"] = 5;
    trigger_texture_pack_update();
    rig.drain();
    disable_texture_pack("A");
    disable_texture_pack("B");
    disable_texture_pack("C");
    rig.drain();
    const std::vector<std::string> expected = {
        "load /mods/B.pmz /mods/A.pmz",
        "load /mods/B.pmz /mods/A.pmz",
        "load /mods/C.pmz /mods/B.pmz /mods/A.pmz",
        "load /mods/C.pmz /mods/B.pmz /mods/A.pmz",
        "load /mods/A.pmz /mods/C.pmz /mods/B.pmz",
        "clear",
    };
    EXPECT_EQ(rig.calls, expected);
}

}  // namespace
