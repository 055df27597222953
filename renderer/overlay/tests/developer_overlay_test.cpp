// The overlay slot and the debugger under the game editor, as the renderer host binds them: F1 opens, closes and
// reopens the overlay with a fresh context and the free camera off, the editor's right click picks in the inspected
// workload, and the camera follows the overlay's mouse.
#include "renderer/overlay/developer_overlay.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cfloat>

#include "debugger_harness.h"
#include "fake_editor_host.h"
#include "workload_builder.h"

namespace PRISMO {
namespace {

// The editor's host with the real slot and debugger in place of its fakes; the game's picture lies far from the
// editor's window so that clicks on it reach the game.
struct SlotHost : test::FakeHost {
    OverlaySlot* slot = nullptr;
    DebuggerPanel* panel = nullptr;
    OverlayFrame* overlay() override { return slot->frame(); }
    bool& overlayOpened() override { return slot->openedFlag(); }
    DebuggerPanel& debugger() override { return *panel; }
    ShownViewport shownViewport(const VI&) override { return {3000.0f, 3000.0f, 640.0f, 480.0f}; }
};

class DeveloperOverlayTest : public ::testing::Test {
protected:
    DeveloperOverlayTest()
        : slot(host.lock),
          debugger([this](uint32_t cursor) -> Workload& { return workloadAt(cursor); }, [this] { return vi; },
                   services),
          state(RdramView(rdram.data(), rdram.size()), &mi, [] {}),
          editor(host) {
        host.slot = &slot;
        host.panel = &debugger;
        state.inspectedWorkloadCursor = 5;
        // Two overlapping rectangles of one Rectangle projection.
        builder.pair(0x100000, 0x200000);
        builder.projection(Projection::Type::Rectangle);
        builder.rect(builder.call(), 0, 0, 100, 100);
        builder.rect(builder.call(), 50, 50, 150, 150);
    }

    Workload& workloadAt(uint32_t cursor) {
        cursors.push_back(cursor);
        return builder.workload;
    }
    // An overlay without a device or window: its frames are built and never recorded.
    std::unique_ptr<Inspector> make() {
        auto inspector = std::make_unique<Inspector>(nullptr, nullptr, UserConfiguration::GraphicsAPI::Metal, nullptr);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(4000.0f, 4000.0f);
        io.DeltaTime = 1.0f / 60.0f;
        return inspector;
    }
    void toggle(const std::filesystem::path& iniPath = {}) {
        slot.toggle([this] { return make(); }, iniPath);
    }
    void frame() { editor.inspect(state); }

    SlotHost host;
    OverlaySlot slot;
    // Nothing scripted: the debugger's services are not reached by these tests.
    test::ScriptedServices services;
    test::WorkloadBuilder builder;
    VIRecord vi;
    std::vector<uint32_t> cursors;
    WorkloadDebugger debugger;
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x1000);
    uint32_t mi = 0;
    State state;
    GameEditor editor;
};

TEST_F(DeveloperOverlayTest, F1ThreeTimesOpensClosesAndReopensFreshWithTheCameraOff) {
    const std::filesystem::path ini = std::filesystem::path(::testing::TempDir()) / "prismo-imgui.ini";
    toggle(ini);
    ASSERT_TRUE(slot.isOpen());
    EXPECT_EQ(std::string(ImGui::GetIO().IniFilename), ini.string());
    EXPECT_TRUE(slot.openedFlag());

    // The first frame switches the camera off; later frames steer it while it is on.
    debugger.setFreeCamera(true);
    frame();
    EXPECT_FALSE(debugger.freeCamera());
    EXPECT_FALSE(slot.openedFlag());
    debugger.setFreeCamera(true);
    ImGui::GetIO().MousePos = ImVec2(3500.5f, 3600.9f);
    frame();
    EXPECT_TRUE(debugger.freeCamera());
    EXPECT_EQ(debugger.controller.lastCursor, glm::ivec2(3500, 3600));
    frame();
    EXPECT_EQ(ImGui::GetFrameCount(), 3);

    toggle();
    EXPECT_FALSE(slot.isOpen());
    EXPECT_EQ(host.overlay(), nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    frame();
    EXPECT_TRUE(debugger.freeCamera()) << "a closed overlay runs no frame";

    toggle();
    ASSERT_TRUE(slot.isOpen());
    EXPECT_EQ(ImGui::GetFrameCount(), 0) << "a fresh library context";
    frame();
    EXPECT_FALSE(debugger.freeCamera());
    EXPECT_EQ(ImGui::GetFrameCount(), 1);
    slot.close();
}

TEST_F(DeveloperOverlayTest, ARightClickOnTheGamePicksInTheInspectedWorkload) {
    toggle();
    frame();
    // Console point (75, 75) in the shown 4:3 picture at (3000, 3000), 640 x 480.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(3150.0f, 3150.0f);
    frame();
    io.MouseDown[1] = true;
    frame();
    io.MouseDown[1] = false;
    frame();
    EXPECT_EQ(debugger.debugger.popupCalls, (std::vector<CallIndices>{{0, 0, 1}, {0, 0, 0}}));
    ASSERT_FALSE(cursors.empty());
    for (uint32_t cursor : cursors) EXPECT_EQ(cursor, 5u);
    slot.close();
}

// The steering the debugger applies equals the controller's own with the overlay's display size and the mouse
// truncated to whole pixels; without a mouse position the cursor stays.
TEST_F(DeveloperOverlayTest, TheCameraFollowsTheOverlaysMouseAndDisplaySize) {
    toggle();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400.0f, 300.0f);
    io.MouseDown[2] = true;
    io.KeysDown[SDL_SCANCODE_LALT] = true;
    ImGui::NewFrame();
    debugger.setFreeCamera(true);
    CameraController::lookAtPerspective(debugger.debugger.camera, glm::vec3(0.0f, 0.0f, 10.0f), glm::vec3(0.0f));
    debugger.controller.lastCursor = glm::ivec2(100, 100);
    const glm::mat4 start = debugger.debugger.camera.viewMatrix;
    DebuggerCamera expected = debugger.debugger.camera;
    CameraController reference{glm::ivec2(100, 100)};
    reference.moveCursor(expected, glm::ivec2(200, 100), glm::ivec2(400, 300), CameraInput::fromOverlay());
    debugger.moveFreeCamera(0.0f, 0.0f, 200.9f, 100.2f);
    EXPECT_EQ(debugger.debugger.camera.viewMatrix, expected.viewMatrix);
    EXPECT_NE(expected.viewMatrix, start) << "an Alt drag of a quarter width turns the view";
    EXPECT_EQ(debugger.controller.lastCursor, glm::ivec2(200, 100));

    debugger.moveFreeCamera(0.0f, 0.0f, -FLT_MAX, -FLT_MAX);
    EXPECT_EQ(debugger.controller.lastCursor, glm::ivec2(200, 100));
    ImGui::Render();
    slot.close();
}

// The guides' camera: the free camera while it is on, else the first perspective projection's transforms, else the
// first orthographic one's; the clip square covers the 4:3 part in the middle of the shown picture.
TEST(GuideSceneViewTest, TheFreeCameraThenPerspectiveThenOrthographicProjections) {
    const glm::mat4 perspectiveView = glm::mat4(2.0f), orthoView = glm::mat4(3.0f), cameraView = glm::mat4(4.0f);
    const auto build = [&](std::initializer_list<Projection::Type> types, size_t transforms) {
        test::WorkloadBuilder builder;
        builder.pair();
        uint32_t index = 0;
        for (const Projection::Type type : types) builder.projection(type, index++);
        for (const Projection::Type type : types) {
            if (builder.workload.drawData.viewTransforms.size() == transforms) break;
            builder.workload.drawData.viewTransforms.push_back(type == Projection::Type::Perspective ? perspectiveView
                                                                                                     : orthoView);
            builder.workload.drawData.projTransforms.push_back(glm::mat4(1.0f));
        }
        return builder.workload;
    };
    using T = Projection::Type;
    const struct {
        const char* what;
        Workload workload;
        bool freeCamera;
        std::optional<glm::mat4> view;
    } cases[] = {
        {"perspective after orthographic", build({T::Rectangle, T::Orthographic, T::Perspective}, 3), false,
         perspectiveView},
        {"orthographic alone", build({T::Rectangle, T::Orthographic}, 2), false, orthoView},
        {"rectangles only", build({T::Rectangle, T::Triangle}, 2), false, std::nullopt},
        {"transforms missing", build({T::Perspective}, 0), false, std::nullopt},
        {"the free camera over any", build({T::Rectangle}, 1), true, cameraView},
    };
    for (const auto& c : cases) {
        DebuggerCamera camera;
        camera.enabled = c.freeCamera;
        camera.viewMatrix = cameraView;
        const std::optional<gizmos::View> view =
            sceneView(c.workload, camera, ShownViewport{10.0f, 20.0f, 800.0f, 300.0f});
        ASSERT_EQ(view.has_value(), c.view.has_value()) << c.what;
        if (!view) continue;
        EXPECT_EQ(view->view, *c.view) << c.what;
        EXPECT_EQ(view->picture, glm::vec4(210.0f, 20.0f, 400.0f, 300.0f)) << c.what;
    }
}

}  // namespace
}  // namespace PRISMO
