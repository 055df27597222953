// The "Render" tab: frame timings, texture-pool figures, shader counts and the device's facts.
#include <imgui.h>

#include <cinttypes>
#include <numeric>

#include "editor_controls.h"
#include "renderer/game_editor/game_editor.h"

namespace PRISMO {
namespace {

// Ties a timer to its two labels; frametimes and averages both walk the same table, so its order
// is the order on screen in each.
struct TimerRow {
    EditorTimer timer;
    const char* plotLabel;
    const char* averageLabel;
    bool shownAtFirst;
};

constexpr TimerRow kTimerRows[] = {
    {EditorTimer::Present, "Present", "Average Present (OS)", true},
    {EditorTimer::Renderer, "Renderer", "Average Renderer", true},
    {EditorTimer::Matching, "Matching", "Average Matching (CPU)", true},
    {EditorTimer::Workload, "Workload", "Average Workload", true},
    {EditorTimer::DisplayListAPI, "Display List (API)", "Average Display List (API)", true},
    {EditorTimer::DisplayListCPU, "Display List (CPU)", "Average Display List (CPU)", true},
    {EditorTimer::UpdateScreenAPI, "Update Screen (API)", "Average Update Screen (API)", false},
    {EditorTimer::UpdateScreenVIChanged, "Update Screen (VI Changed)", "Average Update Screen (VI Changed)", true},
    {EditorTimer::UpdateScreenCPU, "Update Screen (CPU)", "Average Update Screen (CPU)", true},
};

// A double, so byte counts divide without losing the fraction: 3 << 20 bytes give 3.0.
constexpr double kMegabyte = 1024.0 * 1024.0;

const char* apiName(UserConfiguration::GraphicsAPI api) {
    switch (api) {
        case UserConfiguration::GraphicsAPI::Vulkan:
            return "Vulkan";
        default:
            return "Unknown";
    }
}

// One line per timer, 0 to 20 ms, read from the slot after the newest.
void frametimes(EditorControls& controls, GameEditorHost& host) {
    controls.text("Frametimes (ms)");
    for (const TimerRow& row : kTimerRows) {
        const FrameTimer& timer = host.timer(row.timer);
        // ImGuiCond_Once applies the starting state a single time, after which the player's own
        // folding stands.
        ImGui::SetNextItemOpen(row.shownAtFirst, ImGuiCond_Once);
        // A closed node owes no TreePop, so the loop can move on at once.
        if (!ImGui::TreeNode(row.plotLabel)) continue;
        // The offset makes the plot wrap round the ring: with 4 samples and an offset of 2 it
        // would read slots 2, 3, 0, 1, which puts the newest at the right edge.
        ImGui::PlotLines("##ms", timer.milliseconds.data(), int(timer.milliseconds.size()),
                         int(timer.index % FrameTimer::kSamples), nullptr, 0.0f, 20.0f, ImVec2(0.0f, 60.0f));
        ImGui::TreePop();
    }
}

void averages(EditorControls& controls, GameEditorHost& host) {
    for (const TimerRow& row : kTimerRows) {
        const double ms = host.timer(row.timer).average();
        // The guard keeps an average of zero from dividing by zero and shows 0.0 FPS instead; 16
        // ms gives 1000 / 16 = 62.5.
        controls.text("%s: %fms (%.1f FPS)\n", row.averageLabel, ms, ms > 0.0 ? 1000.0 / ms : 0.0);
    }
    uint64_t used = 0, cached = 0, limit = 0;
    TexturePackControls& packs = host.texturePacks();
    packs.poolStats(used, cached, limit);
    controls.text("Texture Pool Used: %.1f MB\n", double(used) / kMegabyte);
    controls.text("Texture Pool Cached: %.1f MB\n", double(cached) / kMegabyte);
    controls.text("Texture Pool Limit: %1.f MB\n", double(limit) / kMegabyte);
    // The average arrives in microseconds: 2500 is shown as 2.5 ms.
    controls.text("Average Texture Stream: %fms\n", double(packs.averageStreamLoadMicroseconds()) / 1000.0);
}

void deviceFacts(EditorControls& controls, const DeviceFacts& facts) {
    controls.text("Graphics API: %s", apiName(facts.graphicsAPI));
    controls.text("Display Refresh Rate (OS): %d\n", facts.osRefreshRate);
    // The second rate is printed only when the device reports display timing; otherwise the line
    // is left out, not shown as zero.
    if (facts.displayTiming) controls.text("Display Refresh Rate (RHI): %d\n", facts.rhiRefreshRate);
    controls.text("Vendor ID: 0x%08x", facts.vendorId);
    controls.text("Driver Version: 0x%016" PRIx64, facts.driverVersion);
    controls.text("Raytracing: %d", int(facts.raytracing));
    controls.text("Raytracing State Update: %d", int(facts.raytracingStateUpdate));
    controls.text("Sample Locations: %d", int(facts.sampleLocations));
    controls.text("Descriptor Indexing: %d", int(facts.descriptorIndexing));
    controls.text("Scalar Block Layout: %d", int(facts.scalarBlockLayout));
    controls.text("Present Wait: %d", int(facts.presentWait));
    controls.text("Display Timing: %d", int(facts.displayTiming));
    controls.text("Prefer HDR: %d", int(facts.preferHDR));
}

}  // namespace

// Divides by the whole ring, not by the samples taken so far, so slots not yet written weigh in
// too. The float start value keeps the sum from being truncated to integers.
float FrameTimer::average() const {
    return std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0f) / float(kSamples);
}

void GameEditor::renderTab() {
    EditorControls controls{*this};
    frametimes(controls, host);
    averages(controls, host);
    controls.text("Specialized Shaders: %u", host.shaderCount());
    // The flags are exchanged whole: the render threads read them without the present lock.
    bool only = host.ubershadersOnly().load();
    if (controls.checkbox("Ubershaders Only", only)) host.ubershadersOnly().exchange(only);
    bool visible = host.ubershadersVisible().load();
    if (controls.checkbox("Ubershaders Visible", visible)) host.ubershadersVisible().exchange(visible);
    deviceFacts(controls, host.deviceFacts());
}

}  // namespace PRISMO
