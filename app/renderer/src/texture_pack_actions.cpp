/*
 * Texture pack changes travel as variant actions through one process-wide queue. The free
 * functions only enqueue; check_texture_pack_actions drains the queue into a TexturePackState and
 * then hands the target one complete, ordered directory list, or clears it. Requests queued
 * between two drains therefore cost a single reload.
 */
#include "app/renderer/texture_pack_actions.h"

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>

namespace qvc::renderer {
namespace {

moodycamel::ConcurrentQueue<TexturePackAction>& action_queue() {
    static moodycamel::ConcurrentQueue<TexturePackAction> queue(1024);
    return queue;
}

// Merges the lambdas' call operators into one visitor for std::visit; an action type without a
// matching lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

void queue_texture_pack_action(TexturePackAction action) { action_queue().enqueue(std::move(action)); }

void disable_texture_pack(const std::string& mod_id) { queue_texture_pack_action(TexturePackDisableAction{mod_id}); }

void secondary_enable_texture_pack(const std::string& mod_id) {
    queue_texture_pack_action(TexturePackSecondaryEnableAction{mod_id});
}

void secondary_disable_texture_pack(const std::string& mod_id) {
    queue_texture_pack_action(TexturePackSecondaryDisableAction{mod_id});
}

void trigger_texture_pack_update() { queue_texture_pack_action(TexturePackUpdateAction{}); }

void TexturePackState::apply(const TexturePackAction& action) {
    // The two sets are independent: disabling a pack leaves its secondary switch alone, so a pack
    // enabled again stays out of the list while its id is in secondary_disabled.
    std::visit(Overloaded{
                   [&](const TexturePackEnableAction& a) { enabled.insert(a.mod_id); },
                   [&](const TexturePackDisableAction& a) { enabled.erase(a.mod_id); },
                   [&](const TexturePackSecondaryEnableAction& a) { secondary_disabled.erase(a.mod_id); },
                   [&](const TexturePackSecondaryDisableAction& a) { secondary_disabled.insert(a.mod_id); },
                   [](const TexturePackUpdateAction&) {},
               },
               action);
}

std::vector<PRISMO::ReplacementDirectory> TexturePackState::directories(const ModLookup& mods) const {
    std::vector<std::pair<int64_t, std::string>> active;
    for (const std::string& id : enabled) {
        if (secondary_disabled.count(id) == 0) {
            active.emplace_back(mods.order_index(id), id);
        }
    }
    // Highest order index first: with A at 0 and B at 1 the result is B, A. Packs with equal
    // indices come out in no guaranteed order.
    std::sort(active.begin(), active.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PRISMO::ReplacementDirectory> result;
    for (const auto& entry : active) {
        result.push_back({mods.filename(entry.second), ""});
    }
    return result;
}

void check_texture_pack_actions(TexturePackState& state, const ModLookup& mods, const ReplacementTarget& target) {
    bool changed = false;
    TexturePackAction action;
    while (action_queue().try_dequeue(action)) {
        state.apply(action);
        changed = true;
    }
    // An update action alters no state but still counts as a change, which forces a rebuild after
    // the mod order moved.
    if (!changed) {
        return;
    }
    const auto directories = state.directories(mods);
    if (directories.empty()) {
        target.clear();
    } else {
        target.load(directories);
    }
}

}  // namespace qvc::renderer
