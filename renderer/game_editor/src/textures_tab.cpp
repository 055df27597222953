// The "Textures" tab: the loaded packs, their defaults, loading and saving packs, and texture dumping.
#include <imgui.h>

#include "editor_controls.h"
#include "renderer/game_editor/game_editor.h"
#include "renderer/host/file_dialog.h"

namespace PRISMO {
namespace {

const std::vector<platform::FileFilter> kPackFilter = {{"PMZ Files", "pmz"}};

// An empty path stands for a cancelled dialog; path is overwritten in either case, so an earlier
// value is lost even on false.
bool choosePack(std::filesystem::path& path) {
    path = FileDialog::getOpenFilename(kPackFilter);
    return !path.empty();
}

bool chooseFolder(std::filesystem::path& path) {
    path = FileDialog::getDirectoryPath();
    return !path.empty();
}

// Asks again until the player cancels, one pack per answer.
std::vector<ReplacementDirectory> chooseMany(bool (*choose)(std::filesystem::path&)) {
    // A plain function pointer lets choosePack and chooseFolder share the loop. Two answers and
    // then a cancel give two entries; a cancel at once gives an empty list.
    std::vector<ReplacementDirectory> chosen;
    std::filesystem::path path;
    while (choose(path)) chosen.push_back({path, std::string()});
    return chosen;
}

void packDefaults(EditorControls& controls, TexturePackControls& packs, const ReplacementPacksView& view) {
    // BeginDisabled and EndDisabled must pair up whatever the flag says, so neither may be made
    // conditional.
    ImGui::BeginDisabled(!view.editable);
    // Edits go to a local copy, and the setter runs only when the combo reports a change. The name
    // lists must follow the enumeration's values from 0, since the combo casts the index back.
    ReplacementShift shift = view.configuration.defaultShift;
    if (controls.combo("Default Shift", shift, {"None", "Half"})) packs.setDefaultShift(shift);
    ReplacementOperation operation = view.configuration.defaultOperation;
    if (controls.combo("Default Operation", operation, {"Preload", "Stream", "Stall"})) {
        packs.setDefaultOperation(operation);
    }
    ImGui::EndDisabled();
    if (!view.editable) {
        controls.text("Properties can only be edited when loading a texture pack as a single directory.");
    }
    // Tests the local copy, so a mode just picked brings up or removes the warning in the same
    // frame.
    if (operation != ReplacementOperation::Stream) {
        controls.text("Operation modes other than 'Stream' are not good for performance.");
        controls.text("Only set this if you know what you're doing!");
    }
}

}  // namespace

void GameEditor::texturesTab(State& state) {
    EditorControls controls{*this};
    TexturePackControls& packs = host.texturePacks();
    // One snapshot serves the whole frame: a pack loaded by a button below can appear in the list
    // only on the next one.
    const ReplacementPacksView view = packs.packs();
    for (const ReplacementDirectory& directory : view.directories) {
        controls.text("Texture replacement path: %s", directory.dirOrZipPath.string().c_str());
    }
    if (!view.directories.empty()) packDefaults(controls, packs, view);
    packButtons(state, view);
}

void GameEditor::packButtons(State& state, const ReplacementPacksView& view) {
    EditorControls controls{*this};
    TexturePackControls& packs = host.texturePacks();
    std::filesystem::path path;
    if (controls.button("Load pack") && choosePack(path)) packs.loadDirectories({{path, std::string()}});
    if (controls.button("Load directory") && chooseFolder(path)) packs.loadDirectories({{path, std::string()}});
    if (controls.button("Save directory")) packs.saveDatabase();
    // A non-empty dump path is what marks dumping as on, so just one of the two buttons is drawn.
    if (state.textureDumpPath.empty()) {
        if (controls.button("Start dumping textures") && chooseFolder(path)) {
            state.textureDumpPath = path;
            state.textureManager.forgetDumpedHashes();
        }
    } else if (controls.button("Stop dumping textures")) {
        state.textureDumpPath.clear();
    }
    // The flag comes first: tested second, the button would be drawn regardless.
    if (view.editable && controls.button("Remove unused entries")) packs.removeUnusedEntries();
    if (!view.directories.empty() && controls.button("Unload textures")) packs.clearDirectories();
    if (controls.button("Load packs")) {
        const std::vector<ReplacementDirectory> chosen = chooseMany(choosePack);
        // If the first dialog was cancelled the list is empty and no load is asked for.
        if (!chosen.empty()) packs.loadDirectories(chosen);
    }
    if (controls.button("Load directories")) {
        const std::vector<ReplacementDirectory> chosen = chooseMany(chooseFolder);
        if (!chosen.empty()) packs.loadDirectories(chosen);
    }
}

}  // namespace PRISMO
