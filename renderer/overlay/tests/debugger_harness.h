#pragma once
// The debugger panel in an ImGui context without a window, driven through ImGuiIO like a developer would, with
// scripted services standing for the texture cache, tile copies, shader text and file dialogs.
#include <imgui.h>

#include <deque>
#include <map>
#include <string>
#include <utility>

#include "imgui_clicks.h"
#include "renderer/overlay/debugger_inspector.h"
#include "workload_builder.h"

namespace PRISMO::test {

struct ScriptedServices : DebuggerServices {
    std::map<uint64_t, std::vector<uint8_t>> tmem;
    ShownPacks shownPacks;
    std::map<uint64_t, ShownReplacement> replacements;
    std::map<uint64_t, ShownTileCopy> tileCopies;
    ShaderTexts texts{"vertex text\n", "pixel text\n"};
    std::deque<std::filesystem::path> answers;
    std::vector<std::vector<platform::FileFilter>> dialogs;
    std::vector<std::string> calls;

    std::vector<uint8_t> tmemBytes(uint64_t hash, uint64_t) override {
        const auto found = tmem.find(hash);
        return found != tmem.end() ? found->second : std::vector<uint8_t>{};
    }
    ShownPacks packs() override { return shownPacks; }
    std::optional<ShownReplacement> replacement(uint64_t hash) override {
        const auto found = replacements.find(hash);
        if (found == replacements.end()) return std::nullopt;
        return found->second;
    }
    void addReplacement(uint64_t hash, const std::string& path, ReplacementShift shift) override {
        calls.push_back("add " + std::to_string(hash) + " " + path + " " + std::to_string(int(shift)));
    }
    void setReplacementShift(uint64_t hash, ReplacementShift shift) override {
        calls.push_back("shift " + std::to_string(hash) + " " + std::to_string(int(shift)));
    }
    void setReplacementOperation(uint64_t hash, ReplacementOperation operation) override {
        calls.push_back("operation " + std::to_string(hash) + " " + std::to_string(int(operation)));
    }
    std::optional<ShownTileCopy> tileCopy(uint64_t id) override {
        const auto found = tileCopies.find(id);
        if (found == tileCopies.end()) return std::nullopt;
        return found->second;
    }
    ShaderTexts shaderText(uint32_t ccL, uint32_t ccH, uint32_t omL, uint32_t omH, uint32_t flags) override {
        calls.push_back("shader " + std::to_string(ccL) + " " + std::to_string(ccH) + " " + std::to_string(omL) + " " +
                        std::to_string(omH) + " " + std::to_string(flags));
        return texts;
    }
    std::filesystem::path answer(const std::vector<platform::FileFilter>& filters) {
        dialogs.push_back(filters);
        if (answers.empty()) return {};
        std::filesystem::path path = answers.front();
        answers.pop_front();
        return path;
    }
    std::filesystem::path openFile(const std::vector<platform::FileFilter>& filters) override {
        return answer(filters);
    }
    std::filesystem::path saveFile(const std::vector<platform::FileFilter>& filters) override {
        return answer(filters);
    }
};

class DebuggerHarness {
public:
    DebuggerHarness() {
        createTestContext(ImVec2(1600.0f, 20000.0f));
        debugger.itemObserver = [this](std::string_view label) {
            rects[std::string(label)] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        };
    }
    ~DebuggerHarness() { ImGui::DestroyContext(); }
    DebuggerHarness(const DebuggerHarness&) = delete;
    DebuggerHarness& operator=(const DebuggerHarness&) = delete;

    // One overlay frame as the state hub builds it: the popup first, then the panel in a window over the screen.
    // `before` runs inside the frame, before the popup (where the hub handles a right click).
    void frame(const std::function<void()>& before = {}) {
        rects.clear();
        ImGui::NewFrame();
        if (before) before();
        popupChoice = debugger.checkPopup(builder.workload);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Debugger", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
        debugger.inspect(vi, builder.workload, servicesInUse != nullptr ? *servicesInUse : services, presetKey,
                         presetRequested);
        ImGui::End();
        ImGui::Render();
    }
    void setMouse(ImVec2 at, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = down;
    }
    bool shown(const std::string& label) const { return rects.count(label) != 0; }
    // Clicks a control drawn in the panel; false when it was not drawn.
    bool click(const std::string& label) {
        return clickItem(
            rects, [this] { frame(); }, label);
    }
    // Opens the tree down to a call and the given tile or load, as a focused selection does.
    void focus(CallIndices call, int32_t tile = -1, int32_t load = -1) {
        debugger.selectedCall = call;
        debugger.selectedTileIndex = tile;
        debugger.selectedLoadIndex = load;
        debugger.focusRequested = true;
        frame();
        frame();
    }

    WorkloadBuilder builder;
    VIRecord vi;
    ScriptedServices services;
    // Services of the renderer's own to use instead of the scripted ones.
    DebuggerServices* servicesInUse = nullptr;
    DebuggerInspector debugger;
    DrawCallKey presetKey;
    bool presetRequested = false;
    bool popupChoice = false;
    ItemRects rects;
};

}  // namespace PRISMO::test
