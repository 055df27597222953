#include "renderer/display_lists/render_hooks.h"

#include <atomic>

namespace PRISMO {
namespace {

// Atomic so a present thread reading the draw hook never races a late registration.
std::atomic<RenderHookInit> initHook{nullptr};
std::atomic<RenderHookDraw> drawHook{nullptr};
std::atomic<RenderHookDeinit> deinitHook{nullptr};

}  // namespace

void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    initHook.store(init);
    drawHook.store(draw);
    deinitHook.store(deinit);
}

RenderHookInit GetRenderHookInit() { return initHook.load(); }
RenderHookDraw GetRenderHookDraw() { return drawHook.load(); }
RenderHookDeinit GetRenderHookDeinit() { return deinitHook.load(); }

}  // namespace PRISMO
