/*
 * Loads and saves settings in temporary folders, then compares both the text of the files and the
 * values in force. The usual path writes the input files, moves the settings to odd values, calls
 * a load function and reads everything back. The settings are process-wide and outlive a test, so
 * a test has to start from values other than those it expects, or a load that did nothing would
 * pass. The first-start texts are the expected result both of a first load and of a save made
 * after defaults were loaded.
 */
#include "game/settings/settings_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "console/os/renderer.h"
#include "game/settings/graphics_settings.h"
#include "game/settings/settings_json.h"
#include "game/settings/user_settings.h"
#include "test_folder.h"

namespace {

using qvc::testing::read_file;
using qvc::testing::TestFolder;
using qvc::testing::write_file;

// Compared byte for byte, so key order, the four-space indent and the missing final newline all
// count. The keys are in alphabetical order, as nlohmann::json sorts them by default; a new
// setting belongs at its sorted place.
const char* const kGeneralFirstStart = R"({
    "background_input_mode": "On",
    "debug_mode": false,
    "gyro_sensitivity": 0,
    "joystick_deadzone": 5,
    "mouse_sensitivity": 0,
    "rumble_strength": 25
})";

// The game's own options sit in the nested "qvc" object, which is sorted among the outer keys like
// any other. The defaults here must agree with the "vantic" preset named in it, since loading
// works the preset out from the values.
const char* const kGraphicsFirstStart = R"({
    "api_option": "Auto",
    "ar_option": "Original",
    "developer_mode": false,
    "ds_option": 1,
    "hpfb_option": "Auto",
    "hr_option": "Full",
    "msaa_option": "MSAA2X",
    "qvc": {
        "frame_interpolation": true,
        "framerate": "60",
        "framerate_custom": 60,
        "preset": "vantic",
        "resolution": "Window",
        "shader": "",
        "widescreen": "default",
        "widescreen_shaders_on_borders": false
    },
    "res_option": "Auto",
    "rr_manual_value": 60,
    "rr_option": "Original",
    "wm_option": "Windowed"
})";

const char* const kSoundFirstStart = R"({
    "main_volume": 100
})";

// The expected controls text is kept in a data file. QVC_SETTINGS_TEST_DATA must name its folder
// before the test runs, because the result of getenv goes straight into a path, which must not be
// built from null.
std::string controls_first_start() {
    return read_file(std::filesystem::path(std::getenv("QVC_SETTINGS_TEST_DATA")) / "controls_first_start.json");
}

const char* const kFileNames[] = {"general.json", "graphics.json", "controls.json", "sound.json"};

// Any name not listed falls through to the sound text, so a new settings file needs its own branch
// here as well as an entry in kFileNames.
std::string first_start_text(const std::string& name) {
    if (name == "general.json") return kGeneralFirstStart;
    if (name == "graphics.json") return kGraphicsFirstStart;
    if (name == "controls.json") return controls_first_start();
    return kSoundFirstStart;
}

// Moves every setting away from its default so that a load has something to undo.
void scramble_settings() {
    vantic::set_background_input_mode(vantic::BackgroundInputMode::Off);
    vantic::set_rumble_strength(77);
    vantic::set_gyro_sensitivity(33);
    vantic::set_mouse_sensitivity(44);
    vantic::set_joystick_deadzone(20);
    qvc::set_debug_mode_enabled(true);
    qvc::set_main_volume(7);
    // Fills both binding slots of both devices for each input, so a default that is an empty
    // binding must also be restored explicitly by a load.
    for (int i = 0; i < vantic::get_num_inputs(); i++) {
        for (auto device : {vantic::InputDevice::Keyboard, vantic::InputDevice::Controller}) {
            vantic::set_input_binding(vantic::GameInput(i), 0, device, {1, 99});
            vantic::set_input_binding(vantic::GameInput(i), 1, device, {1, 98});
        }
    }
    // Starts from a default-constructed config, so only the two fields set here differ from its
    // defaults.
    palimon::renderer::GraphicsConfig odd;
    odd.msaa_option = palimon::renderer::Antialiasing::MSAA8X;
    odd.wm_option = palimon::renderer::WindowMode::Fullscreen;
    palimon::renderer::set_graphics_config(odd);
    qvc::ExtraGraphicsConfig extra;
    extra.preset = "custom";
    extra.shader = "crt";
    qvc::set_extra_graphics_config(extra);
}

// Each value here differs from the one scramble_settings sets, for example 25 against 77 for
// rumble, so the checks fail if a load leaves the old values in place.
void expect_general_defaults() {
    EXPECT_EQ(vantic::get_background_input_mode(), vantic::BackgroundInputMode::On);
    EXPECT_EQ(vantic::get_rumble_strength(), 25);
    EXPECT_EQ(vantic::get_gyro_sensitivity(), 0);
    EXPECT_EQ(vantic::get_mouse_sensitivity(), 0);
    EXPECT_EQ(vantic::get_joystick_deadzone(), 5);
    EXPECT_FALSE(qvc::get_debug_mode_enabled());
}

}  // namespace

TEST(SettingsFiles, FirstStartWritesTheDefaultFiles) {
    TestFolder folder;
    scramble_settings();
    // Neither "nested" nor "data" exists yet, so the load has to create the whole path before it
    // can write. With no earlier files there is nothing to keep, hence no ".bak", and a finished
    // write leaves no ".temp".
    qvc::load_config(folder.path() / "nested" / "data");
    auto data = folder.path() / "nested" / "data";
    for (const char* name : kFileNames) {
        EXPECT_EQ(read_file(data / name), first_start_text(name)) << name;
        EXPECT_FALSE(std::filesystem::exists(data / (std::string(name) + ".bak"))) << name;
        EXPECT_FALSE(std::filesystem::exists(data / (std::string(name) + ".temp"))) << name;
    }
    expect_general_defaults();
    EXPECT_EQ(qvc::get_main_volume(), 100);
    EXPECT_EQ(qvc::get_extra_graphics_config(), qvc::ExtraGraphicsConfig{});
}

// An empty object is a valid file whose keys are all absent. It therefore counts as loaded, gives
// defaults in memory and stays untouched on disk, unlike a missing or damaged file, which is
// replaced by the defaults.
TEST(SettingsFiles, EmptyObjectsLoadDefaultsAndAreNotRewritten) {
    TestFolder folder;
    for (const char* name : kFileNames) write_file(folder / name, "{}");
    scramble_settings();
    qvc::load_config(folder.path());

    for (const char* name : kFileNames) {
        EXPECT_EQ(read_file(folder / name), "{}") << name;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / (std::string(name) + ".bak"))) << name;
    }
    expect_general_defaults();
    EXPECT_EQ(qvc::get_main_volume(), 100);
    // Borders are on by default, so the aspect ratio is Original and the settings are the "vantic" preset.
    palimon::renderer::GraphicsConfig expected;
    expected.ar_option = palimon::renderer::AspectRatio::Original;
    EXPECT_EQ(palimon::renderer::get_graphics_config(), expected);
    EXPECT_EQ(qvc::get_extra_graphics_config().preset, "vantic");
    EXPECT_EQ(vantic::get_input_binding(vantic::GameInput::C_UP, 1, vantic::InputDevice::Controller),
              (vantic::InputField{3, 8}));
    // This input has no second keyboard binding by default. The load must clear the {1, 98} left
    // by scramble_settings, not just skip the empty slot.
    EXPECT_EQ(vantic::get_input_binding(vantic::GameInput::A, 1, vantic::InputDevice::Keyboard), vantic::InputField{});

    // Saving afterwards produces the first-start files again.
    qvc::save_config(folder.path());
    for (const char* name : kFileNames) {
        EXPECT_EQ(read_file(folder / name), first_start_text(name)) << name;
        EXPECT_EQ(read_file(folder.path() / (std::string(name) + ".bak")), "{}") << name;
    }
}

TEST(SettingsFiles, DamagedFileWithoutBackupIsRewrittenAndKeptAsBackup) {
    // Four ways to fail parsing: no text at all, an object cut off before its brace, plain words,
    // and a number that is well formed but too large for a double. The last one must be handled
    // like a syntax error.
    const char* const damaged_texts[] = {"", "{\"rumble_strength\": 40", "not json at all", "{\"a\": 1e400}"};
    for (const char* name : kFileNames) {
        for (const char* damaged : damaged_texts) {
            // A new folder for each pair of name and text, so that no backup from an earlier round
            // can be found. The other three files are missing and are written with their defaults.
            TestFolder folder;
            write_file(folder / name, damaged);
            scramble_settings();
            qvc::load_config(folder.path());
            EXPECT_EQ(read_file(folder / name), first_start_text(name)) << name << " / " << damaged;
            EXPECT_EQ(read_file(folder.path() / (std::string(name) + ".bak")), damaged) << name;
        }
    }
    expect_general_defaults();
}

// Covers both ways to reach a backup: general.json is damaged and sound.json is missing. The
// expected 60 and 35 are not the defaults 25 and 100, so they can only come from the backups. A
// load that succeeds through a backup leaves the main file as it is, even when that file is
// absent.
TEST(SettingsFiles, DamagedFileWithGoodBackupLoadsTheBackupAndWritesNothing) {
    TestFolder folder;
    write_file(folder / "general.json", "{\"rumble_strength\": ");
    write_file(folder / "general.json.bak", "{\"rumble_strength\": 60}");
    write_file(folder / "sound.json.bak", "{\"main_volume\": 35}");
    qvc::load_config(folder.path());
    EXPECT_EQ(vantic::get_rumble_strength(), 60);
    EXPECT_EQ(qvc::get_main_volume(), 35);
    EXPECT_EQ(read_file(folder / "general.json"), "{\"rumble_strength\": ");
    EXPECT_FALSE(std::filesystem::exists(folder / "sound.json"));

    // The next save puts a new file in place and keeps the damaged text as the backup.
    qvc::save_config(folder.path());
    EXPECT_EQ(read_file(folder / "general.json.bak"), "{\"rumble_strength\": ");
    EXPECT_NE(read_file(folder / "general.json").find("\"rumble_strength\": 60"), std::string::npos);
}

TEST(SettingsFiles, GeneralValuesOfTheWrongTypeOrRangeDoNotStopStartUp) {
    struct Case {
        const char* json;
        int32_t rumble, deadzone, gyro;
        bool debug;
        vantic::BackgroundInputMode mode;
    };
    using vantic::BackgroundInputMode;
    // A value of the wrong type reads as absent and gives the default, but a number out of range
    // is clamped: rumble 250 becomes 100, deadzone 100 becomes 99, and negative values become 0.
    // 5000000000 does not fit in int32_t and falls back to 25 instead of being clamped to 100.
    // Fractions are cut off, so 12.9 gives 12, and true reads as the number 1, while the number 1
    // does not read as true. Mode names are case-sensitive. An array as the whole document acts
    // like an object without keys.
    const Case cases[] = {
        {R"({"rumble_strength": "strong"})", 25, 5, 0, false, BackgroundInputMode::On},
        {R"({"rumble_strength": null, "joystick_deadzone": [1]})", 25, 5, 0, false, BackgroundInputMode::On},
        {R"({"rumble_strength": 250, "joystick_deadzone": 100})", 100, 99, 0, false, BackgroundInputMode::On},
        {R"({"rumble_strength": -4, "joystick_deadzone": -1})", 0, 0, 0, false, BackgroundInputMode::On},
        {R"({"rumble_strength": 5000000000, "gyro_sensitivity": 12.9})", 25, 5, 12, false, BackgroundInputMode::On},
        {R"({"joystick_deadzone": true, "debug_mode": 1})", 25, 1, 0, false, BackgroundInputMode::On},
        {R"({"debug_mode": true, "background_input_mode": "Off"})", 25, 5, 0, true, BackgroundInputMode::Off},
        {R"({"background_input_mode": "off"})", 25, 5, 0, false, BackgroundInputMode::On},
        {R"({"background_input_mode": 1})", 25, 5, 0, false, BackgroundInputMode::On},
        {R"([1, 2, 3])", 25, 5, 0, false, BackgroundInputMode::On},
        {R"({"rumble_strength": 40} trailing text is ignored)", 40, 5, 0, false, BackgroundInputMode::On},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        write_file(folder / "general.json", c.json);
        scramble_settings();
        qvc::load_config(folder.path());
        EXPECT_EQ(vantic::get_rumble_strength(), c.rumble) << c.json;
        EXPECT_EQ(vantic::get_joystick_deadzone(), c.deadzone) << c.json;
        EXPECT_EQ(vantic::get_gyro_sensitivity(), c.gyro) << c.json;
        EXPECT_EQ(qvc::get_debug_mode_enabled(), c.debug) << c.json;
        EXPECT_EQ(vantic::get_background_input_mode(), c.mode) << c.json;
        EXPECT_EQ(read_file(folder / "general.json"), c.json) << "a file that loads is not written back";
    }
}

TEST(SettingsFiles, MainVolumeIsClampedAndWrongTypesReadAsAbsent) {
    // Numbers are clamped to 0 through 100 and lose their fraction, so 150 gives 100 and 42.7
    // gives 42. Text in place of a number gives the default 100.
    const std::pair<const char*, int32_t> cases[] = {
        {R"({"main_volume": 35})", 35},      {R"({"main_volume": -20})", 0},   {R"({"main_volume": 150})", 100},
        {R"({"main_volume": "loud"})", 100}, {R"({"main_volume": 42.7})", 42}, {R"({})", 100},
    };
    for (auto [json, volume] : cases) {
        TestFolder folder;
        write_file(folder / "sound.json", json);
        // No case expects 3, so a load that left the volume alone would be noticed.
        qvc::set_main_volume(3);
        // The load succeeds even when the value has the wrong type; only the value is replaced,
        // not the file's result.
        EXPECT_TRUE(qvc::load_sound_config(folder / "sound.json"));
        EXPECT_EQ(qvc::get_main_volume(), volume) << json;
    }
}

// The "qvc" object is read along with the renderer's options and overrides some of them, so the
// checks look at the merged renderer config. The preset is derived again from the resulting
// values; the name stored in the file does not decide it.
TEST(SettingsFiles, GraphicsFileFoldsTheGameSettingsIn) {
    struct Case {
        const char* json;
        palimon::renderer::RefreshRate rr;
        int32_t rr_value;
        palimon::renderer::AspectRatio ar;
        palimon::renderer::Resolution res;
        const char* preset;
    };
    using palimon::renderer::AspectRatio;
    using palimon::renderer::RefreshRate;
    using palimon::renderer::Resolution;
    // In the first case "Display" gives way to the framerate "120", so the rate becomes Manual
    // with 120. In the second the stored preset "vantic_4k_60" no longer fits a framerate of 90
    // and turns into "custom"; in the third "custom" with 2160p matches "vantic_4k_60" and takes
    // that name. Expand survives only with widescreen "off", and it alone separates the "custom"
    // case from the "vanilla" one after it.
    const Case cases[] = {
        {R"({"rr_option": "Display", "qvc": {"framerate": "120"}})", RefreshRate::Manual, 120, AspectRatio::Original,
         Resolution::Auto, "custom"},
        {R"({"qvc": {"preset": "vantic_4k_60", "framerate": "90"}})", RefreshRate::Manual, 90, AspectRatio::Original,
         Resolution::Auto, "custom"},
        {R"({"qvc": {"preset": "custom", "resolution": "2160p"}})", RefreshRate::Original, 60, AspectRatio::Original,
         Resolution::Auto, "vantic_4k_60"},
        {R"({"ar_option": "Expand", "qvc": {"widescreen": "off", "resolution": "Native"}})", RefreshRate::Original, 60,
         AspectRatio::Expand, Resolution::Original, "custom"},
        {R"({"ar_option": "Original", "qvc": {"widescreen": "off", "resolution": "Native"}})", RefreshRate::Original,
         60, AspectRatio::Original, Resolution::Original, "vanilla"},
        // Unknown names read as the first member, not as the default.
        {R"({"ar_option": "Wide", "qvc": {"widescreen": "", "resolution": "8K", "framerate": 60}})",
         RefreshRate::Original, 60, AspectRatio::Original, Resolution::Original, "vanilla"},
        {R"({"qvc": "not an object"})", RefreshRate::Original, 60, AspectRatio::Original, Resolution::Auto, "vantic"},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        write_file(folder / "graphics.json", c.json);
        // Asserted because the checks below read the process-wide config, which would still hold
        // the previous case's values after a failed load.
        ASSERT_TRUE(qvc::load_graphics_config(folder / "graphics.json")) << c.json;
        auto graphics = palimon::renderer::get_graphics_config();
        EXPECT_EQ(graphics.rr_option, c.rr) << c.json;
        EXPECT_EQ(graphics.rr_manual_value, c.rr_value) << c.json;
        EXPECT_EQ(graphics.ar_option, c.ar) << c.json;
        EXPECT_EQ(graphics.res_option, c.res) << c.json;
        EXPECT_EQ(qvc::get_extra_graphics_config().preset, c.preset) << c.json;
    }
}

TEST(SettingsFiles, EnumerationsReadUnknownValuesAsTheFirstMember) {
    // Three values have the wrong kind: the number 4 for a named option, which gives None, the
    // fraction 3.9, which is cut to 3, and the text "yes" for a flag, which stays false.
    nlohmann::json document = nlohmann::json::parse(
        R"({"res_option": "Ultra", "msaa_option": 4, "wm_option": "Fullscreen", "api_option": "Vulkan",
            "hr_option": "Clamp16x9", "hpfb_option": "Off", "ds_option": 3.9, "developer_mode": "yes"})");
    palimon::renderer::GraphicsConfig config;
    // Converts straight from the document, without a file and without merging in any "qvc"
    // settings, so the values are those of the renderer's options alone.
    from_json(document, config);
    EXPECT_EQ(config.res_option, palimon::renderer::Resolution::Original);
    EXPECT_EQ(config.msaa_option, palimon::renderer::Antialiasing::None);
    EXPECT_EQ(config.wm_option, palimon::renderer::WindowMode::Fullscreen);
    EXPECT_EQ(config.api_option, palimon::renderer::GraphicsApi::Vulkan);
    EXPECT_EQ(config.hr_option, palimon::renderer::HUDRatioMode::Clamp16x9);
    EXPECT_EQ(config.hpfb_option, palimon::renderer::HighPrecisionFramebuffer::Off);
    EXPECT_EQ(config.ds_option, 3);
    EXPECT_FALSE(config.developer_mode);

    // A value outside the table is written as the table's first name.
    nlohmann::json out = palimon::renderer::Antialiasing(17);
    EXPECT_EQ(out, "None");
    // The value lies below the table this time, where 17 lay above it.
    out = qvc::FramerateMode(-1);
    EXPECT_EQ(out, "60");
}

TEST(SettingsFiles, EmptyDataFolderUsesTheWorkingFolderAndSavesNothing) {
    TestFolder folder;
    auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so the earlier one is saved first and put
    // back before the final check; later tests would otherwise run with this folder as theirs.
    std::filesystem::current_path(folder.path());
    qvc::load_config({});
    for (const char* name : kFileNames) {
        EXPECT_EQ(read_file(folder / name), first_start_text(name)) << name;
        // Loading with an empty path writes the files, saving with one must not. Removing them
        // here lets the empty folder at the end prove that save_config wrote nothing.
        std::filesystem::remove(folder / name);
    }
    qvc::save_config({});
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(SettingsFiles, WriteFailureLeavesTheFileAndReportsFalse) {
    TestFolder folder;
    // The temporary file cannot be created inside a folder that does not exist.
    EXPECT_FALSE(qvc::save_json_with_backups(folder.path() / "missing" / "general.json", nlohmann::json::object()));
    // A backup that cannot be replaced (a folder in its place) keeps the old file and the temporary file.
    write_file(folder / "sound.json", "old");
    std::filesystem::create_directory(folder / "sound.json.bak");
    // The content keeps the folder from being replaced or removed like an empty one, so the step
    // that makes the old file the backup has to fail.
    std::filesystem::create_directory(folder.path() / "sound.json.bak" / "blocker");
    EXPECT_FALSE(qvc::save_sound_config(folder / "sound.json"));
    // The old text is still in place because the backup step comes before the new file takes the
    // name; a failure there stops the save.
    EXPECT_EQ(read_file(folder / "sound.json"), "old");
}
