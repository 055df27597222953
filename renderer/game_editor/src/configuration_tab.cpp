// The "Configuration" tab: the persistent user configuration, then the two sets of switches that are never stored.
#include <imgui.h>

#include "editor_controls.h"
#include "renderer/game_editor/game_editor.h"

namespace PRISMO {
namespace {

using User = UserConfiguration;

// Shared by the graphics API and colour format checks; passed as an argument to "%s", not as the
// format itself.
constexpr const char* kRestartText = "You must restart the application for this change to be applied.";

// Antialiasing choices the device can draw with, colour and depth alike.
bool sampleCountSupported(const DeviceFacts& facts, User::Antialiasing choice) {
    // The sample count doubles as its own mask, because bit n of the device's sets means 2^n
    // samples: 4 samples is the value 4, which is bit 2. With colour set 7 and depth set 5 the
    // common set is 5, so 1 and 4 samples pass and 2 does not.
    const uint32_t bit = User::msaaSampleCount(choice);
    return (facts.colorSampleCounts & facts.depthSampleCounts & bit) != 0;
}

// Lists the choices by index, so the order of the names must match the values of the Antialiasing
// enumerators. Devices without sample locations show the control greyed out, with the stored
// choice still visible.
void antialiasingCombo(EditorControls& controls, const DeviceFacts& facts, User& user) {
    static constexpr const char* names[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    ImGui::BeginDisabled(!facts.sampleLocations);
    const int32_t current = int32_t(user.antialiasing);
    // A stored value outside 0 to 3 gives an empty preview instead of an index past the end of the
    // names.
    if (ImGui::BeginCombo("Antialiasing", current >= 0 && current < 4 ? names[current] : "")) {
        for (int32_t i = 0; i < 4; i++) {
            const auto choice = User::Antialiasing(i);
            if (!sampleCountSupported(facts, choice)) continue;
            if (ImGui::Selectable(names[i], i == current)) user.antialiasing = choice;
            // Must directly follow the Selectable, since the observer expects the control to be
            // the last item when its label is reported.
            controls.note(names[i]);
        }
        // ImGui wants EndCombo only when BeginCombo returned true, hence its place inside the
        // branch.
        ImGui::EndCombo();
    }
    // Stands outside the branch so that the combo is reported while its list is closed too.
    controls.note("Antialiasing");
    ImGui::EndDisabled();
}

}  // namespace

void GameEditor::configurationTab() {
    userConfigurationGroup();
    emulatorAndEnhancementGroups();
}

// Edits the host's record in place through a reference, so a changed value is seen by the checks
// further down in the same frame.
void GameEditor::userConfigurationGroup() {
    EditorControls controls{*this};
    User& user = host.userConfiguration();
    controls.text("User Configuration (persistent)");
    // Only the back ends this platform has; a stored Direct3D 12 or Metal value still loads and is reported below.
    controls.combo("Graphics API", user.graphicsAPI,
                   {{User::GraphicsAPI::Vulkan, "Vulkan"}, {User::GraphicsAPI::Automatic, "Automatic"}});
    // Support is tested first, so an unsupported choice gets its own message and never the restart
    // text. Otherwise the resolved API is compared with the running one: Automatic that resolves
    // to Vulkan on a Vulkan device asks for no restart.
    if (!User::isGraphicsAPISupported(user.graphicsAPI)) {
        controls.text("This API is not available on this platform!");
    } else if (User::resolveGraphicsAPI(user.graphicsAPI) != host.deviceFacts().graphicsAPI) {
        controls.text("%s", kRestartText);
    }
    controls.combo("Resolution Mode", user.resolution, {"Original", "Window Integer Scale", "Manual"});
    // The multiplier is hidden in the other modes, but its value stays in the record and reappears
    // when Manual is chosen again.
    if (user.resolution == User::Resolution::Manual) {
        controls.inputDouble("Resolution Multiplier", user.resolutionMultiplier);
    }
    controls.inputInt("Downsample Multiplier", user.downsampleMultiplier);
    antialiasingCombo(controls, host.deviceFacts(), user);
    controls.combo("Filtering", user.filtering, {"Nearest", "Linear", "Pixel Scaling"});
    displayGroup(user);
}

void GameEditor::displayGroup(UserConfiguration& user) {
    EditorControls controls{*this};
    controls.combo("Aspect Ratio Mode", user.aspectRatio, {"Original", "Expand", "Manual"});
    if (user.aspectRatio == User::AspectRatio::Manual) controls.inputDouble("Aspect Ratio", user.aspectTarget);
    controls.combo("Extended GBI Aspect Ratio Mode", user.extAspectRatio, {"Original", "Expand", "Manual"});
    if (user.extAspectRatio == User::AspectRatio::Manual) {
        controls.inputDouble("Extended GBI Aspect Ratio", user.extAspectTarget);
    }
    controls.combo("Upscale 2D Mode", user.upscale2D, {"Original", "Scaled Only", "All"});
    controls.combo("Refresh Rate Mode", user.refreshRate, {"Original", "Display", "Manual"});
    if (user.refreshRate == User::RefreshRate::Manual) controls.inputInt("Refresh Rate Target", user.refreshRateTarget);
    controls.combo("Color Format", user.internalColorFormat, {"Standard", "High", "Automatic"});
    // Compared with the format at start and not with the previous choice, so going back to the
    // starting format removes the message.
    if (user.internalColorFormat != host.startColorFormat()) controls.text("%s", kRestartText);
    // The host is told only in a frame where the combo returns true. It receives a plain on or
    // off, so Enabled and Automatic both pass true.
    if (controls.combo("Hardware Resolve", user.hardwareResolve, {"Disabled", "Enabled", "Automatic"})) {
        host.setHardwareResolve(user.hardwareResolve != User::HardwareResolve::Disabled);
    }
    controls.checkbox("Three-Point Filtering", user.threePointFiltering);
    controls.checkbox("High Performance State", user.idleWorkActive);
}

void GameEditor::emulatorAndEnhancementGroups() {
    EditorControls controls{*this};
    EmulatorConfiguration& emulator = host.emulatorConfiguration();
    controls.text("Emulator Configuration (not persistent)");
    controls.text("Dither");
    controls.checkbox("Post Blend Noise", emulator.dither.postBlendNoise);
    controls.checkbox("Post Blend Noise Negative", emulator.dither.postBlendNoiseNegative);
    controls.text("Framebuffer");
    controls.checkbox("Render to RAM", emulator.framebuffer.renderToRAM);
    controls.checkbox("Copy with GPU", emulator.framebuffer.copyWithGPU);

    EnhancementConfiguration& enhancement = host.enhancementConfiguration();
    controls.text("Enhancement Configuration (not persistent)");
    controls.text("Framebuffer");
    controls.checkbox("Reinterpretation Fix ULS", enhancement.framebuffer.reinterpretationFixULS);
    controls.text("Presentation");
    // ImGui displays only the text before "##" but hashes the whole label into the control's ID,
    // which keeps this short name distinct from other controls called "Mode".
    controls.combo("Mode##Presentation", enhancement.presentation.mode, {"Console", "Skip Buffering", "Present Early"});
    controls.text("Rect");
    controls.checkbox("Fix LR with Scissor", enhancement.rect.fixRectLR);
    controls.text("F3DEX");
    controls.checkbox("Force Branch", enhancement.f3dex.forceBranch);
    controls.text("S2DEX");
    controls.checkbox("Fix Bilerp Mismatch", enhancement.s2dex.fixBilerpMismatch);
    controls.checkbox("Framebuffer Fast Path", enhancement.s2dex.framebufferFastPath);
    controls.text("Textures");
    controls.checkbox("Scale LOD", enhancement.textures.scaleLOD);
}

}  // namespace PRISMO
