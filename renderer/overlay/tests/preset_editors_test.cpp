// The overlay's preset editors driven through ImGuiIO like a developer: libraries loaded and saved through the file
// dialogs, presets made, renamed and deleted through the popups, a draw-call preset prompted from a call's key, and
// a material chosen for it, with the state hub's libraries changed accordingly.
#include "renderer/overlay/preset_editors.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>

#include "debugger_harness.h"
#include "imgui_clicks.h"

namespace PRISMO::test {
namespace {

namespace fs = std::filesystem;

class PresetEditorsTest : public testing::Test {
protected:
    void SetUp() override {
        createTestContext(ImVec2(1280.0f, 2000.0f));
        editors.itemObserver = [this](std::string_view label) {
            rects[std::string(label)] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        };
        folder = fs::path(testing::TempDir()) / ("preset_editors_" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        fs::remove_all(folder);
    }
    void frame() {
        rects.clear();
        ImGui::NewFrame();
        editors.draw(libraries, services);
        ImGui::Render();
    }
    bool click(const std::string& label) {
        frame();
        return clickItem(
            rects, [this] { frame(); }, label);
    }
    void type(const char* text) {
        ASSERT_TRUE(click("Name field"));
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }

    PresetLibraries libraries;
    PresetEditors editors;
    ScriptedServices services;
    ItemRects rects;
    fs::path folder;
};

TEST_F(PresetEditorsTest, NewRenameDeleteSaveAndLoadThroughTheDrawCallTab) {
    ASSERT_TRUE(click("New preset"));
    EXPECT_TRUE(click("OK"));  // disabled while the name is empty
    EXPECT_TRUE(libraries.drawCalls.presets.empty());
    type("quad");
    ASSERT_TRUE(click("OK"));
    ASSERT_EQ(libraries.drawCalls.presets.size(), 1u);
    EXPECT_TRUE(libraries.drawCalls.presets.contains("quad"));

    ASSERT_TRUE(click("Rename quad"));
    type("2");
    ASSERT_TRUE(click("OK"));
    EXPECT_TRUE(libraries.drawCalls.presets.contains("quad2"));
    EXPECT_EQ(editors.drawCalls.state.selectedPresetName, "quad2");

    services.answers.push_back(folder / "calls.json");
    ASSERT_TRUE(click("Save library"));
    ASSERT_EQ(services.dialogs.size(), 1u);
    EXPECT_EQ(services.dialogs[0][0].name, "JSON");
    EXPECT_EQ(services.dialogs[0][0].patterns, "json");
    EXPECT_TRUE(fs::exists(folder / "calls.json"));

    ASSERT_TRUE(click("Delete quad2"));
    ASSERT_TRUE(click("Confirm delete"));
    frame();
    EXPECT_TRUE(libraries.drawCalls.presets.empty());
    EXPECT_EQ(editors.drawCalls.state.selectedPresetName, "");

    libraries.drawCalls.presets["other"];
    services.answers.push_back(folder / "calls.json");
    ASSERT_TRUE(click("Load library"));
    ASSERT_EQ(libraries.drawCalls.presets.size(), 1u);
    EXPECT_TRUE(libraries.drawCalls.presets.contains("quad2"));
}

TEST_F(PresetEditorsTest, ACallsKeyPromptsANewPresetThatGetsAMaterial) {
    libraries.materials.presets["shiny"];
    DrawCallKey key;
    key.tmemHashes[0] = 0xABC;
    key.combineL = 7;
    editors.promptForNew(key);
    frame();
    type("from call");
    ASSERT_TRUE(click("OK"));
    ASSERT_TRUE(libraries.drawCalls.presets.contains("from call"));
    const PresetDrawCall& made = libraries.drawCalls.presets["from call"];
    EXPECT_EQ(made.key, key);
    EXPECT_EQ(made.mask, DrawCallMask::defaultAll());
    EXPECT_EQ(editors.newDrawCall.key, DrawCallKey{});

    // A cached lookup is dropped once the preset gets its material.
    EXPECT_TRUE(libraries.drawCalls.findMaterialsInCache(key, libraries.materials).empty());
    editors.drawCalls.state.selectedPresetName = "from call";
    ASSERT_TRUE(click("Material preset"));
    ASSERT_TRUE(click("Material shiny"));
    EXPECT_EQ(libraries.drawCalls.presets["from call"].materialPresetName, "shiny");
    EXPECT_EQ(libraries.drawCalls.findMaterialsInCache(key, libraries.materials).size(), 1u);
}

}  // namespace
}  // namespace PRISMO::test
