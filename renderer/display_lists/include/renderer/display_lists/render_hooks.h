#pragma once
// Process-wide hooks through which the host draws its interface with the renderer's device: one when the device
// exists, one per present, one when the renderer ends. Registered once before the renderer starts.
namespace PRISMO {

class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;

using RenderHookInit = void (*)(RenderInterface* renderInterface, RenderDevice* device);
using RenderHookDraw = void (*)(RenderCommandList* commandList, RenderFramebuffer* framebuffer);
using RenderHookDeinit = void (*)();

// Any may be null; a later call replaces all three.
void SetRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);
RenderHookInit GetRenderHookInit();
RenderHookDraw GetRenderHookDraw();
RenderHookDeinit GetRenderHookDeinit();

}  // namespace PRISMO
