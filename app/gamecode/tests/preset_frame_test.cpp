// Presets in the test cartridge's frames: library files loaded through the overlay's editors, clicked inside the
// full sync's own editor frames, give the cartridge's textured quad its material's parameters, interpolation flag
// and lights in the workload the full sync hands over, while its shaded triangles keep the defaults; a material
// deleted in the editor adds nothing; "Save library" writes what was loaded, and a broken file loads nothing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cartridge_frame.h"
#include "debugger_harness.h"
#include "fake_texture_cache.h"
#include "imgui_clicks.h"
#include "renderer/display_lists/interpreter.h"
#include "renderer/display_lists/state.h"
#include "renderer/overlay/preset_editors.h"

namespace {

using namespace PRISMO;
using namespace cartridge_frame;
namespace fs = std::filesystem;

constexpr uint32_t kReflection = 0x4, kSpecularColor = 0x80, kLightGroupMask = 0x8000;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PresetFrameTest : public testing::Test {
protected:
    void SetUp() override {
        state = std::make_unique<State>(RdramView(ram.bytes.data(), ram.bytes.size()), &mi, [] {});
        interpreter.setup(state.get());
        state->setup(&seam);
        state->textureCache = &textures;
        fillTable(&table, uint32_t(GBIFamily::F3DEX2));
        interpreter.forceGBI(&table);
        folder = fs::path(testing::TempDir()) / ("preset_frame_" + std::to_string(getpid()));
        fs::create_directories(folder);
        // The editors draw inside the full sync, as the developer overlay's frame does in the program.
        test::createTestContext(ImVec2(1280.0f, 1600.0f));
        editors.itemObserver = [this](std::string_view label) {
            rects[std::string(label)] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        };
        state->developerMode = true;
        state->gameEditor = [this](State& s) {
            rects.clear();
            ImGui::NewFrame();
            editors.draw(s.presets, dialogs, guides);
            ImGui::Render();
        };
    }
    void TearDown() override {
        state->gameEditor = nullptr;
        ImGui::DestroyContext();
        fs::remove_all(folder);
    }

    // The next cartridge frame; the frames stay clear of the seam scenes from frame 200 on.
    const Workload& frame() {
        EXPECT_LT(frameNumber, 200u);
        return frame(frameNumber++);
    }
    const Workload& frame(uint32_t number) {
        const uint32_t slot = number & 1;
        writeFrame(ram, number, slot);
        state->rsp->reset();
        if (table.reset) table.reset(state.get());
        interpreter.processDisplayLists(kLists + slot * 0x1000);
        return *seam.done.back();
    }

    struct Call {
        const GameCall* call;
        uint32_t index;
    };
    // Every call of the workload with its index into the workload-wide parameter lists.
    static std::vector<Call> calls(const Workload& workload) {
        std::vector<Call> out;
        uint32_t index = 0;
        for (uint32_t p = 0; p < workload.fbPairCount; p++)
            for (uint32_t j = 0; j < workload.fbPairs[p].projectionCount; j++) {
                const Projection& projection = workload.fbPairs[p].projections[j];
                for (uint32_t k = 0; k < projection.gameCallCount; k++)
                    out.push_back({&projection.gameCalls[k], index++});
            }
        return out;
    }
    static bool textured(const GameCall& call, const Workload& workload) {
        return drawCallKeyOf(call.callDesc, workload.drawData).tmemHashes[0] != 0;
    }

    // A click in the editors, spread over the frames that the full sync draws them in.
    bool click(const std::string& label) {
        return test::clickItem(
            rects, [this] { frame(); }, label);
    }
    // "Load library" in one tab of the editors, the dialog answering with the file.
    void loadThroughEditor(const std::string& tab, const fs::path& file) {
        ASSERT_TRUE(click(tab + " tab"));
        dialogs.answers.push_back(file);
        ASSERT_TRUE(click("Load library"));
        EXPECT_TRUE(dialogs.answers.empty());
    }

    // Draw-call, material and light library files as a developer made them, read with the editors' "Load library".
    void loadLibraries(const DrawCallKey& quadKey) {
        PresetDrawCallLibrary drawCalls;
        PresetDrawCall& quad = drawCalls.presets["quad"];
        quad.key = quadKey;
        quad.mask = DrawCallMask::defaultAll();
        quad.mask.attributes = (1u << 8) | (1u << 7);
        quad.materialPresetName = "shiny";

        PresetMaterialLibrary materials;
        PresetMaterial& shiny = materials.presets["shiny"];
        shiny.description.enabledAttributes = kReflection | kSpecularColor | kLightGroupMask;
        shiny.description.reflectionFactor = 0.25f;
        shiny.description.specularColor = {0.1f, 0.2f, 0.3f};
        shiny.description.lightGroupMaskBits = 0xF0;
        shiny.description.uvDetailScale = 7.0f;  // its bit is clear: not applied
        shiny.interpolationEnabled = false;
        shiny.lightPresetName = "lamps";
        shiny.lightScale = 2.0f;

        PresetLightsLibrary lights;
        // A material's lights come with its calls whether or not their preset is switched on for the frame.
        PresetLights& lamps = lights.presets["lamps"];
        lamps.enabled = false;
        lamps.lights["a"] = {newEditorLight({1.0f, 2.0f, 3.0f}), true};
        lamps.lights["a"].description.attenuationRadius = 10.0f;
        lamps.lights["b"] = {newEditorLight({9.0f, 9.0f, 9.0f}), false};
        lights.presets["room"].lights["sun"] = {newEditorLight({0.0f, 100.0f, 0.0f}), true};

        ASSERT_TRUE(drawCalls.save(folder / "calls.json"));
        ASSERT_TRUE(materials.save(folder / "materials.json"));
        ASSERT_TRUE(lights.save(folder / "lights.json"));
        // What the state hub held before is replaced, not merged.
        state->presets.materials.presets["stale"].description.enabledAttributes = kReflection;
        loadThroughEditor("Draw calls", folder / "calls.json");
        loadThroughEditor("Materials", folder / "materials.json");
        loadThroughEditor("Lights", folder / "lights.json");
        ASSERT_EQ(state->presets.drawCalls.presets.size(), 1u);
        ASSERT_EQ(state->presets.materials.presets.size(), 1u);
        ASSERT_TRUE(state->presets.materials.presets.contains("shiny"));
        ASSERT_EQ(state->presets.lights.presets.size(), 2u);
    }

    Rdram ram;
    uint32_t mi = 0;
    KeepingSeam seam;
    // The frame's texture hashes are taken as its textures go to a cache.
    test::FakeTextureCache textures;
    GBI table;
    Interpreter interpreter;
    std::unique_ptr<State> state;
    fs::path folder;
    PresetEditors editors;
    // Guides with no camera: drawn nowhere, as when the frame shows no 3D scene.
    gizmos::Context guides;
    // The file dialogs answer with the queued paths in turn; none left is a cancel.
    test::ScriptedServices dialogs;
    test::ItemRects rects;
    uint32_t frameNumber = 30;
};

TEST_F(PresetFrameTest, TheQuadGetsItsMaterialAndLightsAndAMissingMaterialAddsNothing) {
    const Workload& plain = frame();
    DrawCallKey quadKey;
    uint32_t texturedCalls = 0;
    for (const Call& c : calls(plain)) {
        EXPECT_TRUE(c.call->interpolationEnabled);
        EXPECT_EQ(c.call->callDesc.extraParams.uvDetailScale, 1.0f);
        if (textured(*c.call, plain)) {
            quadKey = drawCallKeyOf(c.call->callDesc, plain.drawData);
            texturedCalls++;
        }
    }
    ASSERT_EQ(texturedCalls, 1u);
    EXPECT_TRUE(plain.pointLights.empty());

    ASSERT_NO_FATAL_FAILURE(loadLibraries(quadKey));
    const Workload& lit = frame();
    const std::vector<Call> litCalls = calls(lit);
    ASSERT_EQ(lit.drawData.extraParams.size(), litCalls.size());
    ASSERT_GT(litCalls.size(), 1u);
    for (const Call& c : litCalls) {
        SCOPED_TRACE(c.index);
        const interop::ExtraParams& params = lit.drawData.extraParams[c.index];
        EXPECT_EQ(std::memcmp(&params, &c.call->callDesc.extraParams, sizeof(params)), 0);
        EXPECT_EQ(params.uvDetailScale, 1.0f);
        if (textured(*c.call, lit)) {
            EXPECT_FALSE(c.call->interpolationEnabled);
            EXPECT_EQ(params.reflectionFactor, 0.25f);
            EXPECT_EQ(params.specularColor.y, 0.2f);
            EXPECT_EQ(params.lightGroupMaskBits, 0xF0u);
        } else {
            EXPECT_TRUE(c.call->interpolationEnabled);
            EXPECT_EQ(params.reflectionFactor, 0.0f);
            EXPECT_EQ(params.specularColor.y, 0.5f);
        }
    }
    // The quad's lamp, scaled twice over and placed at its call, then the frame's enabled preset's light as it is.
    ASSERT_EQ(lit.pointLights.size(), 2u);
    EXPECT_EQ(lit.pointLights[0].position.x, 2.0f);
    EXPECT_EQ(lit.pointLights[0].position.y, 4.0f);
    EXPECT_EQ(lit.pointLights[0].position.z, 6.0f);
    EXPECT_EQ(lit.pointLights[0].attenuationRadius, 20.0f);
    EXPECT_EQ(lit.pointLights[1].position.y, 100.0f);
    EXPECT_EQ(lit.pointLights[1].attenuationRadius, 500.0f);

    // "Save library" writes the loaded library as it was read; a file that is not JSON loads nothing.
    ASSERT_TRUE(click("Materials tab"));
    dialogs.answers.push_back(folder / "saved.json");
    ASSERT_TRUE(click("Save library"));
    EXPECT_EQ(contents(folder / "saved.json"), contents(folder / "materials.json"));
    std::ofstream(folder / "broken.json") << "{\"presets\": [";
    dialogs.answers.push_back(folder / "broken.json");
    ASSERT_TRUE(click("Load library"));
    ASSERT_TRUE(state->presets.materials.presets.contains("shiny"));

    ASSERT_TRUE(click("Delete shiny"));
    ASSERT_TRUE(click("Confirm delete"));
    frame();
    EXPECT_TRUE(state->presets.materials.presets.empty());
    const Workload& bare = frame();
    for (const Call& c : calls(bare)) {
        EXPECT_TRUE(c.call->interpolationEnabled);
        EXPECT_EQ(bare.drawData.extraParams[c.index].reflectionFactor, 0.0f);
        EXPECT_EQ(bare.drawData.extraParams[c.index].lightGroupMaskBits,
                  c.call->callDesc.extraParams.lightGroupMaskBits);
    }
    ASSERT_EQ(bare.pointLights.size(), 1u);
    EXPECT_EQ(bare.pointLights[0].position.y, 100.0f);
}

}  // namespace
