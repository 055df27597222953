#pragma once
// The applications that are set up and not yet ended, by handle. Handles are numbers that are never reused, so a
// handle kept past `end` is refused instead of reaching freed memory or a newer object at the same address.
#include <cstdint>
#include <functional>

namespace PRISMO {

class PostProcessing;
class BorderCanvas;
class Interp2D;

struct LiveComponents {
    PostProcessing* postProcess = nullptr;
    BorderCanvas* borders = nullptr;
    // The render threads' shared 2D interpolation state, and the setter of their switch that lets interpolated
    // output run above the display's rate (it takes the lock of the shared configuration).
    Interp2D* interp2D = nullptr;
    std::function<void(bool)> setAllowAboveDisplay;
};

namespace LiveApplications {

void* add(const LiveComponents& components);
// Waits for calls running on the handle, then refuses it; the per-handle state of the entry points goes with it.
void remove(void* handle);
// Runs `body` with the live components while the handle cannot be removed; false for a null or stale handle.
bool with(void* handle, const std::function<void(const LiveComponents&)>& body);
// Called with the handle when it is removed (the entry points drop their per-handle state).
void setRemovalObserver(void (*observer)(void* handle));

}  // namespace LiveApplications
}  // namespace PRISMO
