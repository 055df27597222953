// The build state the launcher polls, and the background preparation it starts.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "console/runtime/game_registry.h"
#include "game/cartridge/supported_game.h"
#include "gamecode_internal.h"

namespace qvc::gamecode {

namespace {

struct BuildState {
    std::atomic<State> cur_state{State::NoRom};
    std::atomic<std::uint32_t> counter{0};
    std::mutex state_mutex;
    float cur_progress = 0.0f;
    std::string cur_message;
};

// Never destroyed: a preparation still running when the process exits keeps writing here while static objects
// are torn down, so the state must outlive them all.
BuildState& build_state() {
    static BuildState* const state = new BuildState();
    return *state;
}

}  // namespace

void detail::set_build_state(State state, float progress, const std::string& message) {
    BuildState& s = build_state();
    {
        std::lock_guard guard(s.state_mutex);
        s.cur_progress = progress;
        s.cur_message = message;
    }
    s.cur_state.exchange(state);
    s.counter.fetch_add(1);
}

namespace {

void set_state(State state, float progress, const std::string& message) {
    detail::set_build_state(state, progress, message);
}

}  // namespace

void refresh_state() {
    if (state() == State::Building) {
        return;
    }
    if (!vantic::is_rom_valid(qvc::game_id)) {
        set_state(State::NoRom, 0.0f, {});
    } else if (module_is_current()) {
        set_state(State::Ready, 1.0f, "Ready");
    } else {
        set_state(State::RomOk, 0.0f, {});
    }
}

void start_async_build() {
    const State now = state();
    if (now != State::RomOk && now != State::Failed) {
        return;
    }
    set_state(State::Building, 0.0f, "Preparing the game...");
    // The thread owns a copy of everything the preparation reads (paths, the cartridge identity, the developer
    // switches), so nothing it touches is destroyed under it at exit.
    auto inputs = std::make_shared<const detail::PipelineInputs>(detail::default_inputs());
    std::thread([inputs] {
        std::string error;
        const bool ok = detail::generate_with(
            *inputs, [](float progress, const std::string& text) { set_state(State::Building, progress, text); },
            error);
        if (ok) {
            set_state(State::Ready, 1.0f, "Ready");
        } else {
            set_state(State::Failed, 0.0f, error);
        }
    }).detach();
}

State state() { return build_state().cur_state.load(); }

float progress() {
    BuildState& s = build_state();
    std::lock_guard guard(s.state_mutex);
    return s.cur_progress;
}

std::string message() {
    BuildState& s = build_state();
    std::lock_guard guard(s.state_mutex);
    return s.cur_message;
}

std::uint32_t change_counter() { return build_state().counter.load(); }

}  // namespace qvc::gamecode
