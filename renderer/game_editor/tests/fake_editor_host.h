/*
 * Stands in for the window, the host and the player so the editor can run whole frames in a plain
 * process. FakeHost hands the editor references to its own members and logs publishes and
 * rebuilds; the overlay logs its frame borders into the same list as the rebuilds, so their order
 * can be checked. EditorHarness owns everything, runs inspect once per frame and keeps the
 * rectangle of each reported label, which click aims at. Input written to ImGuiIO counts from the
 * next frame, and rects describes only the last one.
 */
#pragma once
// A recording host for the game editor and an ImGui context without a window that drives the editor through
// ImGuiIO like a player would; shared by the editor's tests and its benchmark.
#include <imgui.h>

#include <deque>
#include <map>
#include <string>

#include "base/platform/dialogs.h"
#include "renderer/game_editor/game_editor.h"

namespace PRISMO::test {

// events must be set before the first newFrame; FakeHost's constructor sees to it. The window size
// set after NewFrame applies to the next window begun, which is the editor's own.
struct FakeOverlay : OverlayFrame {
    std::vector<std::string>* events = nullptr;
    void newFrame() override {
        ImGui::NewFrame();
        // Tall enough that every control of a tab is on screen.
        ImGui::SetNextWindowSize(ImVec2(900.0f, 1900.0f));
        events->push_back("newFrame");
    }
    void endFrame() override {
        ImGui::Render();
        events->push_back("endFrame");
    }
};

// Starts with the camera on, so a test can see the editor turn it off.
struct FakeDebugger : DebuggerPanel {
    std::vector<std::pair<float, float>> clicks;
    std::vector<bool> cameraSets;
    bool camera = true;
    int moves = 0;
    void setFreeCamera(bool on) override {
        cameraSets.push_back(on);
        camera = on;
    }
    bool freeCamera() const override { return camera; }
    void moveFreeCamera(float, float, float, float) override { moves++; }
    void rightClick(uint32_t, float x, float y) override { clicks.push_back({x, y}); }
};

// Tests write view to decide what the Textures tab shows. The setters do nothing, so a default
// picked in the tab does not come back through packs().
struct FakePacks : TexturePackControls {
    ReplacementPacksView view;
    std::vector<std::vector<ReplacementDirectory>> loads;
    ReplacementPacksView packs() override { return view; }
    void setDefaultShift(ReplacementShift) override {}
    void setDefaultOperation(ReplacementOperation) override {}
    bool saveDatabase() override { return true; }
    void removeUnusedEntries() override {}
    void clearDirectories() override {}
    bool loadDirectories(const std::vector<ReplacementDirectory>& directories) override {
        loads.push_back(directories);
        return true;
    }
    uint64_t averageStreamLoadMicroseconds() override { return 2500; }
    void poolStats(uint64_t& used, uint64_t& cached, uint64_t& limit) override {
        // Whole multiples of 1 << 20 bytes, so the Render tab prints them as 3.0, 5.0 and 512 MB.
        used = 3 << 20;
        cached = 5 << 20;
        limit = 512ull << 20;
    }
};

struct FakeHost : GameEditorHost {
    std::recursive_mutex lock;
    FakeOverlay frame;
    bool open = true;
    bool opened = false;
    FakeDebugger panel;
    FakePacks packList;
    UserConfiguration user;
    EmulatorConfiguration emulator;
    EnhancementConfiguration enhancement;
    DeviceFacts facts;
    FrameTimer timers[size_t(EditorTimer::Count)];
    std::atomic<bool> only{false}, visible{false};
    std::vector<std::string> events;
    // Counts reads of all three configurations; zero proves that inspect stopped before its
    // snapshot.
    int configurationReads = 0;
    // Grows in step with resolutionChanges: the same index in both belongs to one publish.
    std::vector<UserConfiguration> publishedUsers;
    std::vector<bool> resolutionChanges;
    std::vector<EmulatorConfiguration> publishedEmulators;
    int publishedEnhancements = 0;

    // The pointer stays good because the mutex and the atomics make a FakeHost impossible to copy
    // or move.
    FakeHost() { frame.events = &events; }
    std::recursive_mutex& presentLock() override { return lock; }
    OverlayFrame* overlay() override { return open ? &frame : nullptr; }
    bool& overlayOpened() override { return opened; }
    DebuggerPanel& debugger() override { return panel; }
    TexturePackControls& texturePacks() override { return packList; }
    UserConfiguration& userConfiguration() override {
        configurationReads++;
        return user;
    }
    EmulatorConfiguration& emulatorConfiguration() override {
        configurationReads++;
        return emulator;
    }
    EnhancementConfiguration& enhancementConfiguration() override {
        configurationReads++;
        return enhancement;
    }
    UserConfiguration::InternalColorFormat startColorFormat() const override {
        return UserConfiguration::InternalColorFormat::Automatic;
    }
    void setHardwareResolve(bool) override {}
    void publishUserConfiguration(const UserConfiguration& config, bool resolutionChanged) override {
        publishedUsers.push_back(config);
        resolutionChanges.push_back(resolutionChanged);
    }
    void publishEmulatorConfiguration(const EmulatorConfiguration& config) override {
        publishedEmulators.push_back(config);
    }
    void publishEnhancementConfiguration(const EnhancementConfiguration&) override { publishedEnhancements++; }
    void updateMultisampling() override { events.push_back("updateMultisampling"); }
    const DeviceFacts& deviceFacts() override { return facts; }
    const FrameTimer& timer(EditorTimer which) override { return timers[size_t(which)]; }
    uint32_t shaderCount() override { return 17; }
    std::atomic<bool>& ubershadersOnly() override { return only; }
    std::atomic<bool>& ubershadersVisible() override { return visible; }
    // Placed at x 1000, clear of the 900 wide window at ImGui's default position, so a right click
    // in it is not captured.
    ShownViewport shownViewport(const VI&) override { return {1000.0f, 1000.0f, 640.0f, 480.0f}; }
    uint32_t outputWidth() override { return 640; }
    uint32_t outputHeight() override { return 480; }
};

// Answers file dialogs from a script; an empty script cancels.
struct ScriptedDialogs : platform::FileDialogBackend {
    std::deque<std::filesystem::path> answers;
    std::vector<platform::FileFilter> lastFilters;
    int asked = 0;
    // The cancelled request counts too: two answers fed to a loop that asks until cancelled raise
    // asked by 3.
    platform::DialogResult answer(std::filesystem::path& out) {
        asked++;
        if (answers.empty()) return platform::DialogResult::Cancelled;
        out = answers.front();
        answers.pop_front();
        return platform::DialogResult::Okay;
    }
    platform::DialogResult open_file(const std::vector<platform::FileFilter>& filters,
                                     std::filesystem::path& out) override {
        lastFilters = filters;
        return answer(out);
    }
    platform::DialogResult open_files(const std::vector<platform::FileFilter>&,
                                      std::vector<std::filesystem::path>&) override {
        return platform::DialogResult::Cancelled;
    }
    platform::DialogResult pick_folder(std::filesystem::path& out) override { return answer(out); }
};

// An ImGui context without a window around one editor, driven through ImGuiIO.
class EditorHarness {
public:
    EditorHarness() : state(RdramView(rdram.data(), rdram.size()), &mi, [] {}), editor(host) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(2000.0f, 2000.0f);
        io.DeltaTime = 1.0f / 60.0f;
        // Keeps ImGui from reading or writing a settings file, which would carry window layout
        // from one run to the next.
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // NewFrame needs a built font atlas; with no rendering backend to ask for it, this call
        // builds it and the pixels are ignored.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        // The rectangle is that of the last item submitted, which works because the controls
        // report right after drawing. A label used twice keeps the later rectangle.
        editor.itemObserver = [this](std::string_view label) {
            rects[std::string(label)] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        };
        platform::set_file_dialogs(&dialogs);
    }
    ~EditorHarness() {
        // The backend was registered by address, so it is withdrawn before dialogs is destroyed.
        platform::set_file_dialogs(nullptr);
        ImGui::DestroyContext();
    }

    void frame() {
        rects.clear();
        editor.inspect(state);
    }
    void setMouse(ImVec2 at, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = down;
    }
    // Draws a settled frame, moves onto the control and presses and releases the left button over it, then lets
    // the result show. False when the control was not drawn.
    bool click(const std::string& label) {
        frame();
        if (!rects.count(label)) return false;
        const ImVec2 centre((rects[label].first.x + rects[label].second.x) / 2.0f,
                            (rects[label].first.y + rects[label].second.y) / 2.0f);
        setMouse(centre, false);
        // ImGui needs a frame with the mouse already over the control before the press; buttons
        // and combo entries then answer on the release.
        frame();
        setMouse(centre, true);
        frame();
        setMouse(centre, false);
        frame();
        frame();
        return true;
    }
    bool openTab(const std::string& label) {
        frame();
        const bool clicked = click(label);
        frame();
        return clicked;
    }
    // Declaration order matters: state takes rdram and mi in its constructor and editor takes
    // host, so each must come after what it uses.
    std::array<uint8_t, 0x1000> rdram{};
    uint32_t mi = 0;
    State state;
    FakeHost host;
    GameEditor editor;
    ScriptedDialogs dialogs;
    std::map<std::string, std::pair<ImVec2, ImVec2>> rects;
};

}  // namespace PRISMO::test
