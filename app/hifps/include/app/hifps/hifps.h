#pragma once
// The game's side of 2D frame interpolation: pushes the player's interpolation setting into the renderer, and
// turns calls of hooked game functions into tag ranges over the display-list bytes they wrote, so that the
// renderer pairs the draws of one on-screen element across frames even when their addresses shift.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "renderer/host/prismo_flat.h"

namespace qvc::hifps {

// A hooked call's tag id from the function and two identity values of the call; never 0.
uint32_t mix_id(uint32_t function, uint32_t second, uint32_t third);

// QVC_HIFPS_TAGS: off only for exactly "0".
bool tags_enabled(const char* value);
// QVC_HIFPS_INTERP overriding the player's switch: unset keeps it, exactly "0" turns it off, anything else on.
bool interpolation_on(const char* override_value, bool player_setting);

struct Environment {
    bool tags = true;
    bool tags_log = false;
    // QVC_HIFPS_INTERP when set.
    std::optional<std::string> interp_override;

    static Environment from_process();
};

// One instance per program (`glue()`); tests build their own.
class TagGlue {
public:
    // Where the game keeps the address of its next display-list command.
    static constexpr uint32_t WritePositionOffset = 0xD2FE4;
    // Tag ranges longer than this, and calls still pending after this many display lists, are dropped.
    static constexpr uint32_t MaxSpan = 0x8000;
    static constexpr uint32_t MaxAge = 3;
    static constexpr size_t MaxCallDepth = 64;

    explicit TagGlue(const Environment& environment) : env(environment) {}

    void fn_enter(const uint8_t* rdram, uint32_t function, uint32_t second, uint32_t third);
    void fn_exit(const uint8_t* rdram, uint32_t function);
    void before_display_list(uint32_t address);
    // `application` is the renderer's flat-entry handle.
    void attach(void* application);
    void detach(void* application);
    void refresh();

    struct Counters {
        uint64_t hooked_calls = 0, tagged_ranges = 0, sent_ranges = 0, send_count = 0;
    };
    Counters counters() const;
    size_t pending_count() const;

private:
    struct Frame {
        uint32_t function, id, start;
    };
    struct PendingRange {
        prismo_hifps_tag_range range;
        uint32_t age;
    };

    void push_locked();
    static uint32_t write_position(const uint8_t* rdram);

    const Environment env;
    // The hooks run on game threads, of which only one runs at a time.
    std::vector<Frame> call_stack;
    // Read by the graphics thread's log line.
    std::atomic<uint64_t> hooked_calls{0};
    mutable std::mutex tag_mtx;
    std::vector<PendingRange> pending;
    uint64_t tagged_ranges = 0, sent_ranges = 0, send_count = 0;
    // Never held together with tag_mtx.
    std::mutex mtx;
    void* app = nullptr;
};

TagGlue& glue();

// The program's glue, as the renderer context and the settings store call it.
void before_display_list(uint32_t address);
void attach(void* application);
void detach(void* application);
void refresh();

}  // namespace qvc::hifps

// Called by hook code in translated game functions at their entry and exit.
extern "C" {
void qvc_hifps_fn_enter(uint8_t* rdram, uint32_t function, uint32_t second, uint32_t third);
void qvc_hifps_fn_exit(uint8_t* rdram, uint32_t function);
}
