#pragma once
// What a library editor does to its library, apart from drawing: the selection, the name popup's rules for new
// presets and renames, and deletions that wait until every row of the frame has been drawn.
#include <filesystem>
#include <string>

namespace PRISMO {

struct PresetEditState {
    // Empty: nothing selected. Also the source of a rename.
    std::string selectedPresetName;
    // Confirmed for deletion; removed by the next applyPendingDelete.
    std::string pendingDeleteName;
    bool openNamePopup = false;
    std::filesystem::path lastFilePath;
};

enum class PresetNameCheck { Accepted, Empty, Taken };

// What the name popup says of a name: a new name must be non-empty and unused; renaming to the preset's own name
// is accepted and changes nothing.
template <typename Library>
PresetNameCheck checkPresetName(const Library& library, const PresetEditState& state, const std::string& name) {
    if (name.empty()) return PresetNameCheck::Empty;
    if (name != state.selectedPresetName && library.presets.contains(name)) return PresetNameCheck::Taken;
    return PresetNameCheck::Accepted;
}

// The popup's OK: renames the selected preset (its value unchanged, the selection following it), or with nothing
// selected stores a copy of the template under the name. True when the library changed.
template <typename Library, typename Preset>
bool confirmPresetName(Library& library, PresetEditState& state, const std::string& name, const Preset& templ) {
    if (checkPresetName(library, state, name) != PresetNameCheck::Accepted) return false;
    if (state.selectedPresetName.empty()) {
        library.presets.insert_or_assign(name, templ);
        return true;
    }
    if (name == state.selectedPresetName) return false;
    auto node = library.presets.extract(state.selectedPresetName);
    if (node.empty()) return false;
    node.key() = name;
    library.presets.insert(std::move(node));
    state.selectedPresetName = name;
    return true;
}

// Removes the preset confirmed for deletion; the selection is cleared when it named it. True when one was pending.
template <typename Library>
bool applyPendingDelete(Library& library, PresetEditState& state) {
    if (state.pendingDeleteName.empty()) return false;
    library.presets.erase(state.pendingDeleteName);
    if (state.selectedPresetName == state.pendingDeleteName) state.selectedPresetName.clear();
    state.pendingDeleteName.clear();
    return true;
}

}  // namespace PRISMO
