/*
 * Reads input bindings through the data model the controls tab is bound to, checking addressing,
 * device switching and capture state. The bindings, the model registry and the capture state are
 * shared by the whole program, so the fixture resets them around each test. Helpers walk an
 * address one entry at a time, as a document expression would, and turn the result into text.
 */
#include "ui/menus/controls_model.h"

#include <gtest/gtest.h>

#include "game/input/bindings.h"
#include "game/settings/settings_files.h"
#include "model_fixture.h"
#include "ui/menus/input_capture.h"
#include "ui/menus/menu_models.h"

namespace vanticui {
namespace {

class ControlsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture_state() = CaptureState{};
        qvc::reset_input_bindings();
        ASSERT_TRUE(make_controls_bindings(*host.context));
        model = host.context->get_data_model("controls_model");
    }
    void TearDown() override {
        // Tests overwrite bindings of either device, so both sets go back to their defaults.
        qvc::reset_kb_input_bindings();
        qvc::reset_cont_input_bindings();
        menu_models() = MenuModels{};
        capture_state() = CaptureState{};
    }
    qrml::DataVariable at(std::vector<qrml::AddressEntry> address) {
        qrml::DataVariable v = model->variable("inputs");
        for (const auto& entry : address) {
            // Once a step finds nothing, the invalid variable is carried to the end instead of
            // being asked for a child.
            v = v ? v.child(entry) : v;
        }
        return v;
    }
    std::string text(std::vector<qrml::AddressEntry> address) {
        qrml::Variant out;
        qrml::DataVariable v = at(std::move(address));
        // The marker keeps a failed lookup apart from an unbound slot, whose text may be empty.
        return v && v.get(out) ? out.to_string() : "<nothing>";
    }
    test::ModelHost host;
    qrml::DataModel* model = nullptr;
};

TEST_F(ControlsModelTest, AddressesByIndexAndByName) {
    // Filling the second slot makes both address forms return a real binding. DPAD_UP is entry 10
    // of the array.
    vantic::set_input_binding(vantic::GameInput::DPAD_UP, 1, vantic::InputDevice::Controller,
                              {vantic::kInputTypeControllerButton, 11});
    std::string by_name = text({{"DPAD_UP", -1}, {"", 1}});
    EXPECT_NE(by_name, "");
    EXPECT_EQ(by_name, text({{"array", -1}, {"", 10}, {"", 1}}));
    EXPECT_EQ(text({{"NOT_AN_INPUT", -1}, {"", 0}}), "<nothing>");
    // The array has 21 inputs with two slots each, so 21 and slot 2 are the first indices past the
    // end.
    EXPECT_EQ(text({{"array", -1}, {"", 21}, {"", 0}}), "<nothing>");
    EXPECT_EQ(text({{"A", -1}, {"", 2}}), "<nothing>");
    EXPECT_EQ(at({{"array", -1}}).size(), 21);
    EXPECT_EQ(at({{"B", -1}}).size(), 2);
    EXPECT_FALSE(at({{"A", -1}, {"", 0}}).set(qrml::Variant("x"))) << "bindings are read-only";
}

TEST_F(ControlsModelTest, DeviceSwitchAndResetsKeepTheOtherDevice) {
    std::string controller = text({{"A", -1}, {"", 0}});
    toggle_input_device();
    std::string keyboard = text({{"A", -1}, {"", 0}});
    EXPECT_NE(controller, keyboard);
    // Emptying the controller slot makes it differ from its default; if the keyboard reset touched
    // both devices, the slot would be filled again.
    vantic::set_input_binding(vantic::GameInput::A, 0, vantic::InputDevice::Controller, {});
    qvc::reset_kb_input_bindings();
    EXPECT_EQ(vantic::get_input_binding(vantic::GameInput::A, 0, vantic::InputDevice::Controller),
              vantic::InputField{});
}

TEST_F(ControlsModelTest, CaptureNamesAndTransforms) {
    qrml::Variant out;
    ASSERT_TRUE(model->variable("active_binding_input").get(out));
    EXPECT_EQ(out.to_string(), "NONE");
    ASSERT_TRUE(model->variable("active_binding_slot").get(out));
    EXPECT_EQ(out.to_int(), -1);
    // Input 19 is ACCEPT_MENU, so the variable has to turn the index into its enum name.
    ASSERT_TRUE(start_input_capture(19, 1));
    ASSERT_TRUE(model->variable("active_binding_input").get(out));
    EXPECT_EQ(out.to_string(), "ACCEPT_MENU");
    vantic::cancel_scanning_input();
    ASSERT_TRUE(model->variable("input_count").get(out));
    EXPECT_EQ(out.to_int(), 21);
}

}  // namespace
}  // namespace vanticui
