// The UI in a window of its own X server: the init hook, a context built in code (a label, a button, a slider, a
// radio group, a toggle and an image from a queued PNG) drawn by the draw hook over every cleared swap-chain image,
// checked on the X server's screenshot against goldens (tests/goldens/window_*.png, looked at; a channel may differ
// by 3, at most 80 pixels of text edges beyond that; regenerate with
//   UI_UPDATE_GOLDENS=1 build/tests/ui_window_tests
// on a mismatch "<name>.actual.png" and "<name>.diff.png" are written in the working folder), and arrow keys
// typed by xdotool moving the focus.
#include "ui_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/core/ui_state.h"
#include "ui/framework/ui_render_hooks.h"
#include "ui/framework/ui_value_widgets.h"
#include "ui/framework/ui_widgets.h"

namespace vanticui::test {
namespace {

constexpr int kTolerance = 3;
constexpr int kMaxBad = 80;

std::string golden(const std::string& name) { return std::string(UI_TEST_DIR) + "/goldens/" + name; }

// A 16×16 PNG of four 8×8 quadrants: red, green / blue, white.
std::vector<char> quadrant_png() {
    Picture tile{16, 16, std::vector<uint8_t>(16 * 16 * 4)};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int quadrant = (y / 8) * 2 + x / 8;
            static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            uint8_t* p = &tile.rgba[(size_t(y) * 16 + x) * 4];
            p[0] = colours[quadrant][0];
            p[1] = colours[quadrant][1];
            p[2] = colours[quadrant][2];
            p[3] = 255;
        }
    }
    return encode_png(tile);
}

ContextId g_demo = ContextId::null();

void build_demo() {
    g_demo = create_context();
    g_demo.open();
    Element* root = g_demo.get_root_element();
    auto* column = g_demo.create_element<Container>(root, FlexDirection::Column, JustifyContent::FlexStart);
    column->set_padding(40);
    g_demo.create_element<Label>(column, "Quorvan Blocks", LabelStyle::Large);
    auto* button = g_demo.create_element<Button>(column, "Start game", ButtonStyle::Primary);
    auto* slider = g_demo.create_element<Slider>(column, SliderType::Percent);
    auto* radio = g_demo.create_element<Radio>(column);
    radio->add_option("One");
    radio->add_option("Two");
    auto* toggle = g_demo.create_element<Toggle>(column);
    for (Element* e : {static_cast<Element*>(button), static_cast<Element*>(slider), static_cast<Element*>(toggle)}) {
        e->set_nav_auto(NavDirection::Up);
        e->set_nav_auto(NavDirection::Down);
    }
    auto* image = g_demo.create_element<Image>(column, "demo-tile");
    image->set_width(64);
    image->set_height(64);
    g_demo.close();
}

class UiWindowDemo : public UiWindowTest {
protected:
    void SetUp() override {
        UiWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        UiHookServices services;
        services.window = [this] { return window; };
        services.asset_path = &ui_test_asset;
        services.create_menus = &build_demo;
        services.launcher_context_id = [] { return g_demo; };
        services.sample_count = 1;
        set_ui_hook_services(services);
        init_hook(renderInterface.get(), device.get());
        queue_image_from_bytes_file("demo-tile", quadrant_png());
    }
    void TearDown() override {
        if (window != nullptr) deinit_hook();
        set_ui_hook_services({});
        UiWindowTest::TearDown();
    }
    void expect_golden(const Picture& picture, const std::string& name) {
        const std::string failure = compare_golden(picture, golden(name), kTolerance, kMaxBad);
        EXPECT_TRUE(failure.empty()) << failure;
    }
};

// Pixels worked out by hand at the window's pixel ratio 540 / 1080 = 0.5: the body's #101018, the 40 dp padding
// and 64 dp image as 20 and 32 pixels, and the primary button's background, (185,125,242) at alpha 13 unfocused and
// 76 focused, over the body.
constexpr Rgba kBody{16, 16, 24, 255};
constexpr Rgba kButtonPlain{24, 21, 35, 255};
constexpr Rgba kButtonFocused{66, 48, 89, 255};
constexpr Rgba kHandlePlain{204, 204, 204, 255};
constexpr int kButtonX = 150, kButtonY = 65;
constexpr int kHandleX = 112, kHandleY = 80;

// The focused handle pulses between (23,214,232) and (162,239,246); any point of that segment will do.
bool on_pulse(Rgba c) {
    const float t = float(c.r - 23) / float(162 - 23);
    if (t < -0.02f || t > 1.02f) return false;
    return std::abs(c.g - (214 + t * 25)) <= 2 && std::abs(c.b - (232 + t * 14)) <= 2;
}

TEST_F(UiWindowDemo, DrawsTheContextBuiltInCodeOverEachClearedFrame) {
    present();
    present();
    const Picture shot = screenshot();
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    EXPECT_TRUE(near(shot.at(900, 500), kBody, 0));
    EXPECT_TRUE(near(shot.at(kButtonX, kButtonY), kButtonPlain, 1));
    EXPECT_TRUE(near(shot.at(kHandleX, kHandleY), kHandlePlain, 1));
    // The queued PNG's quadrants, 8 texels filtered onto 16 pixels from the padding's left edge: pixel i samples at
    // texel (i + 0.5) / 2, so pixels 15 and 16 mix the two quadrants 3:1 and 1:3, every other one is a texel's own.
    int top = 100;
    while (top < 200 && !near(shot.at(28, top), {255, 0, 0, 255}, 0)) top++;
    ASSERT_LT(top, 200) << "no image";
    const struct {
        int x, y, tolerance;
        Rgba colour;
    } texels[] = {{20, 0, 0, {255, 0, 0, 255}},
                  {34, 0, 0, {255, 0, 0, 255}},
                  {35, 0, 2, {191, 64, 0, 255}},
                  {36, 0, 2, {64, 191, 0, 255}},
                  {37, 14, 0, {0, 255, 0, 255}},
                  {20, 17, 0, {0, 0, 255, 255}},
                  {51, 31, 0, {255, 255, 255, 255}},
                  {52, 0, 0, kBody},
                  {19, 31, 0, kBody},
                  {20, 32, 0, kBody}};
    for (const auto& t : texels) {
        EXPECT_TRUE(near(shot.at(t.x, top + t.y), t.colour, t.tolerance)) << t.x << "," << top + t.y;
    }
    expect_golden(shot, "window_demo.png");
}

TEST_F(UiWindowDemo, ArrowKeysMoveTheFocus) {
    present();
    // The first key settles keyboard mode and focuses the first focusable element; the next ones navigate.
    press("Down");
    const Picture on_button = screenshot();
    EXPECT_TRUE(near(on_button.at(kButtonX, kButtonY), kButtonFocused, 1));
    EXPECT_TRUE(near(on_button.at(kHandleX, kHandleY), kHandlePlain, 1));
    expect_golden(on_button, "window_focus_button.png");

    press("Down");
    const Picture on_slider = screenshot();
    EXPECT_TRUE(near(on_slider.at(kButtonX, kButtonY), kButtonPlain, 1));
    const Rgba handle = on_slider.at(kHandleX, kHandleY);
    EXPECT_TRUE(on_pulse(handle)) << handle.r << "," << handle.g << "," << handle.b;

    press("Up");
    const Picture back = screenshot();
    EXPECT_TRUE(near(back.at(kButtonX, kButtonY), kButtonFocused, 1));
    EXPECT_TRUE(near(back.at(kHandleX, kHandleY), kHandlePlain, 1));
}

}  // namespace
}  // namespace vanticui::test
