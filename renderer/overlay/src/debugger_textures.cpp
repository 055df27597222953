// The debugger panel's texture panel (hash, manual replacement and the replacement's settings) and its dumps of
// texture memory and shader text to files the developer chooses.
#include <cinttypes>
#include <fstream>

#include "base/platform/log.h"
#include "debugger_panel.h"
#include "replacement_path.h"

namespace PRISMO {
namespace {

// A message box with one button. The title doubles as the ImGui popup id, so the text given to
// OpenPopup and to BeginPopupModal must be the same.
struct Modal {
    const char* title;
    const char* message;
    const char* close;
};
constexpr Modal kDirectoryOnly = {"Replace directory only",
                                  "Textures can only be replaced when loading a texture pack as a single directory.",
                                  "Close##replaceDirectoryOnly"};
constexpr Modal kOutdated = {"Replace outdated",
                             "The texture database must be upgraded before being able to do manual replacements (use "
                             "the texture hasher tool).",
                             "Close##replaceOutdated"};
constexpr Modal kPathError = {"Replace error", "The texture must be relative to the current texture pack's directory.",
                              "Close##replaceError"};
// A modal missing from this list can be requested but is never drawn, because replacementModals()
// walks only these entries.
constexpr Modal kModals[] = {kDirectoryOnly, kOutdated, kPathError};

// Databases of this hash version and older cannot take manual replacements.
constexpr uint32_t kLastOutdatedHashVersion = 4;

// The position in the list is the numeric value of the enumerator, since enumCombo casts between
// the two. Reordering the names without the enum would store a different setting from the one
// shown.
constexpr const char* kShiftNames[] = {"None", "Half", "Auto"};
constexpr const char* kOperationNames[] = {"Preload", "Stream", "Stall", "Auto"};

// Pads to 16 lowercase digits, so hash 0x1f becomes 000000000000001f and all hashes have the same
// length.
std::string hashText(uint64_t hash) { return formatLine("%016" PRIx64, hash); }

// Writes the whole file or reports one line; a dump that cannot be written leaves nothing half done unnoticed.
void writeDump(const std::filesystem::path& path, const void* bytes, size_t size, std::ios::openmode mode) {
    std::ofstream out(path, mode | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    // Closing flushes the buffered bytes, so the test has to come after it. Stream errors are
    // kept, and this one test catches a failed open, write or flush.
    out.close();
    if (!out) platform::log::print(platform::log::Area::Renderer, "Unable to write the dump to %s.", path.c_str());
}

// A combo over consecutive values from 0; each entry shown is reported to `note`.
template <typename E, size_t N, typename Note>
bool enumCombo(const char* label, E& value, const char* const (&names)[N], const Note& note) {
    // A value beyond the names gives an empty preview and marks no entry, instead of reading past
    // the array. Picking a name then replaces it.
    const uint32_t current = uint32_t(value);
    bool changed = false;
    if (ImGui::BeginCombo(label, current < N ? names[current] : "")) {
        for (uint32_t i = 0; i < N; i++) {
            // Choosing the entry that is already set does not count as a change, so the caller
            // makes no needless call to the service.
            if (ImGui::Selectable(names[i], i == current) && i != current) {
                value = E(i);
                changed = true;
            }
            note(names[i]);
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

void DebuggerInspector::Panel::texturePanel(uint64_t hash, ReplacementShift shift) {
    // Several tiles can be open at once with the same button labels. The hash on the ID stack
    // keeps panels of different textures apart.
    ImGui::PushID(hashText(hash).c_str());
    text("Hash: 0x" + hashText(hash));
    if (button("Replace")) replace(hash, shift);
    ImGui::SameLine();
    if (button("Copy hash")) ImGui::SetClipboardText(hashText(hash).c_str());
    if (const std::optional<ShownReplacement> shown = services.replacement(hash)) {
        const bool editable = services.packs().singleDirectory;
        text("Replacement: " + shown->relativePath);
        ImGui::BeginDisabled(!editable);
        // The combo edits a local copy. A change takes effect only through the service call, and
        // the value shown is fetched again with the next draw.
        ReplacementShift newShift = shown->shift;
        const auto noteEntry = [this](std::string_view entry) { note(entry); };
        if (enumCombo("Shift", newShift, kShiftNames, noteEntry)) services.setReplacementShift(hash, newShift);
        note("Shift");
        ReplacementOperation newOperation = shown->operation;
        if (enumCombo("Operation", newOperation, kOperationNames, noteEntry))
            services.setReplacementOperation(hash, newOperation);
        note("Operation");
        ImGui::EndDisabled();
        if (!editable) text("Properties can only be edited when loading a texture pack as a single directory.");
    }
    ImGui::PopID();
}

// Checks the pack before the file dialog opens, so nobody picks a file that could not be used.
// Refusals only record a modal title, because a popup opened here would get an id from this nested
// ID scope and not match the one drawn at the top level.
void DebuggerInspector::Panel::replace(uint64_t hash, ReplacementShift shift) {
    const ShownPacks packs = services.packs();
    if (!packs.singleDirectory) {
        modalRequest = kDirectoryOnly.title;
        return;
    }
    if (packs.hashVersion <= kLastOutdatedHashVersion) {
        modalRequest = kOutdated.title;
        return;
    }
    const std::filesystem::path chosen = services.openFile({{"Image Files", "dds,png"}});
    // An empty path means the dialog was cancelled, which ends the action without a message. A
    // file outside the pack directory does get one.
    if (chosen.empty()) return;
    const std::optional<std::string> relative = pathInsidePack(chosen, packs.directory);
    if (!relative) {
        modalRequest = kPathError.title;
        return;
    }
    services.addReplacement(hash, *relative, shift);
}

void DebuggerInspector::Panel::replacementModals() {
    if (modalRequest != nullptr) ImGui::OpenPopup(modalRequest);
    for (const Modal& modal : kModals) {
        // EndPopup may be called only when the modal reported itself open, hence the skip.
        if (!ImGui::BeginPopupModal(modal.title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) continue;
        text(modal.message);
        if (button(modal.close)) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void DebuggerInspector::Panel::dumpTMEM(uint64_t hash) {
    const std::vector<uint8_t> bytes = services.tmemBytes(hash, workload.submissionFrame);
    // Without bytes there is nothing to save, so no dialog is opened. Binary mode below keeps the
    // platform from translating bytes that look like line ends.
    if (bytes.empty()) return;
    const std::filesystem::path path = services.saveFile({{"BIN File", "bin"}});
    if (!path.empty()) writeDump(path, bytes.data(), bytes.size(), std::ios::binary);
}

// The service returns the text of both shaders for the parameters of the call, and `pixel` selects
// which one is written. A cancelled dialog leaves the disk untouched.
void DebuggerInspector::Panel::dumpShader(const GameCall& call, bool pixel) {
    const interop::RenderParams& key = call.shaderDesc;
    const ShaderTexts texts = services.shaderText(key.ccL, key.ccH, key.omL, key.omH, key.flags);
    const std::filesystem::path path = services.saveFile({{"HLSL", "hlsl"}});
    if (path.empty()) return;
    const std::string& shown = pixel ? texts.pixelShader : texts.vertexShader;
    writeDump(path, shown.data(), shown.size(), std::ios::out);
}

}  // namespace PRISMO
