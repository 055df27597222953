/*
 * Checks what the game reads from its four ports: the button word, stick position, connection
 * state, rumble and gyro. Keys and virtual pads supply the state, `poll_inputs` refreshes the list
 * of controllers behind the ports, and `read_port` fetches the result. Adding or removing a pad
 * goes through `handle_events` first and reaches the port list with the next poll. The last test
 * runs the polling side on a second thread while pads come and go on the main one.
 */
#include <atomic>
#include <cmath>
#include <thread>

#include "input_test_fixture.h"

namespace {

// The starting values are ones no successful read here yields, so outputs that were left untouched
// can be told from a real zero.
struct Pad {
    uint16_t buttons = 0xFFFF;
    float x = 9.0f, y = 9.0f;
    bool ok = false;
};

Pad read_port(int port) {
    Pad pad;
    pad.ok = vantic::get_n64_input(port, &pad.buttons, &pad.x, &pad.y);
    return pad;
}

}  // namespace

TEST(JoystickDeadzone, Table) {
    struct Case {
        int32_t setting;
        float in, out;
    };
    // With d = setting / 100, the magnitude becomes (|in| - d) / (1 - d), or 0 inside the dead
    // zone, and the sign is kept. Setting 5 turns 0.5 into 0.45 / 0.95 = 0.473684; setting 100,
    // kept at 99, turns 0.995 into 0.005 / 0.01 = 0.5.
    const Case cases[] = {
        {5, 0.04f, 0.0f},
        {5, 0.05f, 0.0f},
        {5, 1.0f, 1.0f},
        {5, -0.5f, -0.473684f},
        {5, 0.5f, 0.473684f},
        {0, -0.3f, -0.3f},
        {50, 0.75f, 0.5f},
        {50, -0.49f, 0.0f},
        // A stored 100 is kept at 99, so the divisor stays positive and full deflection stays 1.
        {100, 1.0f, 1.0f},
        {100, 0.995f, 0.5f},
        {100, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        vantic::set_joystick_deadzone(c.setting);
        float x = 0, y = 0;
        // The second axis gets the negated input, so each row also checks that both directions are
        // scaled alike.
        vantic::apply_joystick_deadzone(c.in, -c.in, &x, &y);
        EXPECT_NEAR(x, c.out, 1e-4f) << c.setting << " " << c.in;
        EXPECT_NEAR(y, -c.out, 1e-4f) << c.setting << " " << -c.in;
        EXPECT_TRUE(std::isfinite(x));
    }
    // The setting outlives this test, which has no fixture, so it goes back to the 5 that the
    // fixture uses.
    vantic::set_joystick_deadzone(5);
}

TEST_F(InputTest, KeyboardOnPortZeroKeypadOnPortOne) {
    press(SDL_SCANCODE_SPACE);
    press(SDL_SCANCODE_W);
    press(SDL_SCANCODE_KP_0);
    press(SDL_SCANCODE_KP_8);
    vantic::poll_inputs();

    Pad port0 = read_port(0);
    EXPECT_TRUE(port0.ok);
    EXPECT_EQ(port0.buttons, 0x8000);
    EXPECT_EQ(port0.x, 0.0f);
    EXPECT_EQ(port0.y, 1.0f);

    Pad port1 = read_port(1);
    EXPECT_TRUE(port1.ok);
    EXPECT_EQ(port1.buttons, 0x8000 | 0x0800) << "keypad only; Space is not read on port 1";
    EXPECT_EQ(port1.y, 0.0f);

    // Ports 2 and 3 need a controller of their own, and 4 and -1 are out of range. All four fail
    // the same way.
    for (int port : {2, 3, 4, -1}) {
        Pad other = read_port(port);
        EXPECT_FALSE(other.ok) << port;
        EXPECT_EQ(other.buttons, 0xFFFF) << "outputs untouched";
    }
    // Ports 0 and 1 report a device even with no controller attached, since the keyboard serves
    // both.
    EXPECT_EQ(vantic::get_connected_device_info(0), std::make_pair(1u, 1u));
    EXPECT_EQ(vantic::get_connected_device_info(1), std::make_pair(1u, 1u));
    EXPECT_EQ(vantic::get_connected_device_info(2), std::make_pair(0u, 0u));
}

// Presses one key at a time, so the word must equal exactly that key's bit. Escape and F must add
// nothing to it.
TEST_F(InputTest, ButtonWordFromEveryKeyboardBinding) {
    const std::pair<SDL_Scancode, uint16_t> keys[] = {
        {SDL_SCANCODE_SPACE, 0x8000},  {SDL_SCANCODE_LSHIFT, 0x4000}, {SDL_SCANCODE_Q, 0x2000},
        {SDL_SCANCODE_RETURN, 0x1000}, {SDL_SCANCODE_E, 0x0020},      {SDL_SCANCODE_R, 0x0010},
        {SDL_SCANCODE_UP, 0x0008},     {SDL_SCANCODE_LEFT, 0x0002},   {SDL_SCANCODE_DOWN, 0x0004},
        {SDL_SCANCODE_RIGHT, 0x0001},  {SDL_SCANCODE_I, 0x0800},      {SDL_SCANCODE_L, 0x0100},
        {SDL_SCANCODE_K, 0x0400},      {SDL_SCANCODE_J, 0x0200},      {SDL_SCANCODE_ESCAPE, 0x0000},
        {SDL_SCANCODE_F, 0x0000},
    };
    for (auto [scancode, bit] : keys) {
        press(scancode);
        vantic::poll_inputs();
        EXPECT_EQ(read_port(0).buttons, bit) << SDL_GetScancodeName(scancode);
        press(scancode, false);
    }
    // Return held with Alt belongs to the full-screen toggle, not to Start.
    press(SDL_SCANCODE_RETURN);
    // Writing the key array does not change SDL's modifier state, so Alt has to be set separately.
    SDL_SetModState(KMOD_LALT);
    vantic::poll_inputs();
    EXPECT_EQ(read_port(0).buttons, 0);
}

TEST_F(InputTest, ControllerStickAddsToTheKeyboardAfterTheDeadzone) {
    VirtualPad& pad = add_pad();
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -16384);
    press(SDL_SCANCODE_D);
    vantic::poll_inputs();
    Pad port0 = read_port(0);
    // -16384 is about -0.5, which the dead zone of 5 turns into -0.473684; the D key then adds a
    // full 1.
    EXPECT_NEAR(port0.x, 1.0f - 0.473684f, 1e-4f);

    // C_LEFT answers the right stick past half way and button Y.
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -20000);
    // No poll comes between these changes and the reads: a port read sees the pad's current axes
    // and buttons.
    EXPECT_EQ(read_port(0).buttons, 0x0002);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -10000);
    EXPECT_EQ(read_port(0).buttons, 0x0000);
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_EQ(read_port(0).buttons, 0x0002);
    // Triggers are axes 5 and 6: Z and R.
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // Button Y is still held, so its 0x0002 stays in the word beside the two triggers.
    EXPECT_EQ(read_port(0).buttons, 0x0002 | 0x2000 | 0x0010);
    // Port 1 has no controller: nothing of this pad reaches it.
    EXPECT_EQ(read_port(1).buttons, 0);

    // The stick never exceeds full deflection.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    press(SDL_SCANCODE_W);
    Pad full = read_port(0);
    // SDL counts up as negative, so the stick and W both push towards +1, and their sum is cut to
    // 1.
    EXPECT_EQ(full.y, 1.0f);
}

TEST_F(InputTest, MenuCaptureZeroesEveryPort) {
    add_pad();
    add_pad();
    add_pad();
    press(SDL_SCANCODE_SPACE);
    press(SDL_SCANCODE_KP_0);
    press(SDL_SCANCODE_W);
    vantic::poll_inputs();
    // Set after the poll, so it is the port read that must ask the hook. The ports still report
    // success, and only their contents become zero.
    ui.capturing = true;
    for (int port = 0; port < 4; port++) {
        Pad pad = read_port(port);
        EXPECT_EQ(pad.ok, port < 3) << port;
        if (port < 3) {
            EXPECT_EQ(pad.buttons, 0) << port;
            EXPECT_EQ(pad.x, 0.0f) << port;
            EXPECT_EQ(pad.y, 0.0f) << port;
        }
    }
}

TEST_F(InputTest, PortOrderFollowsConnectionOrderAfterReplugging) {
    VirtualPad& first = add_pad();
    VirtualPad& second = add_pad();
    vantic::poll_inputs();
    EXPECT_EQ(vantic::get_gamepad_count(), 2);
    first.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(read_port(0).buttons, 0x8000);
    EXPECT_EQ(read_port(1).buttons, 0);
    EXPECT_EQ(vantic::get_connected_device_info(2), std::make_pair(0u, 0u));

    SDL_JoystickID old_id = first.id;
    remove_pad(first);
    // Attaching again gives the pad a new instance id, so it joins the end of the order and does
    // not get its old port back.
    first.attach();
    vantic::handle_events();
    EXPECT_NE(first.id, old_id);
    vantic::poll_inputs();
    EXPECT_EQ(vantic::get_gamepad_count(), 2);
    first.button(SDL_CONTROLLER_BUTTON_B, true);
    second.button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(read_port(0).buttons, 0x1000) << "the other controller moved to port 0";
    EXPECT_EQ(read_port(1).buttons, 0x0001) << "button B is C-right's second binding";
    first.button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_EQ(read_port(1).buttons, 0x4000 | 0x0001);

    // A removed controller is closed once no port reads it any more.
    EXPECT_EQ(SDL_GameControllerFromInstanceID(old_id), nullptr);
    SDL_JoystickID second_id = second.id;
    // Handling the removal leaves the controller open while the port list still refers to it. The
    // next poll drops it from the list, closes it and moves the remaining pad to port 0.
    remove_pad(second);
    EXPECT_NE(SDL_GameControllerFromInstanceID(second_id), nullptr) << "port 0 still lists it until the next poll";
    vantic::poll_inputs();
    EXPECT_EQ(SDL_GameControllerFromInstanceID(second_id), nullptr);
    EXPECT_EQ(vantic::get_gamepad_count(), 1);
    EXPECT_EQ(read_port(0).buttons, 0x4000 | 0x0001);
}

TEST_F(InputTest, ThirdPortAppearsWithTheThirdController) {
    add_pad();
    add_pad();
    vantic::poll_inputs();
    EXPECT_FALSE(read_port(2).ok);
    add_pad();
    vantic::poll_inputs();
    EXPECT_TRUE(read_port(2).ok);
    EXPECT_FALSE(read_port(3).ok);
    EXPECT_EQ(vantic::get_connected_device_info(2), std::make_pair(1u, 1u));
    EXPECT_EQ(vantic::get_connected_device_info(3), std::make_pair(0u, 0u));
}

TEST_F(InputTest, RumbleRampsUpAndDecays) {
    VirtualPad& pad = add_pad();
    vantic::poll_inputs();
    EXPECT_TRUE(pad.rumbles.empty());
    vantic::set_rumble(0, true);
    // There is no port 7; the request must change nothing in what the pad on port 0 receives.
    vantic::set_rumble(7, true);
    for (int i = 0; i < 3; i++) vantic::update_rumble();
    // strength 25: 16383 x (3 - 2l) l^2 for l = 0.17, 0.34, 0.51.
    ASSERT_EQ(pad.rumbles.size(), 3u);
    EXPECT_EQ(pad.rumbles[0], std::make_pair(Uint16(0), Uint16(1259)));
    EXPECT_EQ(pad.rumbles[1], std::make_pair(Uint16(0), Uint16(4393)));
    EXPECT_EQ(pad.rumbles[2], std::make_pair(Uint16(0), Uint16(8437)));

    vantic::set_rumble(0, false);
    for (int i = 0; i < 40; i++) vantic::update_rumble();
    ASSERT_GE(pad.rumbles.size(), 5u);
    EXPECT_EQ(pad.rumbles.back(), std::make_pair(Uint16(0), Uint16(0)));
    // Each command must be weaker than the one before, so the closing zero can be sent only once.
    for (size_t i = 4; i < pad.rumbles.size(); i++) {
        EXPECT_LT(pad.rumbles[i].second, pad.rumbles[i - 1].second);
    }
    size_t sent = pad.rumbles.size();
    vantic::update_rumble();
    EXPECT_EQ(pad.rumbles.size(), sent) << "nothing more once the level rests at 0";

    // A strength above 100 is kept at 100: full rumble is the motor's maximum, not a wrapped value.
    vantic::set_rumble_strength(250);
    vantic::set_rumble(0, true);
    // Six steps of 0.17 pass 1 and stop there, where the curve gives (3 - 2) x 1 = 1, hence the
    // full 65535.
    for (int i = 0; i < 6; i++) vantic::update_rumble();
    EXPECT_EQ(pad.rumbles.back(), std::make_pair(Uint16(0), Uint16(65535)));
}

TEST_F(InputTest, GyroTurnsIntoPlayerSpaceRotation) {
    // Sensor data for a controller the table does not know yet creates its entry.
    SDL_Event accel{};
    accel.type = SDL_CONTROLLERSENSORUPDATE;
    accel.csensor.which = 4242;
    accel.csensor.sensor = SDL_SENSOR_ACCEL;
    // One standard gravity along this axis stands for a controller lying flat.
    accel.csensor.data[1] = 9.80665f;
    push(accel);
    SDL_Event gyro = accel;
    gyro.csensor.sensor = SDL_SENSOR_GYRO;
    // SDL reports gyro rates in radians per second, so 90 degrees are divided by the degrees in a
    // radian.
    gyro.csensor.data[1] = 90.0f / 57.29578f;
    push(gyro);
    vantic::handle_events();
    vantic::poll_inputs();

    float x = 1, y = 1;
    vantic::get_gyro_deltas(&x, &y);
    EXPECT_EQ(x, 0.0f) << "sensitivity 0";
    vantic::set_gyro_sensitivity(100);
    vantic::get_gyro_deltas(&x, &y);
    EXPECT_NEAR(x, 0.0f, 1e-4f);
    // Lying flat, a turn about the vertical axis is pure yaw.
    EXPECT_NEAR(y, 90.0f, 1e-3f);
    // No poll in between: sensitivity is applied at the read, so the same motion now gives 90 x
    // 0.5 = 45.
    vantic::set_gyro_sensitivity(50);
    vantic::get_gyro_deltas(&x, &y);
    EXPECT_NEAR(y, 45.0f, 1e-3f);
    EXPECT_EQ(vantic::get_gamepad_count(), 0) << "an entry without a handle has no port";

    // The next poll hands out only what arrived since.
    vantic::poll_inputs();
    vantic::get_gyro_deltas(&x, &y);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(InputTest, ControllersComeAndGoWhileAGameThreadReads) {
    std::atomic<bool> done{false};
    std::thread game([&] {
        while (!done) {
            vantic::poll_inputs();
            for (int port = 0; port < 4; port++) read_port(port);
            vantic::update_rumble();
        }
        // Rumbling a controller that just went away leaves an SDL error in this thread's storage.
        SDL_TLSCleanup();
    });
    // Rumble is switched on so that the other thread has commands to send while the pads are being
    // attached and removed.
    vantic::set_rumble(0, true);
    for (int round = 0; round < 20; round++) {
        VirtualPad& pad = add_pad();
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
        remove_pad(pad);
        // Dropped only after the detach, because SDL holds a pointer to the pad as its user data.
        pads.pop_back();
    }
    done = true;
    game.join();
    vantic::poll_inputs();
    EXPECT_EQ(vantic::get_gamepad_count(), 0);
}
