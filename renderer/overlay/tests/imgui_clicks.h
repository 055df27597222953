#pragma once
// Driving an ImGui context without a window like a developer: a context of a given display size, and clicks on the
// items a test recorded by label during its frames.
#include <imgui.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace PRISMO::test {

using ItemRects = std::map<std::string, std::pair<ImVec2, ImVec2>>;

// A context with its font atlas built and no layout file.
inline void createTestContext(ImVec2 displaySize) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = displaySize;
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

// Settles, moves onto the item, presses and releases over it, and lets the result show; false when the item was not
// drawn. `frame` runs one whole frame and refills `rects`.
inline bool clickItem(ItemRects& rects, const std::function<void()>& frame, const std::string& label) {
    ImGuiIO& io = ImGui::GetIO();
    frame();
    if (rects.count(label) == 0) return false;
    const ImVec2 centre((rects[label].first.x + rects[label].second.x) / 2.0f,
                        (rects[label].first.y + rects[label].second.y) / 2.0f);
    for (const bool down : {false, true, false}) {
        io.MousePos = centre;
        io.MouseDown[0] = down;
        frame();
    }
    io.MousePos = ImVec2(-100.0f, -100.0f);
    frame();
    return true;
}

}  // namespace PRISMO::test
