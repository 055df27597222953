// The render hooks on the software device: the state built by the init hook, a context built in code drawn by the
// draw hook against a golden (tests/goldens/hooks_launcher.png, looked at; regenerate with
//   UI_UPDATE_GOLDENS=1 build/tests/ui_render_tests --gtest_filter='RenderHooksTest.*'
// a channel may differ by 3, at most 60 pixels of text edges beyond that), the launcher shown whenever nothing
// is, the pixel ratio, and the queries around the state's life.
#include <gtest/gtest.h>

#include "gpu_frame.h"
#include "ui/core/ui_state.h"
#include "ui/engine/context.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui/framework/ui_widgets.h"

namespace vanticui::test {
namespace {

std::vector<std::string> g_boxes;
void record_box(const char*, const char* text) { g_boxes.emplace_back(text); }

ContextId g_launcher = ContextId::null();

// A launcher-sized screen built in code: a title, a button, a slider, a radio group and a toggle.
void build_launcher() {
    g_launcher = create_context();
    g_launcher.open();
    Element* root = g_launcher.get_root_element();
    auto* column = g_launcher.create_element<Container>(root, FlexDirection::Column, JustifyContent::FlexStart);
    column->set_padding(20);
    g_launcher.create_element<Label>(column, "Quorvan Blocks", LabelStyle::Large);
    g_launcher.create_element<Button>(column, "Start game", ButtonStyle::Primary);
    g_launcher.create_element<Slider>(column, SliderType::Percent);
    auto* radio = g_launcher.create_element<Radio>(column);
    radio->add_option("One");
    radio->add_option("Two");
    g_launcher.create_element<Toggle>(column);
    g_launcher.close();
}

class RenderHooksTest : public GpuFrameTest {
protected:
    void SetUp() override {
        GpuFrameTest::SetUp();
        g_boxes.clear();
        set_message_box_backend(&record_box);
        UiHookServices services;
        services.asset_path = &ui_test_asset;
        services.create_menus = &build_launcher;
        services.launcher_context_id = [] { return g_launcher; };
        services.sample_count = 1;
        set_ui_hook_services(services);
    }
    void TearDown() override {
        deinit_hook();
        set_ui_hook_services({});
        set_message_box_backend(nullptr);
        GpuFrameTest::TearDown();
    }
    Picture present(int width, int height) {
        return frame_with(width, height, {0, 0, 0, 255},
                          [](PRISMO::RenderCommandList& l, PRISMO::RenderFramebuffer& f) { draw_hook(&l, &f); });
    }
};

TEST_F(RenderHooksTest, DrawHookShowsTheLauncherAndDrawsItOverTheFrame) {
    EXPECT_FALSE(is_any_context_shown()) << "no state before the init hook";
    init_hook(renderInterface.get(), device.get());
    ASSERT_NE(ui_state, nullptr);
    EXPECT_TRUE(g_boxes.empty());
    const Picture picture = present(640, 360);
    EXPECT_TRUE(is_context_shown(g_launcher));
    EXPECT_TRUE(near(picture.at(630, 350), {0x10, 0x10, 0x18, 255}, 1)) << "the body's background";
    const std::string failure =
        compare_golden(picture, std::string(UI_TEST_DIR) + "/goldens/hooks_launcher.png", 3, 60);
    EXPECT_TRUE(failure.empty()) << failure;
}

TEST_F(RenderHooksTest, ClosingEveryContextBringsTheLauncherBackBeforeTheGameStarts) {
    init_hook(renderInterface.get(), device.get());
    present(64, 36);
    hide_context(g_launcher);
    EXPECT_FALSE(is_any_context_shown());
    present(64, 36);
    EXPECT_TRUE(is_context_shown(g_launcher));
}

TEST_F(RenderHooksTest, PixelRatioFollowsTheFramebufferHeight) {
    init_hook(renderInterface.get(), device.get());
    struct Case {
        int height;
        float ratio;
    } cases[] = {{540, 0.5f}, {1080, 1.0f}, {216, 0.2f}};
    for (const Case& c : cases) {
        present(8, c.height);
        std::lock_guard lock(ui_state_mutex);
        EXPECT_FLOAT_EQ(ui_state->context->dp_ratio(), c.ratio) << c.height;
        EXPECT_EQ(ui_state->context->dimensions().y, c.height);
    }
}

TEST_F(RenderHooksTest, NothingIsDrawnOrAnsweredWithoutAState) {
    init_hook(renderInterface.get(), device.get());
    present(64, 36);
    deinit_hook();
    EXPECT_EQ(ui_state, nullptr);
    EXPECT_FALSE(is_any_context_shown());
    EXPECT_FALSE(is_context_capturing_input());
    const Picture picture = present(64, 36);
    EXPECT_TRUE(near(picture.at(10, 10), {0, 0, 0, 255}, 0)) << "the frame is left as it was";
}

// A graphics interface whose shaders are not SPIR-V: the interface cannot make its shaders.
class DxilOnlyInterface : public PRISMO::RenderInterface {
public:
    std::unique_ptr<PRISMO::RenderDevice> createDevice() override { return nullptr; }
    const PRISMO::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }
    PRISMO::RenderInterfaceCapabilities capabilities{PRISMO::RenderShaderFormat::DXIL};
};

TEST_F(RenderHooksTest, ObjectsTheDeviceCannotMakeLeaveTheUiUndrawnButRunning) {
    DxilOnlyInterface dxil;
    RmlRenderInterface_PRISMO handle;
    EXPECT_FALSE(handle.init(&dxil, device.get()));
    EXPECT_EQ(handle.get_rml_interface(), nullptr);
    init_hook(&dxil, device.get());
    const Picture picture = present(64, 36);
    EXPECT_TRUE(is_context_shown(g_launcher)) << "the UI runs on";
    EXPECT_TRUE(near(picture.at(10, 10), {0, 0, 0, 255}, 0)) << "nothing is drawn";
}

}  // namespace
}  // namespace vanticui::test
