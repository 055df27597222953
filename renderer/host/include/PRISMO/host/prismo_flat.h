#pragma once
// Plain functions over a running renderer, for glue that does not see the renderer's classes. The handle is the
// one the application hands out; a null, ended or unknown handle, or a missing component, gives neutral results.
#include <cstdint>

extern "C" {

struct prismo_postprocess_parameter {
    const char* name;
    const char* description;
    float value;
    float defaultValue;
    float minimum;
    float maximum;
    float step;
};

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
int prismo_widescreen_set_canvas(void* handle, const uint8_t* rgba, int width, int height, int innerWidth);
void prismo_widescreen_set_shader_scope(void* handle, int scope);
int prismo_widescreen_get_shader_scope(void* handle);
void prismo_widescreen_set_filter(void* handle, int linear);
}
