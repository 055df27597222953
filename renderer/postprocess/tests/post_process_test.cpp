// The post-processing host on lavapipe: selection by name and its published and active states, listing with and
// without a folder manifest, parameters, and selections racing the presents (also run under TSan).
#include "renderer/postprocess/post_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "base/platform/paths.h"
#include "gpu_fixture.h"
#include "renderer/postprocess/paths.h"
#include "test_support.h"

namespace postprocess_test {
namespace {

using namespace PRISMO;

// Fills a 4 x 4 target with (RED, GREEN, BACKWARDS, 1); BACKWARDS declares its range from 1 down to 0.
constexpr const char* FillShader = R"(#version 450
#pragma parameter RED "Red" 0.0 0.0 1.0 0.1
#pragma parameter GREEN "Green" 0.0 0.0 1.0 0.1
#pragma parameter BACKWARDS "Range given backwards" 0.5 1.0 0.0 0.1
layout(push_constant) uniform Push { vec4 SourceSize; float RED; float GREEN; float BACKWARDS; } params;
layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; } global;
#pragma stage vertex
layout(location = 0) in vec4 Position;
layout(location = 1) in vec2 TexCoord;
layout(location = 0) out vec2 vTexCoord;
void main() { gl_Position = global.MVP * Position; vTexCoord = TexCoord; }
#pragma stage fragment
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 FragColor;
layout(set = 0, binding = 1) uniform sampler2D Source;
void main() {
    FragColor = vec4(params.RED, params.GREEN, params.BACKWARDS, 1.0) + 0.0 * texture(Source, vTexCoord);
}
)";

// Builds a one-pass preset whose target is a fixed 4 x 4, whatever the size of the picture. The
// overrides are appended as whole lines, so each one needs its own newline.
std::string fillPreset(const std::string& overrides) {
    return "shaders = 1\nshader0 = fill.slang\nscale_type0 = absolute\nscale_x0 = 4\nscale_y0 = 4\n" + overrides;
}

// Every test gets a fresh temp folder of presets and a host that searches it. No preset is
// selected at the start, so a test that needs a running chain must select one first.
class PostProcessHostTest : public PostProcessGpuTest {
protected:
    // The base SetUp must run first, because the host is built from the render interface and the
    // device.
    void SetUp() override {
        PostProcessGpuTest::SetUp();
        folder.write("fill.slang", FillShader);
        folder.write("red.slangp", fillPreset("RED = 1.0\n"));
        folder.write("green.slangp", fillPreset("GREEN = 1.0\n"));
        // This preset parses as valid, but its vertex shader holds a syntax error, so a selection
        // gets as far as the shader before it fails.
        folder.write("broken.slangp", "shaders = 1\nshader0 = broken.slang\n");
        folder.write("broken.slang",
                     "#version 450\n#pragma stage vertex\nvoid main() { nonsense }\n"
                     "#pragma stage fragment\nvoid main() {}\n");
        // The name fill.slang is relative to the preset's own folder, so this preset would look
        // for more/fill.slang, which is not written here. The tests list this preset but never
        // select it.
        folder.write("more/B.slangp", fillPreset(""));
        host = std::make_unique<PostProcess>(renderInterface.get(), device.get());
        host->setSearchDirectory(folder.string());
        picture = upload(testPicture());
    }
    // gtest destroys the fixture's members only after TearDown, so without these resets the host
    // and the picture would outlive what the base class tears down.
    void TearDown() override {
        host.reset();
        picture.reset();
        PostProcessGpuTest::TearDown();
    }

    // One present of the test picture; the top-left output pixel, 0 when nothing ran.
    uint32_t presentPixel() {
        // The work is recorded inside run() and the pixel is read after it returns. A return of 0
        // is unambiguous for the fill presets: their alpha is 1, so the low byte of a real pixel
        // is 0xFF.
        PostProcessOutput output;
        bool ran = false;
        run([&](RenderCommandList& l) {
            ran = host->process(&l, picture.get(), RenderFormat::R8G8B8A8_UNORM, 320, 240, 320.0f, 240.0f, 64.0f, 64.0f,
                                output);
        });
        return ran ? read(output).at(0, 0) : 0;
    }

    // Looks a value up in the list the host reports. An unknown name fails the test without
    // stopping it, and the -1 returned lies outside the 0 to 1 ranges of the fill shader, so it
    // cannot pass for a stored value.
    float parameter(const std::string& name) {
        for (const PostProcessParameterInfo& p : host->getParameters()) {
            if (p.name == name) return p.value;
        }
        ADD_FAILURE() << "no parameter " << name;
        return -1.0f;
    }

    // Also checks on each call that an error text is present exactly when the selection failed.
    bool select(const std::string& name) {
        std::string error;
        const bool ok = host->setPreset(name, error);
        EXPECT_EQ(error.empty(), ok) << error;
        return ok;
    }

    TempFolder folder;
    std::unique_ptr<PostProcess> host;
    std::unique_ptr<RenderTexture> picture;
};

// Pixels read as RGBA with red in the top byte. For red.slangp that is RED 1.0 = FF, GREEN 0.0 =
// 00, BACKWARDS at its initial 0.5 = 80, and alpha FF.
constexpr uint32_t Red = 0xFF0080FF, Green = 0x00FF80FF;

// Walks one host from off to a running preset and back, checking the reported state and the
// presented pixel at each step.
TEST_F(PostProcessHostTest, OffPublishedAndActiveStates) {
    EXPECT_FALSE(host->isEnabled());
    EXPECT_EQ(host->getActivePreset(), "");
    EXPECT_EQ(presentPixel(), 0u);

    ASSERT_TRUE(select("file:red.slangp"));
    // Published: reported at once, before the present thread adopted it.
    EXPECT_TRUE(host->isEnabled());
    EXPECT_EQ(host->getActivePreset(), "file:red.slangp");
    EXPECT_EQ(host->getParameters().size(), 3u);
    // The first present has to pick the selection up, and the second runs with nothing newly
    // selected. Both must show the same result.
    EXPECT_EQ(presentPixel(), Red);
    EXPECT_EQ(presentPixel(), Red);

    // Only the first round switches off a running chain. The later two select off while already
    // off, which must succeed too and report the same empty state.
    for (const char* off : {"off", "", "none"}) {
        SCOPED_TRACE(off);
        ASSERT_TRUE(select(off));
        EXPECT_FALSE(host->isEnabled());
        EXPECT_EQ(host->getActivePreset(), "");
        EXPECT_TRUE(host->getParameters().empty());
        EXPECT_TRUE(host->getActiveWarnings().empty());
        EXPECT_EQ(presentPixel(), 0u);
    }
    // A path that happens to resolve to the same file has the same id.
    ASSERT_TRUE(select(folder.string() + "/more/../red.slangp"));
    EXPECT_EQ(host->getActivePreset(), "file:red.slangp");
    EXPECT_TRUE(validationMessages().empty());
}

// Nothing is presented between the two selections, so the one present that follows must go
// straight to the second preset. The bare names given here are reported with the "file:" prefix.
TEST_F(PostProcessHostTest, TwoSelectionsBeforeOnePresentRunOnlyTheSecond) {
    ASSERT_TRUE(select("red.slangp"));
    ASSERT_TRUE(select("green.slangp"));
    EXPECT_EQ(host->getActivePreset(), "file:green.slangp");
    EXPECT_EQ(presentPixel(), Green);
    EXPECT_TRUE(validationMessages().empty());
}

// A selection that fails must leave the active name, the changed parameter and the output as they
// were.
TEST_F(PostProcessHostTest, FailedSelectionKeepsTheRunningChainAndItsParameters) {
    ASSERT_TRUE(select("red.slangp"));
    ASSERT_TRUE(host->setParameter("GREEN", 0.5f));
    // GREEN was changed before the first present, so the value has to survive the chain being
    // taken up: 0.5 turns the green byte from 00 to 80.
    EXPECT_EQ(presentPixel(), 0xFF8080FFu);
    // A shader that does not compile is reported under the full path of the shader file, not of
    // the preset that names it.
    const std::string resolvedBroken = folder.string() + "/broken.slang";
    const struct {
        std::string name;
        std::string error;
    } failures[] = {
        {"builtin:nope", "unknown built-in preset builtin:nope"},
        {"file:@builtin/mmpx/mmpx.slangp", "invalid preset path file:@builtin/mmpx/mmpx.slangp"},
        {"broken.slangp", resolvedBroken},
        // Only the exact lower-case names mean off; anything else is a file name.
        {"OFF", folder.string() + "/OFF"},
    };
    // The failures run one after another on the same host, so state damaged by one of them would
    // show up in its own checks or in a later round.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        std::string error;
        EXPECT_FALSE(host->setPreset(f.name, error));
        // A substring match, because a message may hold more than the part given here, such as the
        // compiler's own text.
        EXPECT_NE(error.find(f.error), std::string::npos) << error;
        EXPECT_EQ(host->getActivePreset(), "file:red.slangp");
        EXPECT_EQ(parameter("GREEN"), 0.5f);
        EXPECT_EQ(presentPixel(), 0xFF8080FFu);
    }
    EXPECT_TRUE(validationMessages().empty());
}

// Covers which values setParameter stores, what a reset goes back to, and that changes reach the
// next present.
TEST_F(PostProcessHostTest, ParametersClampResetAndSurviveAPresent) {
    ASSERT_TRUE(select("red.slangp"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The order of the rows matters, since they share one host. NaN and the infinities must leave
    // the 0.25 stored before them, while finite values are clamped: -3 becomes 0 and 7 becomes 1.
    // The return value tells whether the name is known, not whether the value was taken, and "red"
    // shows that names are case-sensitive.
    const struct {
        const char* name;
        float value;
        bool known;
        float stored;
    } cases[] = {
        {"RED", -3.0f, true, 0.0f},
        {"RED", 0.25f, true, 0.25f},
        {"RED", nan, true, 0.25f},
        {"RED", infinity, true, 0.25f},
        {"RED", -infinity, true, 0.25f},
        {"RED", 7.0f, true, 1.0f},
        // Declared from 1 down to 0: values stay between the two ends.
        {"BACKWARDS", 2.0f, true, 1.0f},
        {"BACKWARDS", -1.0f, true, 0.0f},
        {"BACKWARDS", 0.3f, true, 0.3f},
        {"NOPE", 1.0f, false, 0.0f},
        {"red", 1.0f, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        EXPECT_EQ(host->setParameter(c.name, c.value), c.known);
        // Unknown names are not looked up, because parameter() would add a failure for them.
        if (c.known) {
            EXPECT_EQ(parameter(c.name), c.stored);
        }
    }
    // The preset's own value, not the shader's initial one, is the default.
    host->resetParameters();
    // The cases left BACKWARDS at 0.3, so 0.5 here proves the reset. RED was already 1.0 after the
    // clamp, so its check shows that the reset does not fall back to the shader's 0.0.
    EXPECT_EQ(parameter("RED"), 1.0f);
    EXPECT_EQ(parameter("BACKWARDS"), 0.5f);
    for (const PostProcessParameterInfo& p : host->getParameters()) EXPECT_EQ(p.value, p.defaultValue) << p.name;

    ASSERT_TRUE(host->setParameter("GREEN", 1.0f));
    // With RED at 1.0 and BACKWARDS at 0.5, GREEN 1.0 gives FF FF 80 FF. Setting BACKWARDS to 0
    // afterwards changes just the third byte to 00.
    EXPECT_EQ(presentPixel(), 0xFFFF80FFu);
    EXPECT_EQ(parameter("GREEN"), 1.0f);
    ASSERT_TRUE(host->setParameter("BACKWARDS", 0.0f));
    EXPECT_EQ(presentPixel(), 0xFFFF00FFu);
    EXPECT_TRUE(validationMessages().empty());
}

// A heading in the shader's parameter list is reported as a parameter of its own, so the first
// adjustable value is at index 1.
TEST_F(PostProcessHostTest, PixelAaListsFourParametersHeadingFirst) {
    ASSERT_TRUE(select("builtin:pixel-aa"));
    const std::vector<PostProcessParameterInfo> parameters = host->getParameters();
    ASSERT_EQ(parameters.size(), 4u);
    EXPECT_EQ(parameters[0].name, "PIX_AA_SETTINGS");
    EXPECT_EQ(parameters[0].description, "=== Pixel AA v1.9 settings ===");
    EXPECT_EQ(parameters[1].name, "PIX_AA_SHARP");
    EXPECT_EQ(parameters[1].value, 1.5f);
    EXPECT_TRUE(host->getActiveWarnings().empty());
    // The exact colour is not pinned. Any non-zero pixel shows that the chain ran.
    EXPECT_NE(presentPixel(), 0u);
    EXPECT_TRUE(validationMessages().empty());
}

// Drops the six built-in entries at the front. The min keeps the iterator inside a shorter list,
// so the result is then empty and the caller's size check fails instead of the test reading out of
// range.
std::vector<PostProcessPresetEntry> userEntries(const std::vector<PostProcessPresetEntry>& all) {
    return std::vector<PostProcessPresetEntry>(all.begin() + std::min<size_t>(6, all.size()), all.end());
}

TEST_F(PostProcessHostTest, ListingStartsWithTheBuiltinsThenTheFolder) {
    const std::vector<PostProcessPresetEntry> all = host->listPresets();
    // Must stop the test when it fails, because the loop below indexes the first six entries.
    ASSERT_GE(all.size(), 6u);
    const char* ids[] = {"sharp-bilinear", "pixel-aa", "scalefx", "mmpx", "crt-lottes-fast", "scanlines"};
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(all[i].id, std::string("builtin:") + ids[i]);
        EXPECT_TRUE(all[i].builtin);
        EXPECT_TRUE(all[i].path.starts_with("@builtin/")) << all[i].path;
    }
    EXPECT_EQ(all[2].name, "ScaleFX (3x)");
    EXPECT_EQ(all[4].license, "Unlicense / public domain");

    // Without a manifest: every preset file below the folder, by relative path.
    const std::vector<PostProcessPresetEntry> scanned = userEntries(all);
    ASSERT_EQ(scanned.size(), 4u);
    // Entries come sorted by relative path, including those in subfolders. The .slang files in the
    // folder are not listed.
    const char* relative[] = {"broken.slangp", "green.slangp", "more/B.slangp", "red.slangp"};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(scanned[i].id, std::string("file:") + relative[i]);
        // Without a manifest the name is the relative path less the 7 characters of ".slangp", so
        // "more/B.slangp" is shown as "more/B".
        EXPECT_EQ(scanned[i].name, std::string(relative[i]).substr(0, std::string(relative[i]).size() - 7));
        EXPECT_EQ(scanned[i].path, folder.string() + "/" + relative[i]);
        EXPECT_EQ(scanned[i].license, "");
        EXPECT_FALSE(scanned[i].builtin);
    }

    // With one, only its entries, and the folder is not scanned.
    folder.write("manifest.txt",
                 "# presets\r\nred | ./red.slangp | Red fill | MIT \r\nshort | green.slangp\n"
                 "  # a blank first: not a comment, and one field\n"
                 "green|green.slangp|Green|\n\nextra | more/B.slangp | B | CC0 | ignored\n");
    const std::vector<PostProcessPresetEntry> listed = userEntries(host->listPresets());
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, "file:red.slangp");
    EXPECT_EQ(listed[0].name, "Red fill");
    EXPECT_EQ(listed[0].license, "MIT");
    EXPECT_EQ(listed[0].path, folder.string() + "/red.slangp");
    EXPECT_EQ(listed[1].id, "file:green.slangp");
    EXPECT_EQ(listed[1].license, "");
    EXPECT_EQ(listed[2].license, "CC0");

    // An empty manifest still counts as one, so the folder is not scanned and only the six
    // built-ins remain. An empty search folder gives the same list.
    folder.write("manifest.txt", "");
    EXPECT_EQ(host->listPresets().size(), 6u);
    host->setSearchDirectory("");
    EXPECT_EQ(host->listPresets().size(), 6u);
}

// Resolution works on the names alone: /elsewhere/x.slangp need not exist. Paths are normalized
// first, and one inside the search folder is shortened to its relative form in the id.
TEST_F(PostProcessHostTest, NamesResolveAgainstTheSearchFolder) {
    const std::string base = folder.string();
    const struct {
        std::string searchFolder, name, id, path;
    } cases[] = {
        {base, "red.slangp", "file:red.slangp", base + "/red.slangp"},
        {base, "file:more/../red.slangp", "file:red.slangp", base + "/red.slangp"},
        {base, "/elsewhere/x.slangp", "file:/elsewhere/x.slangp", "/elsewhere/x.slangp"},
        {base, "builtin:mmpx", "builtin:mmpx", "@builtin/mmpx/mmpx.slangp"},
        // Without a search folder a relative name stays relative: the process's current folder.
        {"", "a/../b.slangp", "file:b.slangp", "b.slangp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host->setSearchDirectory(c.searchFolder);
        std::string id, path, error;
        ASSERT_TRUE(host->resolvePresetPath(c.name, id, path, error)) << error;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(path, c.path);
    }
    // The default search folder is "shaders" beside the executable.
    PostProcess fresh(renderInterface.get(), device.get());
    EXPECT_EQ(fresh.getSearchDirectory(),
              SlangFX::normalizePath((platform::executable_path().parent_path() / "shaders").string()));
    EXPECT_EQ(PostProcess::getBuiltinNotices(), SlangFX::getBuiltinNotices());
    EXPECT_FALSE(PostProcess::getBuiltinNotices().empty());
}

// Selections and parameter changes on another thread while presents run: each present shows one of the two
// presets whole, and the last selection wins.
TEST_F(PostProcessHostTest, SelectionsRaceThePresents) {
    // Selected before the thread starts, so that no present finds the host off. The 0 it would
    // give matches neither preset below.
    ASSERT_TRUE(select("red.slangp"));
    std::atomic<bool> done{false};
    std::thread settings([&] {
        // Twelve rounds end on i = 11, which is odd, so red.slangp is the last selection and the
        // one checked after the join.
        for (int i = 0; i < 12; i++) {
            std::string error;
            EXPECT_TRUE(host->setPreset(i % 2 == 0 ? "green.slangp" : "red.slangp", error)) << error;
            host->setParameter("BACKWARDS", float(i % 3) * 0.5f);
            host->listPresets();
        }
        done = true;
    });
    int presents = 0;
    // Asks for at least two presents, even when the other thread finishes before the first one.
    while (!done || presents < 2) {
        // BACKWARDS changes while the presents run, so the blue byte is masked out. The red and
        // green bytes tell the presets apart, and a mix of the two would match neither.
        const uint32_t pixel = presentPixel() & 0xFFFF00FFu;
        EXPECT_TRUE(pixel == (Red & 0xFFFF00FFu) || pixel == (Green & 0xFFFF00FFu)) << std::hex << pixel;
        presents++;
    }
    // The join comes before the final checks, so no selection can still be under way when they
    // run.
    settings.join();
    EXPECT_EQ(host->getActivePreset(), "file:red.slangp");
    EXPECT_EQ(presentPixel() & 0xFFFF00FFu, Red & 0xFFFF00FFu);
    EXPECT_TRUE(validationMessages().empty());
}

}  // namespace
}  // namespace postprocess_test
