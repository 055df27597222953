// The overlay's preset editors driven through ImGuiIO like a developer: libraries loaded and saved through the file
// dialogs, presets made, renamed and deleted through the popups, a draw-call preset prompted from a call's key, and
// a material chosen for it, with the state hub's libraries changed accordingly.
#include "renderer/overlay/preset_editors.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>

#include "debugger_harness.h"
#include "guide_scene.h"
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
    // The guides are fed as the overlay feeds them: the known camera and the mouse over the game.
    void frame() {
        rects.clear();
        ImGui::NewFrame();
        guides.reset();
        guides.appData = gizmos::appDataFor(camera, guideMouse);
        editors.draw(libraries, services, guides);
        guides.endFrame();
        ImGui::Render();
    }
    size_t countShapes(bool handles, gizmos::Shape::Kind kind) const {
        size_t count = 0;
        for (const gizmos::Shape& shape : guides.shapes()) count += shape.onTop == handles && shape.kind == kind;
        return count;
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
    gizmos::Context guides;
    gizmos::View camera = guideView();
    gizmos::MouseState guideMouse{glm::vec2(0.0f), false};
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

// Two lights on one line of sight, the nearer named first: a click there selects the nearer, not the last drawn.
// The pass of the click leaves the handles out; afterwards the x handle, grabbed and dragged, moves the light along
// x alone.
TEST_F(PresetEditorsTest, AClickedSphereSelectsTheNearestLightWhoseHandleMovesItAlongOneAxis) {
    PresetLights& room = libraries.lights.presets["room"];
    room.lights["b_far"] = {newEditorLight({0.0f, 0.0f, 0.0f}), true};
    room.lights["a_near"] = {newEditorLight({0.0f, 75.0f, 200.0f}), true};
    editors.lights.state.selectedPresetName = "room";
    ASSERT_TRUE(click("Lights tab"));
    const glm::vec2 centre(200.0f, 250.0f);
    EXPECT_EQ(countShapes(false, gizmos::Shape::Kind::SphereFilled), 2u);

    // Without a camera a click picks nothing.
    camera.proj = glm::mat4(0.0f);
    guideMouse = {centre, true, true, true};
    frame();
    EXPECT_EQ(editors.selectedLightName, "");
    camera = guideView();

    frame();
    EXPECT_EQ(editors.selectedLightName, "a_near");
    EXPECT_EQ(countShapes(true, gizmos::Shape::Kind::Line), 0u) << "no handles in the pass of the click";
    EXPECT_EQ(countShapes(false, gizmos::Shape::Kind::Sphere), 3u) << "the three ranges";
    guideMouse = {glm::vec2(20.0f, 120.0f), true, false, false};
    frame();
    EXPECT_EQ(countShapes(true, gizmos::Shape::Kind::Line), 3u) << "the handles are back";
    EXPECT_EQ(guides.activeAxis(), -1);

    const interop::float3 before = room.lights["a_near"].description.position;
    const glm::vec3 position(before.x, before.y, before.z);
    const float handle = guides.pixelsToWorldSize(position, 30.0f);
    const glm::vec2 grab = *gizmos::toScreen(guides.appData.projector, position + glm::vec3(0.7f * handle, 0.0f, 0.0f));
    guideMouse = {grab, true, true, true};
    frame();
    EXPECT_EQ(guides.activeAxis(), 0);
    EXPECT_EQ(editors.selectedLightName, "a_near") << "the grab is not a pick";
    guideMouse = {grab + glm::vec2(40.0f, 5.0f), true, true, false};
    frame();
    const interop::float3 dragged = room.lights["a_near"].description.position;
    EXPECT_GT(dragged.x, before.x + 10.0f);
    EXPECT_EQ(dragged.y, before.y);
    EXPECT_EQ(dragged.z, before.z);
    guideMouse = {grab + glm::vec2(80.0f, 5.0f), true, false, false};
    frame();
    EXPECT_EQ(guides.activeAxis(), -1);
    EXPECT_EQ(room.lights["a_near"].description.position.x, dragged.x) << "let go: the light stays";
    EXPECT_EQ(room.lights["b_far"].description.position.x, 0.0f);
}

// Each key typed into the selected light's name renames it at once, and the field keeps the keyboard as the name
// changes under it; a name another light has is refused for that key and the light keeps its name and settings.
TEST_F(PresetEditorsTest, TypingTheSelectedLightsNameRenamesItKeyByKey) {
    PresetLights& room = libraries.lights.presets["room"];
    room.lights["lamp"] = {newEditorLight({1.0f, 2.0f, 3.0f}), false};
    room.lights["lampx"] = {newEditorLight({0.0f, 0.0f, 0.0f}), true};
    editors.lights.state.selectedPresetName = "room";
    editors.selectedLightName = "lamp";
    ASSERT_TRUE(click("Lights tab"));
    ASSERT_TRUE(click("Light name"));
    ImGui::GetIO().AddInputCharactersUTF8("x");
    frame();
    EXPECT_EQ(editors.selectedLightName, "lamp");
    EXPECT_TRUE(room.lights.contains("lamp"));
    ImGui::GetIO().AddInputCharactersUTF8("y");
    frame();
    frame();
    EXPECT_EQ(editors.selectedLightName, "lampxy");
    ASSERT_TRUE(room.lights.contains("lampxy"));
    EXPECT_FALSE(room.lights.contains("lamp"));
    EXPECT_EQ(room.lights["lampxy"].description.position.z, 3.0f);
    EXPECT_FALSE(room.lights["lampxy"].enabled);
    ImGui::GetIO().AddInputCharactersUTF8("z");
    frame();
    EXPECT_EQ(editors.selectedLightName, "lampxyz");
}

}  // namespace
}  // namespace PRISMO::test
