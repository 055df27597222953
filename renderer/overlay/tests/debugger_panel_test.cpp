// The debugger panel driven like a developer would: pause and limits, the tints with the hovered call, picking and
// its popup, warnings that focus what they are about, the free camera switch, the dumps and manual replacement.
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "call_tints.h"
#include "debugger_harness.h"

namespace PRISMO {
namespace {

using test::DebuggerHarness;

// The fixture is itself the harness, so tests call click, frame and focus directly. GoogleTest
// builds a new object for each test, which gives each one a new ImGui context, workload and set of
// scripted services.
class DebuggerPanelTest : public ::testing::Test, public DebuggerHarness {
protected:
    // Pair 0: a Rectangle projection with two overlapping textured rectangles; pair 1: a Perspective projection with
    // one triangle in a transform group.
    void SetUp() override {
        // The first address is the colour image and the second the depth image, as the limits test
        // reads them back.
        builder.pair(0x100000, 0x200000);
        builder.projection(Projection::Type::Rectangle);
        GameCall& back = builder.call();
        builder.rect(back, 0, 0, 100, 100);
        builder.tiles(back, {1});
        GameCall& front = builder.call();
        builder.rect(front, 50, 50, 150, 150);
        builder.tiles(front, {0});
        // Tile 0 went to the back rectangle, so entry 1 is the front rectangle's tile. The dump,
        // copy and replacement tests look up this hash, which is 12648430 in the decimal form of
        // the recorded service calls.
        builder.workload.drawData.callTiles[1].tmemHashOrID = 0xC0FFEE;
        builder.workload.fbPairs[0].syncRequired = true;
        builder.pair(0x300000, 0x400000);
        builder.projection(Projection::Type::Perspective);
        GameCall& mesh = builder.call();
        builder.triangle3D(mesh, {0, 0, 0.9f}, {300, 0, 0.9f}, {0, 300, 0.9f});
        builder.worldGroup(mesh, 9);
        DrawData& d = builder.workload.drawData;
        d.viewTransforms = {glm::mat4(1.0f)};
        d.projTransforms = {glm::mat4(1.0f)};
        d.viewProjTransforms = {glm::mat4(1.0f)};
        d.rspViewports = {interop::RSPViewport{}};
    }
    // Takes the call's number across the whole workload, not within its projection: 0 is the back
    // rectangle, 1 the front one and 2 the triangle. A missing entry throws through at() and fails
    // the test.
    uint32_t tint(uint32_t workloadCall) const { return debugger.callTints().at(workloadCall); }
    // Binary mode keeps newline bytes untranslated, which the exact comparison of dumps depends
    // on. A file that can't be opened reads as an empty string.
    std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(DebuggerPanelTest, PauseByButtonAndByF4) {
    ASSERT_TRUE(click("Pause (F4)"));
    EXPECT_TRUE(debugger.paused);
    frame();
    EXPECT_TRUE(shown("Resume (F4)"));
    // Keys are indexed by SDL scancode. The press toggles the pause, and the later frame with the
    // key released must not toggle it a second time.
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
    frame();
    EXPECT_FALSE(debugger.paused);
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = false;
    frame();
    EXPECT_FALSE(debugger.paused);
}

// With two pairs and three calls, index 7 falls to 1, the last pair, but 99 falls to 3 and not 2:
// the draw call limit is a count, so its highest value means all calls are drawn.
TEST_F(DebuggerPanelTest, LimitsAreClampedAndTheCountItselfIsAccepted) {
    debugger.renderer.framebufferIndex = 7;
    debugger.renderer.drawCallIndex = 99;
    frame();
    EXPECT_EQ(debugger.renderer.framebufferIndex, 1);
    EXPECT_EQ(debugger.renderer.drawCallIndex, 3);
    EXPECT_EQ(debugger.renderer.framebufferAddress, 0x300000u);
    // Switching to the depth view makes the address come from the pair's second image, so pair 0
    // gives 0x200000.
    debugger.renderer.viewDepthBuffer = true;
    debugger.renderer.framebufferIndex = 0;
    frame();
    EXPECT_EQ(debugger.renderer.framebufferAddress, 0x200000u);

    // With no pairs there is no valid index, so the framebuffer index becomes -1 while the draw
    // call count becomes 0. The rule that the last pair counts as a synchronization must not apply
    // here either.
    builder.workload = Workload{};
    debugger.renderer.framebufferIndex = 3;
    debugger.renderer.drawCallIndex = 3;
    frame();
    EXPECT_EQ(debugger.renderer.framebufferIndex, -1);
    EXPECT_EQ(debugger.renderer.drawCallIndex, 0);
    EXPECT_EQ(debugger.statistics.drawCalls, 0u);
    EXPECT_EQ(debugger.statistics.rdramSynchronizations, 0u);
    EXPECT_FALSE(shown("Framebuffers #0"));
}

TEST_F(DebuggerPanelTest, StatisticsCountCallsTrianglesPairsAndSynchronizations) {
    frame();
    EXPECT_EQ(debugger.statistics.drawCalls, 3u);
    // Only the mesh adds a triangle; the two rectangles count as draw calls but not as triangles.
    EXPECT_EQ(debugger.statistics.triangles, 1u);
    EXPECT_EQ(debugger.statistics.framebufferPairs, 2u);
    // Pair 0 asked for one, and the last pair always counts.
    EXPECT_EQ(debugger.statistics.rdramSynchronizations, 2u);
    EXPECT_TRUE(shown("Draw calls: 3"));
    EXPECT_TRUE(shown("RDRAM Synchronizations: 2"));
}

TEST_F(DebuggerPanelTest, PickingListsCallsNearestFirstAndChoosingFocusesOne) {
    // A click where both rectangles overlap the triangle: rectangle depths fall with the call number (1, 0.67),
    // the triangle lies at 0.9. (A popup opened in the frame in which the panel's window first appears would be
    // closed by that window taking the focus, so the window exists first.)
    frame();
    // The click runs inside the ImGui frame and ahead of checkPopup, because a popup can only be
    // opened between NewFrame and Render.
    frame([&] { debugger.rightClick(builder.workload, glm::vec2(75, 75)); });
    frame();
    // Indices are pair, projection and call. Sorted by depth this is the front rectangle at 0.67,
    // the triangle at 0.9 and the back rectangle at 1, so the order crosses pairs.
    ASSERT_EQ(debugger.popupCalls, (std::vector<CallIndices>{{0, 0, 1}, {1, 0, 0}, {0, 0, 0}}));
    const std::string first = "Framebuffers #0 - Rectangle #0 - Call #1";
    const std::string second = "Framebuffers #0 - Rectangle #0 - Call #0";
    EXPECT_TRUE(shown(first));
    EXPECT_TRUE(shown("Framebuffers #1 - Perspective #0 - Call #0"));
    EXPECT_TRUE(shown(second));

    // Hovering an entry tints its call and leaves the colour pass's tints to the others.
    debugger.viewNativeSamplers = true;
    // The point is copied out before the next frame, since frame() clears the rectangles and
    // records them again.
    const ImVec2 over((rects[second].first.x + rects[second].second.x) / 2, (rects[second].first.y + 2));
    setMouse(over, false);
    frame();
    frame();
    EXPECT_EQ(debugger.hoveredCall, (CallIndices{0, 0, 0}));
    // The hover tint takes precedence over the sampler tint that this textured call would
    // otherwise get.
    EXPECT_EQ(tint(0), CallTints::HoverHighlight);
    EXPECT_EQ(tint(1), CallTints::NativeSamplerNone);
    EXPECT_EQ(tint(2), CallTints::NativeSamplerIgnored);

    // Choosing the first entry closes the popup, selects the call and opens the panel down to it.
    setMouse(ImVec2((rects[first].first.x + rects[first].second.x) / 2, rects[first].first.y + 2), false);
    frame();
    // An ImGui item is chosen by a press and a release over it in separate frames, so the move,
    // the press and the release each get their own frame.
    setMouse(ImGui::GetIO().MousePos, true);
    frame();
    setMouse(ImGui::GetIO().MousePos, false);
    frame();
    // popupChoice holds only the latest checkPopup result, so it has to be read before another
    // frame overwrites it.
    EXPECT_TRUE(popupChoice);
    EXPECT_EQ(debugger.selectedCall, (CallIndices{0, 0, 1}));
    EXPECT_FALSE(debugger.focusRequested) << "the panel clears the request at the end of its frame";
    frame();
    EXPECT_FALSE(shown(first));
    EXPECT_TRUE(debugger.popupCalls.empty());
    EXPECT_TRUE(shown("Create draw call mod"));
}

TEST_F(DebuggerPanelTest, AClickOnNothingKeepsThePopupListAndStaleEntriesAreSkipped) {
    frame();
    // The point lies inside the back rectangle (0 to 100) and the triangle, but outside the front
    // rectangle, which starts at 50.
    frame([&] { debugger.rightClick(builder.workload, glm::vec2(10, 10)); });
    ASSERT_EQ(debugger.popupCalls.size(), 2u) << "the rectangle and the triangle under (10, 10)";
    // Nothing covers this point, so the earlier list of two stays and its popup is still drawn.
    frame([&] { debugger.rightClick(builder.workload, glm::vec2(1000, 1000)); });
    EXPECT_EQ(debugger.popupCalls.size(), 2u);
    EXPECT_TRUE(shown("Framebuffers #1 - Perspective #0 - Call #0"));
    // The next frame's workload has no second pair: its entry is passed over.
    builder.workload.fbPairCount = 1;
    frame();
    EXPECT_FALSE(shown("Framebuffers #1 - Perspective #0 - Call #0"));
    EXPECT_TRUE(shown("Framebuffers #0 - Rectangle #0 - Call #0"));
}

TEST_F(DebuggerPanelTest, WarningsFocusWhatTheyAreAbout) {
    // The first number tells what the warning is about: 2 a call, 1 a tile, 0 a load. For a call
    // the last three numbers are pair, projection and call; for a tile or load the first of them
    // is its index.
    builder.workload.commandWarnings = {
        {2, "call warning", 1, 0, 0},
        {1, "tile warning", 1, 0, 0},
        {0, "load warning", 5, 0, 0},
    };
    ASSERT_TRUE(click("Warnings"));
    ASSERT_TRUE(click("tile warning"));
    // Tile 1 belongs to the front rectangle, so the panel has to find the call that owns the tile
    // before it can open the tree there.
    EXPECT_EQ(debugger.selectedCall, (CallIndices{0, 0, 1}));
    EXPECT_EQ(debugger.selectedTileIndex, 1);
    EXPECT_TRUE(shown("Texture tile #1:"));
    EXPECT_TRUE(shown("Hash: 0x0000000000c0ffee"));

    // Clearing the selection first makes it visible that the next click selects nothing: no call
    // is found for load 5.
    debugger.selectedCall = {};
    ASSERT_TRUE(click("load warning"));
    EXPECT_EQ(debugger.selectedCall, (CallIndices{}));
    EXPECT_EQ(debugger.selectedLoadIndex, -1);

    ASSERT_TRUE(click("call warning"));
    EXPECT_EQ(debugger.selectedCall, (CallIndices{1, 0, 0}));
    EXPECT_EQ(debugger.selectedTileIndex, -1);
    EXPECT_TRUE(shown("Face Indices Start: 0"));
}

TEST_F(DebuggerPanelTest, CreateDrawCallModFillsTheKey) {
    GameCall& call = builder.workload.fbPairs[0].projections[0].gameCalls[1];
    call.callDesc.otherModeH = 0x00102C00;
    // The two changed bits must list exactly their own names, Combine and Lights, and leave
    // unchanged attributes such as Texture out.
    call.callDesc.changedAttributes = (1u << 7) | (1u << 18);
    // The button is drawn only when the tree is open down to the call, so the call is focused
    // before the click.
    focus({0, 0, 1});
    EXPECT_TRUE(shown("Draw Attributes Changed"));
    EXPECT_TRUE(shown("Combine"));
    EXPECT_TRUE(shown("Lights"));
    EXPECT_FALSE(shown("Texture"));
    ASSERT_TRUE(click("Create draw call mod"));
    EXPECT_EQ(presetKey, drawCallKeyOf(call.callDesc, builder.workload.drawData));
    EXPECT_EQ(presetKey.tmemHashes[0], 0xC0FFEEu);
    frame();
    EXPECT_FALSE(presetRequested) << "set only in the frame of the click";
}

TEST_F(DebuggerPanelTest, TheLastPairWithAPerspectiveProjectionStartsTheFreeCamera) {
    DrawData& d = builder.workload.drawData;
    glm::mat4 first(1.0f), second(1.0f);
    // The two views differ in their translation, so the comparison below shows which one the
    // camera took.
    first[3] = glm::vec4(1, 2, 3, 1);
    second[3] = glm::vec4(4, 5, 6, 1);
    glm::mat4 projection(0.0f);
    // The near plane follows from the matrix as [3][2] / ([2][2] - 1): -0.202 / -2.02 = 0.1.
    projection[0][0] = projection[1][1] = 1.0f;
    projection[2][2] = -1.02f;
    projection[2][3] = -1.0f;
    projection[3][2] = -0.202f;
    d.viewTransforms = {first, second};
    d.projTransforms = {projection, projection};
    builder.pair();
    // The second argument picks matrix 1. The mesh's pair uses matrix 0, so taking the first
    // perspective projection instead of the last would give the wrong view.
    builder.projection(Projection::Type::Perspective, 1);
    ASSERT_TRUE(click("Free Camera Enabled"));
    EXPECT_TRUE(debugger.camera.enabled);
    EXPECT_EQ(debugger.camera.viewMatrix, second);
    EXPECT_NEAR(debugger.camera.nearPlane, 0.1f, 1e-6f);
    ASSERT_TRUE(click("Free Camera Enabled"));
    EXPECT_FALSE(debugger.camera.enabled);
    EXPECT_EQ(debugger.camera.viewMatrix, second) << "switching off keeps the matrices";
}

TEST_F(DebuggerPanelTest, WithoutAPerspectiveProjectionOnlyTheFlagChanges) {
    builder.workload = Workload{};
    builder.pair();
    builder.projection(Projection::Type::Orthographic);
    ASSERT_TRUE(click("Free Camera Enabled"));
    EXPECT_TRUE(debugger.camera.enabled);
    EXPECT_EQ(debugger.camera.viewMatrix, glm::mat4(1.0f));
    // The inverse keeps its zero start value, which shows that no camera matrices were computed;
    // an inverse of the identity view would be the identity.
    EXPECT_EQ(debugger.camera.invViewMatrix, glm::mat4(0.0f));
}

TEST_F(DebuggerPanelTest, DumpsWriteTheBytesAndTextsExactly) {
    const std::filesystem::path dir = testing::TempDir();
    std::vector<uint8_t> bytes(4096);
    // Multiplying by an odd number runs through all 256 byte values in every 256 bytes, so any
    // translated or dropped value shows up.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + 3);
    bytes[10] = 0x0A;  // a newline byte stays as it is
    bytes[11] = 0x0D;
    services.tmem[0xC0FFEE] = bytes;
    builder.workload.fbPairs[0].projections[0].gameCalls[1].shaderDesc = {1, 2, 3, 4, 5};
    // The file already exists, so a dump that appended to it instead of replacing it would fail
    // the comparison.
    std::ofstream(dir / "old.bin") << "previous contents that are longer than nothing";
    // Each dialog takes the next answer from the front, so the clicks below must follow this
    // order: TMEM, pixel shader, vertex shader.
    services.answers = {dir / "old.bin", dir / "pixel.hlsl", dir / "vertex.hlsl"};
    focus({0, 0, 1}, 1);
    ASSERT_TRUE(click("Dump TMEM"));
    ASSERT_EQ(services.dialogs.size(), 1u);
    EXPECT_EQ(services.dialogs[0][0].name, "BIN File");
    EXPECT_EQ(services.dialogs[0][0].patterns, "bin");
    EXPECT_EQ(readFile(dir / "old.bin"), std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(click("Dump Pixel Shader"));
    ASSERT_TRUE(click("Dump Vertex Shader"));
    EXPECT_EQ(services.dialogs[1][0].name, "HLSL");
    EXPECT_EQ(services.dialogs[1][0].patterns, "hlsl");
    EXPECT_EQ(readFile(dir / "pixel.hlsl"), "pixel text\n");
    EXPECT_EQ(readFile(dir / "vertex.hlsl"), "vertex text\n");
    EXPECT_EQ(services.calls.front(), "shader 1 2 3 4 5");

    // A cancelled dialog writes nothing; a hash without a texture asks for no file.
    ASSERT_TRUE(click("Dump Pixel Shader"));
    services.tmem.clear();
    ASSERT_TRUE(click("Dump TMEM"));
    // Three dumps and the cancelled one make four dialogs; the TMEM click without bytes adds none.
    EXPECT_EQ(services.dialogs.size(), 4u);
}

TEST_F(DebuggerPanelTest, AFailedDumpPrintsOneMessage) {
    // The folder doesn't exist, so opening the file fails after the dialog has returned a path.
    services.answers = {"/nonexistent-dir/for/sure/pixel.hlsl"};
    focus({0, 0, 1});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(click("Dump Pixel Shader"));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find("/nonexistent-dir/for/sure/pixel.hlsl"), std::string::npos) << printed;
}

TEST_F(DebuggerPanelTest, ReplacementNeedsOneCurrentPackFolderAndAPathInsideIt) {
    const std::string hash = "Hash: 0x0000000000c0ffee";
    focus({0, 0, 1}, 1);
    ASSERT_TRUE(shown(hash));
    ASSERT_TRUE(click("Replace"));
    EXPECT_TRUE(shown("Textures can only be replaced when loading a texture pack as a single directory."));
    ASSERT_TRUE(click("Close##replaceDirectoryOnly"));
    EXPECT_FALSE(shown("Close##replaceDirectoryOnly"));

    // The pack is now a single directory, but hash version 4 is refused as outdated; version 5
    // below is accepted.
    services.shownPacks = {true, "/packs/mine", 4};
    ASSERT_TRUE(click("Replace"));
    EXPECT_TRUE(shown("Close##replaceOutdated"));
    ASSERT_TRUE(click("Close##replaceOutdated"));

    services.shownPacks.hashVersion = 5;
    // The first path lies beside the pack and the second leaves it through \"..\", so both are
    // refused. Only the third is inside and reaches addReplacement, as sub/a.png relative to the
    // pack.
    services.answers = {"/packs/x.png", "/packs/mine/../elsewhere/y.png", "/packs/mine/sub/a.png"};
    ASSERT_TRUE(click("Replace"));
    EXPECT_TRUE(shown("The texture must be relative to the current texture pack's directory."));
    ASSERT_TRUE(click("Close##replaceError"));
    ASSERT_TRUE(click("Replace"));
    EXPECT_TRUE(shown("Close##replaceError"));
    ASSERT_TRUE(click("Close##replaceError"));
    ASSERT_TRUE(click("Replace"));
    // The call does not filter its texture: the replacement is not shifted.
    ASSERT_EQ(services.calls, (std::vector<std::string>{"add 12648430 sub/a.png 0"}));
    EXPECT_EQ(services.dialogs.back()[0].name, "Image Files");
    EXPECT_EQ(services.dialogs.back()[0].patterns, "dds,png");
}

TEST_F(DebuggerPanelTest, CopyHashCopiesTheSixteenDigits) {
    focus({0, 0, 1}, 1);
    ASSERT_TRUE(click("Copy hash"));
    EXPECT_STREQ(ImGui::GetClipboardText(), "0000000000c0ffee");
}

TEST_F(DebuggerPanelTest, ReplacementSettingsAreEditableInOnePackFolderOnly) {
    services.replacements[0xC0FFEE] = {"tex/a.png", ReplacementShift::Half, ReplacementOperation::Stream};
    focus({0, 0, 1}, 1);
    EXPECT_TRUE(shown("Replacement: tex/a.png"));
    EXPECT_TRUE(shown("Properties can only be edited when loading a texture pack as a single directory."));
    // The click succeeds because the disabled combo is still drawn, but its list must not open.
    ASSERT_TRUE(click("Shift"));
    EXPECT_FALSE(shown("Auto")) << "the combo is disabled";

    services.shownPacks = {true, "/packs/mine", 5};
    frame();
    EXPECT_FALSE(shown("Properties can only be edited when loading a texture pack as a single directory."));
    ASSERT_TRUE(click("Operation"));
    ASSERT_TRUE(click("Preload"));
    // Preload is value 0. The single entry also shows that the click on the disabled Shift combo
    // changed nothing.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"operation 12648430 0"}));
}

}  // namespace
}  // namespace PRISMO
