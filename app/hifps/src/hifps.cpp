/*
 * Turns the entry and exit of hooked calls into tagged address ranges, and hands them to the
 * renderer just before the display list whose window holds them. Entry pushes a frame on
 * call_stack without a lock, exit moves the finished range into pending under tag_mtx, and
 * before_display_list drains pending under the same mutex. The renderer handle has its own mutex,
 * and the interpolation settings are pushed through it on attach and refresh. The free functions
 * and the C hooks forward to one shared instance.
 */
#include "app/hifps/hifps.h"

#include <cstdlib>
#include <cstring>

#include "base/platform/log.h"
#include "game/settings/graphics_settings.h"
#include "vantic_abi.h"

namespace qvc::hifps {

uint32_t mix_id(uint32_t function, uint32_t second, uint32_t third) {
    // Function and second are joined by XOR, so equal values cancel and leave only the constant
    // and third to decide the id.
    const uint64_t x = uint64_t(function ^ second) ^ 0x9E3779B97F4A7C15ull;
    const uint64_t y = x * 0xBF58476D1CE4E5B9ull;
    uint64_t w = (third ^ y) * 0x94D049BB133111EBull;
    w ^= w >> 31;
    const uint32_t id = uint32_t(w >> 32) ^ uint32_t(w);
    return id == 0 ? 1 : id;
}

bool tags_enabled(const char* value) { return value == nullptr || std::strcmp(value, "0") != 0; }

bool interpolation_on(const char* override_value, bool player_setting) {
    if (override_value == nullptr) return player_setting;
    return std::strcmp(override_value, "0") != 0;
}

Environment Environment::from_process() {
    Environment env;
    env.tags = tags_enabled(std::getenv("QVC_HIFPS_TAGS"));
    env.tags_log = std::getenv("QVC_HIFPS_TAGS_LOG") != nullptr;
    // Copied into a string, so later changes to the process environment do not reach it.
    if (const char* interp = std::getenv("QVC_HIFPS_INTERP")) env.interp_override = interp;
    return env;
}

uint32_t TagGlue::write_position(const uint8_t* rdram) {
    uint32_t value = 0;
    std::memcpy(&value, VANTIC_HOST_PTR(rdram, VANTIC_RDRAM_VRAM_BASE + WritePositionOffset), sizeof(value));
    return value;
}

void TagGlue::fn_enter(const uint8_t* rdram, uint32_t function, uint32_t second, uint32_t third) {
    if (!env.tags || rdram == nullptr) return;
    // Open calls beyond the depth are lost; their exits then find nothing.
    if (call_stack.size() >= MaxCallDepth) call_stack.clear();
    // Id and start are fixed here because the exit hook passes only the function.
    call_stack.push_back({function, mix_id(function, second, third), write_position(rdram)});
    hooked_calls++;
}

void TagGlue::fn_exit(const uint8_t* rdram, uint32_t function) {
    if (!env.tags || rdram == nullptr) return;
    // Finds the innermost open frame of the function; the resize below also drops the frames above
    // it, whose exits never came.
    size_t i = call_stack.size();
    while (i > 0 && call_stack[i - 1].function != function) i--;
    if (i == 0) return;
    const Frame frame = call_stack[i - 1];
    call_stack.resize(i - 1);
    const uint32_t cur = write_position(rdram);
    // The first test rejects empty and backward spans and keeps the unsigned subtraction from
    // wrapping. A span of exactly 0x8000 is still kept.
    if (!(frame.start < cur && cur - frame.start <= MaxSpan)) return;
    std::lock_guard lock(tag_mtx);
    // Masking gives ranges the same 24-bit form as the list window: 0x80100100 becomes 0x100100.
    // The last 0 is the age.
    pending.push_back({{frame.start & 0xFFFFFFu, cur & 0xFFFFFFu, frame.id, 0}, 0});
    tagged_ranges++;
}

void TagGlue::before_display_list(uint32_t address) {
    if (!env.tags) return;
    void* application = nullptr;
    {
        std::lock_guard lock(mtx);
        application = app;
    }
    const uint32_t start = address & 0xFFFFFFu;
    const uint32_t end = start + MaxSpan;
    std::vector<prismo_hifps_tag_range> outgoing;
    {
        std::lock_guard lock(tag_mtx);
        // Nothing was ever sent, so the renderer holds nothing to clear either.
        if (pending.empty() && sent_ranges == 0) return;
        std::vector<PendingRange> kept;
        for (PendingRange& p : pending) {
            // Only the start of a range must lie in the window. A range that misses is kept at
            // ages 1, 2 and 3 and dropped on the fourth miss.
            if (start <= p.range.start && p.range.start < end) {
                outgoing.push_back(p.range);
            } else if (++p.age <= MaxAge) {
                kept.push_back(p);
            }
        }
        pending.swap(kept);
        // Counts ranges matched to a list, also while no renderer is attached.
        sent_ranges += outgoing.size();
        send_count++;
        if (env.tags_log && send_count % 300 == 0) {
            platform::log::print(platform::log::Area::Untagged,
                                 "[hifps-tags] lists=%llu hooked calls=%llu ranges=%llu sent=%llu (this list %zu)",
                                 (unsigned long long)send_count, (unsigned long long)hooked_calls.load(),
                                 (unsigned long long)tagged_ranges, (unsigned long long)sent_ranges, outgoing.size());
        }
    }
    if (application != nullptr) {
        // Also called with no ranges, which clears the window in the renderer.
        prismo_hifps_set_tag_ranges(application, start, end, outgoing.data(), uint32_t(outgoing.size()));
    }
}

void TagGlue::push_locked() {
    // The caller holds mtx.
    if (app == nullptr) return;
    const ExtraGraphicsConfig config = get_extra_graphics_config();
    const bool on =
        interpolation_on(env.interp_override ? env.interp_override->c_str() : nullptr, config.frame_interpolation);
    prismo_hifps_set_interpolation(app, on ? 1 : 0);
    // With a fixed target rate above 60 the interpolated rate may exceed the display's.
    const bool above = config.framerate != FramerateMode::Fps60 && config.framerate != FramerateMode::VSync;
    prismo_hifps_set_allow_above_display(app, above ? 1 : 0);
}

void TagGlue::attach(void* application) {
    // Without support app stays null, so later pushes and sends do nothing.
    if (prismo_hifps_supported() == 0) return;
    std::lock_guard lock(mtx);
    app = application;
    push_locked();
}

void TagGlue::detach(void* application) {
    std::lock_guard lock(mtx);
    // A late detach of an old renderer must not drop a newer one.
    if (app == application) app = nullptr;
}

void TagGlue::refresh() {
    std::lock_guard lock(mtx);
    push_locked();
}

TagGlue::Counters TagGlue::counters() const {
    std::lock_guard lock(tag_mtx);
    return {hooked_calls.load(), tagged_ranges, sent_ranges, send_count};
}

size_t TagGlue::pending_count() const {
    std::lock_guard lock(tag_mtx);
    return pending.size();
}

TagGlue& glue() {
    // Built on first use, so the environment is read once for the program.
    static TagGlue instance(Environment::from_process());
    return instance;
}

void before_display_list(uint32_t address) { glue().before_display_list(address); }
void attach(void* application) { glue().attach(application); }
void detach(void* application) { glue().detach(application); }
void refresh() { glue().refresh(); }

}  // namespace qvc::hifps

extern "C" {

void qvc_hifps_fn_enter(uint8_t* rdram, uint32_t function, uint32_t second, uint32_t third) {
    qvc::hifps::glue().fn_enter(rdram, function, second, third);
}

void qvc_hifps_fn_exit(uint8_t* rdram, uint32_t function) { qvc::hifps::glue().fn_exit(rdram, function); }

}  // extern "C"
