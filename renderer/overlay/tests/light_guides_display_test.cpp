// The light editor's 3D guides drawn by the overlay over a presented image, on the software driver with the
// validation layer on: a known camera and preset, the Lights tab clicked open through the window's events, and the
// picture compared with a golden that was looked at (light_guides.png: the lamp's small sphere, and the selected
// spot with its three range spheres, handles, direction, end sphere and two cones, clipped to the picture left of
// the Presets window).
// Regenerate with PRISMO_UPDATE_GOLDENS=1 build/tests/prismo_overlay_display_tests --gtest_filter='LightGuides*'.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "debugger_harness.h"
#include "guide_scene.h"
#include "overlay_window_fixture.h"
#include "renderer/interface/testing/golden_image.h"
#include "renderer/overlay/developer_overlay.h"
#include "renderer/overlay/inspector.h"

namespace prismo_test {
namespace {

using PRISMO::test::guideView;
using PRISMO::test::ItemRects;

constexpr int kGuidesWidth = 800, kGuidesHeight = 600;
const RenderColor kGuidesClear{0.1f, 0.1f, 0.15f, 1.0f};

interop::PointLight light(interop::float3 position, interop::float3 diffuse, float attenuation, float point,
                          float shadow) {
    interop::PointLight l = newEditorLight(position);
    l.diffuseColor = diffuse;
    l.attenuationRadius = attenuation;
    l.pointRadius = point;
    l.shadowOffset = shadow;
    return l;
}

class LightGuidesDisplayTest : public OverlayWindowTest {
protected:
    LightGuidesDisplayTest() : OverlayWindowTest(kGuidesWidth, kGuidesHeight) {}
    void SetUp() override {
        OverlayWindowTest::SetUp();
        if (!ready()) return;
        inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), UserConfiguration::GraphicsAPI::Vulkan,
                                                screen.window());
        ImGui::GetIO().IniFilename = nullptr;
        editors.itemObserver = [this](std::string_view label) {
            rects[std::string(label)] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        };
        // The scene's only perspective projection carries the known camera; the picture fills 400 x 300 at (0, 100).
        const gizmos::View view = guideView();
        builder.pair();
        builder.projection(Projection::Type::Perspective, 0);
        builder.workload.drawData.viewTransforms.push_back(view.view);
        builder.workload.drawData.projTransforms.push_back(view.proj);
    }
    // One overlay frame, fed as the debugger feeds the guides in the program.
    void overlayFrame() {
        rects.clear();
        inspector->newFrame();
        const std::optional<gizmos::View> scene =
            sceneView(builder.workload, DebuggerCamera{}, ShownViewport{0.0f, 100.0f, 400.0f, 300.0f});
        ASSERT_TRUE(scene);
        inspector->gizmos().appData = gizmos::appDataFor(*scene, guideMouse());
        editors.draw(libraries, services, inspector->gizmos());
        inspector->endFrame();
    }
    void mouseEvent(uint32_t type, ImVec2 at) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = SDL_GetWindowID(screen.window());
            event.motion.x = int(at.x);
            event.motion.y = int(at.y);
        } else {
            event.button.windowID = SDL_GetWindowID(screen.window());
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = int(at.x);
            event.button.y = int(at.y);
        }
        inspector->handleSdlEvent(&event);
    }
    // The first frame only lays the windows out; the second has the items in place.
    void clickItem(const std::string& label) {
        overlayFrame();
        overlayFrame();
        ASSERT_EQ(rects.count(label), 1u) << label;
        const ImVec2 centre((rects[label].first.x + rects[label].second.x) / 2.0f,
                            (rects[label].first.y + rects[label].second.y) / 2.0f);
        mouseEvent(SDL_MOUSEMOTION, centre);
        overlayFrame();
        mouseEvent(SDL_MOUSEBUTTONDOWN, centre);
        overlayFrame();
        mouseEvent(SDL_MOUSEBUTTONUP, centre);
        overlayFrame();
    }
    // The window as the X server shows it, read back through xwd.
    RGBAImage screenshot() {
        const std::string raw = (std::filesystem::path(testing::TempDir()) / "light_guides.rgb").string();
        const std::string command = "xwd -root -silent -display " + screen.display() + " | convert xwd:- -crop " +
                                    std::to_string(kGuidesWidth) + "x" + std::to_string(kGuidesHeight) +
                                    "+0+0 -depth 8 rgb:" + raw;
        RGBAImage image{kGuidesWidth, kGuidesHeight, {}};
        if (std::system(command.c_str()) != 0) return image;
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(raw);
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            image.rgba.insert(image.rgba.end(), {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2]), 255});
        return image;
    }

    PRISMO::test::WorkloadBuilder builder;
    PresetLibraries libraries;
    PresetEditors editors;
    PRISMO::test::ScriptedServices services;
    ItemRects rects;
};

TEST_F(LightGuidesDisplayTest, TheSelectedSpotAndALampOverTheScene) {
    PresetLights& room = libraries.lights.presets["room"];
    room.lights["lamp"] = {light({-60.0f, 0.0f, 0.0f}, {1.0f, 0.8f, 0.5f}, 120.0f, 40.0f, 20.0f), true};
    interop::PointLight spot = light({110.0f, 60.0f, -40.0f}, {0.3f, 0.6f, 1.0f}, 90.0f, 25.0f, 10.0f);
    spot.direction = {0.0f, -80.0f, 0.0f};
    spot.spotMaxCosine = -0.3f;
    spot.spotFalloffCosine = -0.6f;
    room.lights["spot"] = {spot, true};
    editors.lights.state.selectedPresetName = "room";
    editors.selectedLightName = "spot";
    clickItem("Lights tab");
    // The mouse rests over the picture where nothing is drawn.
    mouseEvent(SDL_MOUSEMOTION, ImVec2(20.0f, 380.0f));
    overlayFrame();
    overlayFrame();
    ASSERT_TRUE(
        presenter
            ->presentNext(*swapChain, kGuidesClear,
                          [&](RenderCommandList* commandList, RenderFramebuffer*) { inspector->draw(commandList); })
            .presented);

    // Two filled light spheres, the spot's end sphere, the three ranges, twenty rings per cone, three handles.
    size_t filled = 0, ranges = 0, circles = 0, handles = 0;
    for (const gizmos::Shape& shape : inspector->gizmos().shapes()) {
        filled += shape.kind == gizmos::Shape::Kind::SphereFilled;
        ranges += shape.kind == gizmos::Shape::Kind::Sphere;
        circles += shape.kind == gizmos::Shape::Kind::Circle;
        handles += shape.onTop;
    }
    EXPECT_EQ(filled, 3u);
    EXPECT_EQ(ranges, 3u);
    EXPECT_EQ(circles, 40u);
    EXPECT_EQ(handles, 3u);
    // The presented image reaches the X server after the present returns; a loaded machine may show the screen before.
    RGBAImage image = screenshot();
    for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         (image.rgba.size() != size_t(kGuidesWidth) * kGuidesHeight * 4 || image.at(20, 50) != 0x1A1A26FFu) &&
         std::chrono::steady_clock::now() < limit;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        image = screenshot();
    }
    ASSERT_EQ(image.rgba.size(), size_t(kGuidesWidth) * kGuidesHeight * 4);
    // Above the picture the guides are clipped away: the clear colour stays.
    EXPECT_EQ(image.at(20, 50), 0x1A1A26FFu);
    const std::string failure = compareGolden(image, "light_guides", 2, 0.001);
    EXPECT_TRUE(failure.empty()) << failure;
}

}  // namespace
}  // namespace prismo_test
