/*
 * Holds the calculations behind the mod list, apart from the interface elements: where a dragged
 * entry lands, how a gap grows, where navigation leads and whether a thumbnail is accepted. A drop
 * takes two steps, drop_slot for the gap and dropped_index for the final position. The animation
 * gets the time as an argument and keeps its state in its own object.
 */
#include "ui/menus/mod_list_logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vanticui {
namespace {

constexpr float kSnapDistance = 0.01f;
constexpr float kDpPerSecond = 1000.0f;

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t read_le32(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

// The middles must ascend, as the search is binary. Slots run from 0 to the number of entries:
// with middles 60, 190 and 320, a pointer at 200 gives slot 2.
uint32_t drop_slot(std::span<const float> middles, float pointer_y) {
    auto it = std::upper_bound(middles.begin(), middles.end(), pointer_y);
    return static_cast<uint32_t>(it - middles.begin());
}

// Taking the entry out moves the slots behind it up by one: entry 0 dropped in slot 2 ends at
// index 1.
uint32_t dropped_index(uint32_t slot, uint32_t dragged) { return slot > dragged ? slot - 1 : slot; }

// Returns true when step has to be called to finish the movement. The time is noted here so that
// the first step does not count the idle time before it.
bool SpacerAnimation::set_target_height(float target, bool animate, int64_t now) {
    target_height = target;
    if (animate) {
        last_update_time = now;
        if (std::fabs(target - height) >= kSnapDistance) {
            return true;
        }
    }
    height = target;
    return false;
}

bool SpacerAnimation::step(int64_t now) {
    // A time earlier than the last one counts as no time passed, so the height cannot run away
    // from its target.
    double dt = std::max<double>(0.0, static_cast<double>(now - last_update_time) / 1e9);
    last_update_time = now;
    float reach = static_cast<float>(kDpPerSecond * dt);
    float distance = target_height - height;
    // In 16 ms the reach is 16, so a height of 0 on its way to 128 becomes 16. A remainder within
    // the reach goes straight to the target, which prevents overshooting.
    height = std::fabs(distance) <= reach ? target_height : height + std::copysign(reach, distance);
    if (std::fabs(target_height - height) < kSnapDistance) {
        height = target_height;
        return false;
    }
    return true;
}

ModNavigation mod_navigation(bool configure_enabled, bool toggle_enabled) {
    if (configure_enabled) {
        return {kConfigureTarget, toggle_enabled ? kToggleTarget : kConfigureTarget};
    }
    if (toggle_enabled) {
        return {kToggleTarget, kToggleTarget};
    }
    return {"#tab_mods", ""};
}

std::string generate_thumbnail_src_for_mod(const std::string& mod_id) { return "?/mods/" + mod_id + "/thumb"; }

std::optional<ImageSize> thumbnail_size(std::span<const uint8_t> bytes) {
    static constexpr uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size check comes first, since the width and height at offsets 16 and 20 need 24 bytes to
    // be there.
    if (bytes.size() >= 24 && std::memcmp(bytes.data(), png, 8) == 0 &&
        std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        return ImageSize{read_be32(bytes.data() + 16), read_be32(bytes.data() + 20)};
    }
    if (bytes.size() >= 20 && std::memcmp(bytes.data(), "DDS ", 4) == 0) {
        return ImageSize{read_le32(bytes.data() + 16), read_le32(bytes.data() + 12)};
    }
    return std::nullopt;
}

bool thumbnail_acceptable(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxThumbnailBytes) {
        return false;
    }
    std::optional<ImageSize> size = thumbnail_size(bytes);
    // Multiplied in 64 bits, because 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
    return size && size->width > 0 && size->height > 0 && uint64_t{size->width} * size->height <= kMaxThumbnailPixels;
}

}  // namespace vanticui
