#pragma once
// The preset library editors of the developer overlay: one "Presets" window with a tab per library of the state
// hub (draw calls, materials, lights, scenes), each listing its presets with rename and delete, the "New preset",
// "Load library" and "Save library" row, and the selected preset's values. Runs inside an overlay frame on the
// display-list thread; the light tab also draws into the frame's 3D guides: a sphere per light of the selected
// preset (clicked to select it), and the selected light's translation handles, ranges and spot cones.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "renderer/display_lists/call_presets.h"
#include "renderer/overlay/debugger_inspector.h"
#include "renderer/overlay/gizmos.h"
#include "renderer/presets/preset_editing.h"

namespace PRISMO {

class PresetEditors {
public:
    struct LibraryEditor {
        PresetEditState state;
        std::array<char, 256> nameBuffer{};
    };

    void draw(PresetLibraries& libraries, DebuggerServices& services, gizmos::Context& view);
    // "Create draw call mod": the draw-call tab comes forward with the name popup of a preset for this key, every
    // mask bit set.
    void promptForNew(const DrawCallKey& key);

    LibraryEditor drawCalls, materials, lights, scenes;
    // What "New preset" copies in the draw-call tab.
    PresetDrawCall newDrawCall;
    std::string selectedLightName;
    // Set by clicking a light's sphere; the next selection pass leaves the handles out once, so the click that
    // picked the light does not also grab them.
    bool lightPickedThisFrame = false;
    // Called after each control the tests click, with its label.
    std::function<void(std::string_view)> itemObserver;

private:
    template <typename Library, typename Preset>
    bool libraryList(const char* childId, Library& library, LibraryEditor& editor, const Preset& templ,
                     DebuggerServices& services);
    template <typename Library, typename Preset>
    bool libraryBottom(Library& library, LibraryEditor& editor, const Preset& templ, DebuggerServices& services);
    void drawCallSelection(PresetLibraries& libraries);
    void materialSelection(PresetLibraries& libraries);
    void lightList(PresetLightsLibrary& library, gizmos::Context& view);
    void lightSpheres(PresetLights& preset, gizmos::Context& view);
    void lightSelection(PresetLightsLibrary& library, gizmos::Context& view);
    static void lightGuides(interop::PointLight& light, const std::string& id, bool handles, gizmos::Context& view);
    void sceneSelection(PresetSceneLibrary& library);
    void observe(std::string_view label) const {
        if (itemObserver) itemObserver(label);
    }

    bool promptNew = false;
    bool selectDrawCallTab = false;
};

}  // namespace PRISMO
