// The border glue against a recording renderer: a registered flat-entry handle whose border canvas writes down
// every call. The data folder is a fresh temporary one; the cartridge image is the synthetic border cartridge.
#include "app/widescreen/widescreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/settings/graphics_settings.h"
#include "renderer/host/live_applications.h"
#include "renderer/host/post_effects.h"

namespace {

namespace fs = std::filesystem;
using qvc::widescreen::BorderGlue;
using qvc::widescreen::Environment;

// Screen offsets of the built-in manifest.
constexpr uint32_t TitleOffset = 0x6E93E0;
constexpr uint32_t Stage0Offset = 0xB0200;
constexpr uint32_t UnknownOffset = 0x123456;

// Stands in for the renderer's canvas and logs each call as a short string, so a test can compare
// the exact sequence the glue produced.
class RecordingCanvas : public PRISMO::BorderCanvas {
public:
    void setEnabled(bool enabled) override { calls.push_back(enabled ? "on" : "off"); }
    bool isEnabled() override { return false; }
    bool setCanvas(const uint8_t* rgba, size_t bytes, uint32_t width, uint32_t height, uint32_t inner) override {
        // Width by height, then the inner game width: "canvas 480x240/320" leaves 160 columns for
        // the borders.
        calls.push_back("canvas " + std::to_string(width) + "x" + std::to_string(height) + "/" + std::to_string(inner));
        // The pixels are copied so that a test can still compare them after later pushes.
        last.assign(rgba, rgba + bytes);
        return true;
    }
    void setShaderScope(bool both) override { calls.push_back(both ? "scope 1" : "scope 0"); }
    bool getShaderScope() override { return false; }
    void setLinearFiltering(bool) override {}

    // The calls since the last take.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
    std::vector<uint8_t> last;
};

// Registers a canvas under a handle for as long as the object lives. The handle is initialised
// from the canvas's address, so canvas must stay declared first; the destructor removes the handle
// before the canvas goes away.
struct Renderer {
    RecordingCanvas canvas;
    void* handle = PRISMO::LiveApplications::add({nullptr, &canvas, nullptr, {}});
    ~Renderer() { PRISMO::LiveApplications::remove(handle); }
};

using Calls = std::vector<std::string>;

// Gives each test its own data folder, variables and report lines. The graphics settings are
// shared by the whole process, so SetUp puts the style back to "default" for every test.
class WidescreenGlue : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(testing::TempDir()) /
                 ("widescreen_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        qvc::ExtraGraphicsConfig config;
        config.widescreen = "default";
        qvc::set_extra_graphics_config(config);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The functions capture the fixture, not copies of its members, so variables or files a test
    // changes after building the glue are seen at the next read.
    Environment environment() {
        Environment env;
        env.data_folder = [this] { return folder; };
        env.variable = [this](const char* name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
        env.report = [this](const std::string& line) { lines.push_back(line); };
        return env;
    }
    void storeImage() { fs::copy_file(QVC_BORDER_CARTRIDGE, folder / BorderGlue::StoredImage); }
    // Has to run before the glue's first load, since a parsed manifest is not read again.
    void writeManifest(const std::string& text) { std::ofstream(folder / BorderGlue::ManifestFile) << text; }
    // Changes only the two border settings and keeps the rest. The glue is not told; a test calls
    // refresh() to see the effect.
    void setStyle(const std::string& style, bool shadersOnBorders = false) {
        qvc::ExtraGraphicsConfig config = qvc::get_extra_graphics_config();
        config.widescreen = style;
        config.widescreen_shaders_on_borders = shadersOnBorders;
        qvc::set_extra_graphics_config(config);
    }

    fs::path folder;
    std::map<std::string, std::string> variables;
    std::vector<std::string> lines;
    Renderer renderer;
};

TEST_F(WidescreenGlue, NoStoredImageIsOffQuietlyAndRetriedOnceItAppears) {
    BorderGlue glue(environment());
    glue.attach(renderer.handle);
    glue.on_bg_load(TitleOffset);
    EXPECT_TRUE(glue.styles().empty());
    EXPECT_EQ(glue.default_style(), "");
    EXPECT_EQ(glue.current_screen(), "other") << "screens are not followed while borders are unavailable";
    // Both calls come from attach. The background load returns before pushing, and the two queries
    // do not push at all.
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "off"}));
    EXPECT_TRUE(lines.empty());

    storeImage();
    // The missing image left the load open for another try, so this refresh loads it, resolves
    // "default" to "bricks" and sends the canvas for "other".
    glue.refresh();
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "canvas 480x240/320", "on"}));
    EXPECT_EQ(glue.default_style(), "bricks");
    const auto styles = glue.styles();
    ASSERT_EQ(styles.size(), 4u);
    EXPECT_EQ(styles[0], (std::pair<std::string, std::string>{"bricks", "Title bricks + town panorama"}));
    EXPECT_EQ(styles[3].first, "characters");
    EXPECT_TRUE(lines.empty());
}

TEST_F(WidescreenGlue, BadManifestIsPrintedOnceAndTheBuiltInIsNotTried) {
    storeImage();
    writeManifest("manifest 1\nbogus statement\n");
    BorderGlue glue(environment());
    glue.attach(renderer.handle);
    glue.on_bg_load(TitleOffset);
    glue.refresh();
    EXPECT_TRUE(glue.styles().empty());
    // Attach, background load, refresh and styles() all ask for the load, but only the first
    // attempt runs and reports.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[widescreen] manifest: line 2: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), '\n');
    // rfind with position 0 is a prefix test: it yields 0 only if the call starts with "canvas".
    for (const std::string& call : renderer.canvas.take()) EXPECT_NE(call.rfind("canvas", 0), 0u) << call;
}

TEST_F(WidescreenGlue, ManifestFileReplacesTheBuiltIn) {
    storeImage();
    writeManifest(qvcws::builtinManifest() + "\nstyle plain label=\"Plain\"\nfor *\n    fill 102030\n");
    BorderGlue glue(environment());
    EXPECT_EQ(glue.styles().back(), (std::pair<std::string, std::string>{"plain", "Plain"}));
    // Set after the glue was built and used; the variable is read at the push that attach makes.
    variables["QVC_WS_STYLE"] = "plain";
    glue.attach(renderer.handle);
    // An assertion rather than an expectation, because the lines below index the recorded pixels.
    ASSERT_EQ(renderer.canvas.take(), (Calls{"scope 0", "canvas 480x240/320", "on"}));
    // The fill 102030 is read as hexadecimal red, green and blue, and the first pixel lies in the
    // left border.
    EXPECT_EQ(renderer.canvas.last[0], 0x10);
    EXPECT_EQ(renderer.canvas.last[1], 0x20);
    EXPECT_EQ(renderer.canvas.last[2], 0x30);
}

TEST_F(WidescreenGlue, EnvironmentOverridesStyleAndShaderScope) {
    storeImage();
    BorderGlue glue(environment());
    glue.attach(renderer.handle);
    renderer.canvas.take();
    // The cases run in order on one glue, and each starts from what the previous one left on
    // screen. The last expects no canvas only because the case before it resolved "default" to
    // "bricks", giving the same key "bricks|other".
    const struct {
        const char* setting;
        bool shadersSetting;
        std::optional<std::string> style, shaders;
        Calls expected;
    } cases[] = {
        {"off", false, std::nullopt, std::nullopt, {"scope 0", "off"}},
        {"", false, std::nullopt, std::nullopt, {"scope 0", "off"}},
        {"planks", true, std::nullopt, std::nullopt, {"scope 1", "canvas 480x240/320", "on"}},
        {"planks", true, "off", "ALL", {"scope 0", "off"}},
        {"off", false, "characters", "all", {"scope 1", "canvas 480x240/320", "on"}},
        {"off", true, "default", "", {"scope 0", "canvas 480x240/320", "on"}},
        // The same style and screen again: only the scope goes out.
        {"bricks", false, std::nullopt, std::nullopt, {"scope 0"}},
    };
    for (const auto& c : cases) {
        // An absent optional must mean an unset variable, which differs from one set to an empty
        // string: the empty QVC_WS_SHADERS case overrides a true setting.
        variables.clear();
        if (c.style) variables["QVC_WS_STYLE"] = *c.style;
        if (c.shaders) variables["QVC_WS_SHADERS"] = *c.shaders;
        setStyle(c.setting, c.shadersSetting);
        glue.refresh();
        EXPECT_EQ(renderer.canvas.take(), c.expected) << c.setting << " " << c.style.value_or("-");
    }
    EXPECT_TRUE(lines.empty());
}

TEST_F(WidescreenGlue, ScreensFollowBackgroundLoadsWithOnePushPerChange) {
    storeImage();
    setStyle("stage");
    BorderGlue glue(environment());
    glue.attach(renderer.handle);
    // Discards the calls made by attach, so the next take shows background loads only.
    renderer.canvas.take();
    glue.on_bg_load(Stage0Offset);
    EXPECT_EQ(glue.current_screen(), "stage0");
    const std::vector<uint8_t> stage = renderer.canvas.last;
    glue.on_bg_load(Stage0Offset);
    // Two loads of the same offset, one set of calls: the second found the screen unchanged.
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "canvas 480x240/320", "on"}));
    glue.on_bg_load(UnknownOffset);
    EXPECT_EQ(glue.current_screen(), "other");
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "canvas 480x240/320", "on"}));
    EXPECT_NE(renderer.canvas.last, stage);

    // A new renderer gets the current screen's canvas again, from the cache.
    glue.detach(renderer.handle);
    // With no renderer attached the screen still moves to "stage0", though nothing is sent; the
    // next attach relies on that.
    glue.on_bg_load(Stage0Offset);
    EXPECT_TRUE(renderer.canvas.take().empty());
    Renderer second;
    glue.attach(second.handle);
    EXPECT_EQ(second.canvas.take(), (Calls{"scope 0", "canvas 480x240/320", "on"}));
    EXPECT_EQ(second.canvas.last, stage);
}

// The manifest itself loads, since the bad colour "zz" only fails when the title block is
// composed. The same style therefore works on "other" and fails on "title".
TEST_F(WidescreenGlue, ComposeFailureIsPrintedOncePerStyleAndScreen) {
    storeImage();
    writeManifest(qvcws::builtinManifest() +
                  "\nstyle broken label=\"Broken\"\nfor title\n    fill zz\nfor *\n    fill 102030\n");
    setStyle("broken");
    BorderGlue glue(environment());
    glue.attach(renderer.handle);
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "canvas 480x240/320", "on"}));
    glue.on_bg_load(TitleOffset);
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "off"}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[widescreen] compose broken|title: line ", 0), 0u) << lines[0];
    // Each refresh sends the scope and switches borders off again, but the remembered failure
    // prevents another composition and another report.
    for (int i = 0; i < 3; ++i) glue.refresh();
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "off", "scope 0", "off", "scope 0", "off"}));

    // Back on a screen that composes, its canvas goes out again even though it was the last one sent.
    glue.on_bg_load(UnknownOffset);
    // Works because the failure cleared the last pushed key; had "broken|other" been kept, this
    // push would have stopped after the scope.
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "canvas 480x240/320", "on"}));
    glue.on_bg_load(TitleOffset);
    // A forced push skips the unchanged-key check but not the remembered failure, so it sends
    // "off" and adds no line.
    glue.attach(renderer.handle);
    EXPECT_EQ(renderer.canvas.take(), (Calls{"scope 0", "off", "scope 0", "off"}));
    EXPECT_EQ(lines.size(), 1u) << "reported once, however often it is pushed";
}

}  // namespace
