// The mod list's arithmetic: where a dragged entry lands, the gap animation between entries, which controls the
// list's navigation points at, and which thumbnails are small enough to upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vanticui {

// The first entry whose vertical middle lies below the pointer; the entry count when none does.
uint32_t drop_slot(std::span<const float> middles, float pointer_y);
// The load-order index a drop at `slot` gives the dragged entry.
uint32_t dropped_index(uint32_t slot, uint32_t dragged);

// A gap's height moving toward its target at 1000 dp per second; times in nanoseconds since start.
struct SpacerAnimation {
    float height = 0;
    float target_height = 0;
    int64_t last_update_time = 0;

    // True when an update must follow (the gap is still moving).
    bool set_target_height(float target, bool animate, int64_t now);
    bool step(int64_t now);
};

struct ModNavigation {
    // Targets of the footer's refresh and folder buttons going up, and of the selected entry going right; empty
    // means "none".
    std::string footer_up;
    std::string entry_right;
};
inline constexpr const char* kToggleTarget = "toggle";
inline constexpr const char* kConfigureTarget = "configure";
ModNavigation mod_navigation(bool configure_enabled, bool toggle_enabled);

std::string generate_thumbnail_src_for_mod(const std::string& mod_id);

struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
// Width and height from a PNG or DDS header; nothing for other or truncated data.
std::optional<ImageSize> thumbnail_size(std::span<const uint8_t> bytes);
inline constexpr size_t kMaxThumbnailBytes = 4u << 20;
inline constexpr uint64_t kMaxThumbnailPixels = 1024u * 1024u;
// Thumbnails past either cap, or of no known format, are not queued for upload.
bool thumbnail_acceptable(std::span<const uint8_t> bytes);

}  // namespace vanticui
