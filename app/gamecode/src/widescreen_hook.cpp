// The screen-border hook of the host-function table. Borders are not composed yet, so a background load
// changes nothing.
#include <cstdint>

extern "C" void qvc_ws_on_bg_load(const void*, std::uint32_t) {}
