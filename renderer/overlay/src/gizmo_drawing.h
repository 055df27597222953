#pragma once
// Draws the 3D guides of a frame into an ImGui draw list, projected with the frame's camera and clipped to its picture:
// depth-sorted shapes back to front first, then the others in the order drawn, then the handles.
#include <imgui.h>

#include "renderer/overlay/gizmos.h"

namespace PRISMO::gizmos {

void drawShapes(const Context& context, ImDrawList& list);

}  // namespace PRISMO::gizmos
