/*
 * Exposes the 2D frame interpolation of a live application as plain C functions. Each call that
 * takes a handle looks it up among the live applications and acts while that lookup holds the
 * registry lock. With an unknown handle or no interpolation state, setters do nothing and getters
 * report zero. Settings are changed by reading the whole set, altering one field and writing it
 * back, while tags go straight to the interpolation state with their addresses reduced to 24 bits.
 */
#include <cstring>
#include <vector>

#include "renderer/frame_interp/interp_2d.h"
#include "renderer/host/live_applications.h"
#include "renderer/host/prismo_flat.h"

// These sizes are part of the C interface. Changing a field on one side only, in a way that alters
// the size, stops the build here.
static_assert(sizeof(prismo_hifps_tag_range) == 16);
static_assert(sizeof(prismo_hifps_stats) == 64 && sizeof(prismo_hifps_stats) == sizeof(PRISMO::Interp2D::Stats));

namespace {

// Runs `body` on the handle's 2D interpolation state; does nothing without one.
template <typename F>
void withInterp(void* handle, F&& body) {
    PRISMO::LiveApplications::with(handle, [&](const PRISMO::LiveComponents& components) {
        if (components.interp2D != nullptr) {
            body(*components.interp2D);
        }
    });
}

// Reads the settings, changes one field and writes them back (two separate locked steps).
template <typename F>
void changeSettings(void* handle, F&& change) {
    withInterp(handle, [&](PRISMO::Interp2D& interp) {
        PRISMO::Interp2D::Settings settings = interp.getSettings();
        change(settings);
        interp.setSettings(settings);
    });
}

PRISMO::Interp2D::Mode tagMode(int32_t kind) {
    switch (kind) {
        case 1:
            return PRISMO::Interp2D::Mode::Smooth;
        case 2:
            return PRISMO::Interp2D::Mode::Snap;
        // Unknown kinds, including 0 and negative numbers, fall back to Auto.
        default:
            return PRISMO::Interp2D::Mode::Auto;
    }
}

// Drops the segment byte of a console address; the end moves with the start so the length stays.
uint32_t maskedStart(uint32_t start) { return start & 0xFFFFFFu; }
// Masking the end by itself would break a range that crosses a 16 MB boundary. For start
// 0x80FFFFF0 and end 0x81000010 the result is 0xFFFFF0 to 0x1000010, still 0x20 bytes long,
// whereas a masked end would be 0x10 and lie before the start.
uint32_t shiftedEnd(uint32_t start, uint32_t end) { return end - start + maskedStart(start); }

}  // namespace

extern "C" {

int prismo_hifps_supported(void) { return 1; }

void prismo_hifps_set_interpolation(void* handle, int enabled) {
    changeSettings(handle, [&](PRISMO::Interp2D::Settings& s) { s.enabled = enabled != 0; });
}

int prismo_hifps_get_interpolation(void* handle) {
    // This value stands when the lookup finds nothing, so 0 means either disabled or unavailable.
    int result = 0;
    withInterp(handle, [&](PRISMO::Interp2D& interp) { result = interp.getSettings().enabled ? 1 : 0; });
    return result;
}

void prismo_hifps_set_teleport_distance(void* handle, float distance) {
    // NaN fails the comparison and is stored as 0 too.
    changeSettings(handle,
                   [&](PRISMO::Interp2D::Settings& s) { s.teleportDistance = distance > 0.0f ? distance : 0.0f; });
}

void prismo_hifps_set_grid_snap(void* handle, int enabled) {
    changeSettings(handle, [&](PRISMO::Interp2D::Settings& s) { s.gridSnap = enabled != 0; });
}

void prismo_hifps_set_allow_above_display(void* handle, int allow) {
    PRISMO::LiveApplications::with(handle, [&](const PRISMO::LiveComponents& components) {
        // The setter is an optional callback among the components, separate from the interpolation
        // state, so it works even when that state is absent.
        if (components.setAllowAboveDisplay) {
            components.setAllowAboveDisplay(allow != 0);
        }
    });
}

void prismo_hifps_tag(void* handle, uint32_t address, uint32_t value, int32_t kind) {
    // The mask drops the top byte and rounds down to a multiple of 8, so 0x80123457 is tagged as
    // 0x123450. Addresses within the same 8 bytes therefore share a tag.
    withInterp(handle, [&](PRISMO::Interp2D& interp) { interp.setTag(address & 0xFFFFF8u, value, tagMode(kind)); });
}

void prismo_hifps_clear_tags(void* handle) {
    withInterp(handle, [](PRISMO::Interp2D& interp) { interp.clearTags(); });
}

void prismo_hifps_set_tag_ranges(void* handle, uint32_t listStart, uint32_t listEnd,
                                 const prismo_hifps_tag_range* ranges, uint32_t count) {
    withInterp(handle, [&](PRISMO::Interp2D& interp) {
        std::vector<PRISMO::Interp2D::TagRange> list;
        // A null pointer is treated as an empty list whatever the count says, and the call below
        // is still made with no ranges.
        if (ranges != nullptr) {
            list.reserve(count);
            for (uint32_t i = 0; i < count; i++) {
                const prismo_hifps_tag_range& r = ranges[i];
                list.push_back({maskedStart(r.start), shiftedEnd(r.start, r.end), r.value, tagMode(r.kind)});
            }
        }
        interp.setTagRanges(maskedStart(listStart), shiftedEnd(listStart, listEnd), list.data(), list.size());
    });
}

void prismo_hifps_clear_tag_ranges(void* handle) {
    withInterp(handle, [](PRISMO::Interp2D& interp) { interp.clearTagRanges(); });
}

void prismo_hifps_get_stats(void* handle, prismo_hifps_stats* out) {
    if (out == nullptr) {
        return;
    }
    // Cleared before the lookup so that the caller reads zeros, not leftover memory, when the
    // handle is not live.
    std::memset(out, 0, sizeof(*out));
    withInterp(handle, [&](PRISMO::Interp2D& interp) {
        const PRISMO::Interp2D::Stats s = interp.getStats();
        *out = {s.frames, s.calls, s.matched, s.moving, s.grid, s.teleport, s.tag, s.tagged};
    });
}

}  // extern "C"
