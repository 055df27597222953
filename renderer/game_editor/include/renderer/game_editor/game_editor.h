#pragma once
// The developer's "Game editor" overlay window: live edits of the renderer's configurations, texture packs and
// dumps, the debugger's panel and the frame timings. Built once per frame on the gfx thread.
#include <functional>
#include <string_view>

// The texture cache's headers come before the state's: its draw-attribute enumerators hide the type names.
#include "renderer/display_lists/state.h"
#include "renderer/game_editor/game_editor_host.h"

namespace PRISMO {

class GameEditor {
public:
    explicit GameEditor(GameEditorHost& host) : host(host) {}
    // One frame of the window; returns at once while the overlay is closed.
    void inspect(State& state);
    // Installs the editor as the state's end-of-frame hook.
    void attach(State& state);

    // Called after every labelled control with its label, while the control is the last item; automation uses
    // it to find where a control was drawn.
    std::function<void(std::string_view label)> itemObserver;

private:
    struct Before {
        UserConfiguration user;
        EmulatorConfiguration emulator;
        EnhancementConfiguration enhancement;
    };
    void moveFreeCamera();
    bool pick(State& state);
    void drawWindow(State& state, bool selectDebugger);
    bool tab(const char* label, int flags = 0);
    void configurationTab();
    void userConfigurationGroup();
    void displayGroup(UserConfiguration& user);
    void emulatorAndEnhancementGroups();
    void texturesTab(State& state);
    void packButtons(State& state, const ReplacementPacksView& packs);
    void renderTab();
    void publishChanges(State& state, const Before& before);
    void noteItem(std::string_view label);
    friend struct EditorControls;

    GameEditorHost& host;
};

}  // namespace PRISMO
