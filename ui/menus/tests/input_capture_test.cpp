/*
 * Exercises the capture of a new input for a binding: a capture is started for a row and slot,
 * then ended by a finished scan or a cancel, and the tests look at the stored binding, the scanned
 * index and the menu variables marked dirty. The capture state and the menu model handles are
 * shared globals, so the fixture resets both around each test. Marks are counted on models made
 * after the capture began, which keeps those of the start apart from those of the end. The hooks
 * given to the input layer must act on the same capture.
 */
#include "ui/menus/input_capture.h"

#include <gtest/gtest.h>

#include "game/input/bindings.h"
#include "model_fixture.h"
#include "ui/menus/menu_models.h"
#include "ui/menus/mod_menu.h"

namespace vanticui {
namespace {

// Model and variable pairs that must be dirty once a capture ends. Finishing and cancelling are
// held to the same list, so a variable added to one path has to be added to the other and to the
// expected count of 6.
const char* const kEndDirty[][2] = {
    {"controls_model", "inputs"},
    {"controls_model", "active_binding_input"},
    {"controls_model", "active_binding_slot"},
    {"nav_help_model", "nav_help__accept"},
    {"nav_help_model", "nav_help__exit"},
    {"graphics_model", "gfx_help__apply"},
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture_state() = CaptureState{};
        remake_models();
    }
    // The global handles are dropped here, while the host they point into still exists; the models
    // member goes only when the fixture is destroyed.
    void TearDown() override {
        menu_models() = MenuModels{};
        capture_state() = CaptureState{};
    }
    // Swaps in a new host, whose variables carry no marks from earlier calls. All three handles
    // must be set again, because replacing the host destroys the contexts behind the old ones.
    void remake_models() {
        models = std::make_unique<test::ModelHost>();
        MenuModels& m = menu_models();
        m.controls = models->context->create_data_model("controls_model").get_model_handle();
        m.nav_help = models->context->create_data_model("nav_help_model").get_model_handle();
        m.graphics = models->context->create_data_model("graphics_model").get_model_handle();
    }
    bool dirty(const char* model, const char* name) { return models->context->get_data_model(model)->dirty(name); }
    int dirty_count() {
        int n = 0;
        for (const auto& entry : kEndDirty) {
            // A bool adds as 0 or 1, so the sum is the number of marked pairs.
            n += dirty(entry[0], entry[1]);
        }
        return n;
    }
    std::unique_ptr<test::ModelHost> models;
};

TEST_F(CaptureTest, FinishStoresTheFieldAndMarksSix) {
    vantic::InputField field{vantic::kInputTypeKeyboard, 44};
    ASSERT_TRUE(start_input_capture(10, 1));
    EXPECT_EQ(vantic::get_scanned_input_index(), 10);
    // Starting a capture may mark variables too; new models make the count of 6 belong to the
    // finish alone.
    remake_models();
    vantic::finish_scanning_input(field);
    EXPECT_EQ(vantic::get_input_binding(vantic::GameInput::DPAD_UP, 1, vantic::InputDevice::Controller), field);
    EXPECT_EQ(vantic::get_scanned_input_index(), -1);
    EXPECT_EQ(capture_state().scanned_binding_index, -1);
    EXPECT_EQ(dirty_count(), 6);
}

TEST_F(CaptureTest, FinishWithoutCaptureIsIgnored) {
    vantic::InputField before = vantic::get_input_binding(vantic::GameInput::A, 0, vantic::InputDevice::Controller);
    vantic::finish_scanning_input({vantic::kInputTypeKeyboard, 4});
    EXPECT_EQ(vantic::get_input_binding(vantic::GameInput::A, 0, vantic::InputDevice::Controller), before);
    EXPECT_EQ(dirty_count(), 0);
}

TEST_F(CaptureTest, OutOfRangeRowsAndSlotsStartNothing) {
    struct Case {
        int input, slot;
    };
    // Rows run from 0 to 20 and slots from 0 to 1: 21 and 2 are the first values refused, -1 fails
    // on either side, and the largest int must not wrap into range. Row 20 is accepted below.
    for (Case c : {Case{-1, 0}, Case{21, 0}, Case{0, 2}, Case{0, -1}, Case{2147483647, 1}}) {
        EXPECT_FALSE(start_input_capture(c.input, c.slot)) << c.input << " " << c.slot;
        EXPECT_EQ(vantic::get_scanned_input_index(), -1);
    }
    EXPECT_TRUE(start_input_capture(20, 0));
    vantic::cancel_scanning_input();
}

TEST_F(CaptureTest, CancelKeepsTheBindingAndMarksTheSameSix) {
    vantic::InputField before = vantic::get_input_binding(vantic::GameInput::B, 0, vantic::InputDevice::Keyboard);
    // Switching first makes the capture run with device 1, so the keyboard binding is the one a
    // faulty cancel would overwrite.
    toggle_input_device();
    ASSERT_EQ(capture_state().cur_device, 1);
    ASSERT_TRUE(start_input_capture(1, 0));
    remake_models();
    vantic::cancel_scanning_input();
    EXPECT_EQ(vantic::get_input_binding(vantic::GameInput::B, 0, vantic::InputDevice::Keyboard), before);
    EXPECT_EQ(vantic::get_scanned_input_index(), -1);
    EXPECT_EQ(dirty_count(), 6);
}

TEST_F(CaptureTest, InputLayerHooksReachTheMenus) {
    vantic::InputUiHooks hooks;
    add_menu_input_hooks(hooks);
    ASSERT_TRUE(hooks.toggle_fullscreen && hooks.open_quit_game_prompt && hooks.cancel_scanning_input &&
                hooks.get_scanned_input_index);
    ASSERT_TRUE(start_input_capture(7, 1));
    EXPECT_EQ(hooks.get_scanned_input_index(), 7);
    hooks.cancel_scanning_input();
    EXPECT_EQ(hooks.get_scanned_input_index(), -1);
    EXPECT_EQ(hooks.process_game_started, &process_game_started) << "the mod menu answers that one";
}

TEST_F(CaptureTest, DeviceSwitchMarksItsTwoVariables) {
    toggle_input_device();
    EXPECT_TRUE(dirty("controls_model", "input_device_is_keyboard"));
    EXPECT_TRUE(dirty("controls_model", "inputs"));
    toggle_input_device();
    EXPECT_EQ(capture_state().cur_device, 0);
}

}  // namespace
}  // namespace vanticui
