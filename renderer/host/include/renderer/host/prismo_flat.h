#pragma once
// Plain functions over a running renderer, for glue that does not see the renderer's classes. The handle is the
// one the application hands out; a null, ended or unknown handle, or a missing component, gives neutral results.
#include <cstddef>
#include <cstdint>

extern "C" {

struct prismo_hifps_tag_range {
    uint32_t start;
    uint32_t end;
    uint32_t value;
    int32_t kind;
};

// The 2D matching counters, in the order the matcher keeps them.
struct prismo_hifps_stats {
    uint64_t frames;
    uint64_t calls;
    uint64_t matched;
    uint64_t moving;
    uint64_t grid;
    uint64_t teleport;
    uint64_t tag;
    uint64_t tagged;
};

struct prismo_postprocess_parameter {
    const char* name;
    const char* description;
    float value;
    float defaultValue;
    float minimum;
    float maximum;
    float step;
};

int prismo_hifps_supported(void);
void prismo_hifps_set_interpolation(void* handle, int enabled);
int prismo_hifps_get_interpolation(void* handle);
void prismo_hifps_set_teleport_distance(void* handle, float distance);
void prismo_hifps_set_grid_snap(void* handle, int enabled);
void prismo_hifps_set_allow_above_display(void* handle, int allow);
// Kind 1 blends the tagged draws smoothly, 2 snaps them, anything else lets matching decide; value 0 removes.
void prismo_hifps_tag(void* handle, uint32_t address, uint32_t value, int32_t kind);
void prismo_hifps_clear_tags(void* handle);
// Replaces the ranges stored inside [listStart, listEnd) with the given ones (none clears that window).
void prismo_hifps_set_tag_ranges(void* handle, uint32_t listStart, uint32_t listEnd,
                                 const prismo_hifps_tag_range* ranges, uint32_t count);
void prismo_hifps_clear_tag_ranges(void* handle);
// Zeroes the record, then fills it when the handle is live.
void prismo_hifps_get_stats(void* handle, prismo_hifps_stats* out);

int prismo_postprocess_supported(void);
void prismo_postprocess_set_search_directory(void* handle, const char* path);
const char* prismo_postprocess_get_search_directory(void* handle);
int prismo_postprocess_refresh_presets(void* handle);
const char* prismo_postprocess_preset_id(void* handle, int index);
const char* prismo_postprocess_preset_name(void* handle, int index);
const char* prismo_postprocess_preset_license(void* handle, int index);
int prismo_postprocess_preset_is_builtin(void* handle, int index);
int prismo_postprocess_set_preset(void* handle, const char* name);
const char* prismo_postprocess_active_preset(void* handle);
const char* prismo_postprocess_last_error(void* handle);
int prismo_postprocess_parameter_count(void* handle);
int prismo_postprocess_get_parameter(void* handle, int index, prismo_postprocess_parameter* out);
int prismo_postprocess_set_parameter(void* handle, const char* name, float value);
void prismo_postprocess_reset_parameters(void* handle);
const char* prismo_postprocess_builtin_notices(void);

int prismo_widescreen_supported(void);
void prismo_widescreen_set_enabled(void* handle, int enabled);
int prismo_widescreen_is_enabled(void* handle);
// `byteCount` is the length of the buffer at `rgba`; negative sizes and a canvas larger than the buffer are refused.
int prismo_widescreen_set_canvas(void* handle, const uint8_t* rgba, size_t byteCount, int width, int height,
                                 int innerWidth);
void prismo_widescreen_set_shader_scope(void* handle, int scope);
int prismo_widescreen_get_shader_scope(void* handle);
void prismo_widescreen_set_filter(void* handle, int linear);
}
