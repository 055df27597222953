// The debugger's services over a real texture cache on lavapipe: the texture-memory bytes of a cached texture,
// the loaded packs as the debugger may edit them, the replacement the last pack resolves, and the dialog flag; and
// the developer tools over that cache, bound to a state hub.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "debugger_harness.h"
#include "library_fixture.h"
#include "renderer/host/file_dialog.h"
#include "renderer/overlay/debugger_services.h"
#include "renderer/overlay/developer_tools.h"
#include "renderer/raster/raster_shader.h"
#include "renderer/texture_cache/texture_cache.h"
#include "renderer/texture_cache/tmem_hasher.h"

namespace prismo_test {
namespace {

class RendererServicesTest : public ShaderLibraryTest {
protected:
    // 4096 seeded bytes of texture memory uploaded as a cached texture; returns its hash.
    uint64_t uploadSeededTexture(uint32_t seed, std::vector<uint8_t>& tmem) {
        tmem.resize(4096);
        std::mt19937 random(seed);
        for (uint8_t& b : tmem) b = uint8_t(random());
        TextureTile tile;
        tile.siz = 2;
        tile.line = 2;
        const uint64_t hash = TMEMHasher::hash(tmem.data(), tile, 6, 4, 0, 5);
        cache->queueGPUUploadTMEM(hash, 1, tmem.data(), int32_t(tmem.size()), 6, 4, 0, tile, true);
        cache->waitForGPUUploads();
        return hash;
    }

    void SetUp() override {
        ShaderLibraryTest::SetUp();
        if (HasFatalFailure()) return;
        library = makeLibrary();
        directWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
        root = std::filesystem::temp_directory_path() / ("prismo_overlay_services_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const auto dialog = [this](const std::vector<platform::FileFilter>&) {
            shownWhileAsked = services->dialogOpen();
            return std::filesystem::path("/chosen/file.bin");
        };
        services = std::make_unique<RendererDebuggerServices>(
            *cache,
            [](uint64_t id) -> std::optional<ShownTileCopy> {
                if (id != 42) return std::nullopt;
                return ShownTileCopy{0x100, 1, 2, 3, 4};
            },
            dialog, dialog);
    }
    void TearDown() override {
        services.reset();
        cache.reset();
        copyWorker.reset();
        directWorker.reset();
        library.reset();
        std::filesystem::remove_all(root);
        ShaderLibraryTest::TearDown();
    }
    // A pack folder whose database replaces `hash` with a 2x2 image at "tex/<image>".
    std::filesystem::path pack(const std::string& name, const std::string& image, uint64_t hash) {
        const auto folder = root / name;
        std::filesystem::create_directories(folder / "tex");
        EXPECT_EQ(std::system(("convert -size 2x2 xc:red '" + (folder / "tex" / image).string() + "'").c_str()), 0);
        char hex[17];
        std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
        std::ofstream(folder / "prismo.json")
            << R"({"configuration": {"hashVersion": 5}, "textures": [{"path": "tex/)" << image
            << R"(", "hashes": {"prismo": ")" << hex << R"("}, "shift": "none", "operation": "stall"}]})";
        return folder;
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> directWorker;
    std::unique_ptr<RenderWorker> copyWorker;
    std::unique_ptr<TextureCache> cache;
    std::unique_ptr<RendererDebuggerServices> services;
    std::filesystem::path root;
    bool shownWhileAsked = false;
};

TEST_F(RendererServicesTest, TheBytesACachedTextureWasMadeFrom) {
    std::vector<uint8_t> tmem;
    const uint64_t hash = uploadSeededTexture(52, tmem);
    EXPECT_EQ(services->tmemBytes(hash, 2), tmem);
    EXPECT_TRUE(services->tmemBytes(hash + 1, 2).empty());
}

// The SHA-1 of a file as sha1sum prints it.
std::string sha1sum(const std::filesystem::path& path) {
    FILE* pipe = ::popen(("sha1sum '" + path.string() + "'").c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return {};
    char digest[41] = {};
    const size_t read = std::fread(digest, 1, 40, pipe);
    ::pclose(pipe);
    return read == 40 ? std::string(digest) : std::string();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The panel's dumps over the real cache and shader generator: each file holds exactly what went in, the bytes a
// cached texture was uploaded from and the generated text of the call's shaders (sha1sum over both sides).
TEST_F(RendererServicesTest, DumpsFromThePanelHoldExactlyWhatWentIn) {
    std::vector<uint8_t> tmem;
    const uint64_t hash = uploadSeededTexture(1302, tmem);

    std::deque<std::filesystem::path> answers = {root / "tmem.bin", root / "pixel.hlsl", root / "vertex.hlsl"};
    const auto answer = [&](const std::vector<platform::FileFilter>&) {
        std::filesystem::path next = answers.front();
        answers.pop_front();
        return next;
    };
    RendererDebuggerServices dumps(
        *cache, [](uint64_t) { return std::optional<ShownTileCopy>(); }, answer, answer);
    test::DebuggerHarness panel;
    panel.servicesInUse = &dumps;
    panel.builder.pair(0x100000, 0x200000);
    panel.builder.projection(Projection::Type::Rectangle);
    GameCall& call = panel.builder.call();
    panel.builder.rect(call, 0, 0, 64, 32);
    panel.builder.tiles(call, {0});
    panel.builder.workload.drawData.callTiles[0].tmemHashOrID = hash;
    const ShaderDescription key{0xFC121824, 0xFF33FFFF, 0x00504240, 0x00082CF0, 0};
    call.shaderDesc = {key.ccL, key.ccH, key.omL, key.omH, key.flags};
    panel.focus({0, 0, 0}, 0);
    ASSERT_TRUE(panel.click("Dump TMEM"));
    ASSERT_TRUE(panel.click("Dump Pixel Shader"));
    ASSERT_TRUE(panel.click("Dump Vertex Shader"));
    ASSERT_TRUE(answers.empty());

    const RasterShaderText text = RasterShader::generateShaderText(key);
    ASSERT_FALSE(text.pixelShader.empty());
    writeFile(root / "tmem.in", std::string(tmem.begin(), tmem.end()));
    writeFile(root / "pixel.in", text.pixelShader);
    writeFile(root / "vertex.in", text.vertexShader);
    for (const char* name : {"tmem", "pixel", "vertex"}) {
        SCOPED_TRACE(name);
        const std::string in = root / (std::string(name) + ".in");
        const std::filesystem::path out = root / (std::string(name) + (name[0] == 't' ? ".bin" : ".hlsl"));
        EXPECT_EQ(std::filesystem::file_size(out), std::filesystem::file_size(in));
        EXPECT_EQ(sha1sum(out).size(), 40u);
        EXPECT_EQ(sha1sum(out), sha1sum(in));
    }
}

TEST_F(RendererServicesTest, PacksAndTheReplacementTheLastPackResolves) {
    EXPECT_FALSE(services->packs().singleDirectory);
    EXPECT_FALSE(services->replacement(0xABC).has_value());

    const auto first = pack("first", "one.png", 0xABC);
    ASSERT_TRUE(cache->loadReplacementDirectories({{first, ""}}));
    const ShownPacks one = services->packs();
    EXPECT_TRUE(one.singleDirectory);
    EXPECT_EQ(one.directory, first);
    EXPECT_EQ(one.hashVersion, 5u);
    const std::optional<ShownReplacement> shown = services->replacement(0xABC);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->relativePath, "tex/one.png");
    EXPECT_EQ(shown->shift, ReplacementShift::None);
    EXPECT_EQ(shown->operation, ReplacementOperation::Stall);

    const auto second = pack("second", "two.png", 0xABC);
    ASSERT_TRUE(cache->loadReplacementDirectories({{first, ""}, {second, ""}}));
    EXPECT_FALSE(services->packs().singleDirectory);
    EXPECT_EQ(services->replacement(0xABC)->relativePath, "tex/two.png");
}

TEST_F(RendererServicesTest, TileCopiesShaderTextAndDialogs) {
    EXPECT_EQ(services->tileCopy(42)->address, 0x100u);
    EXPECT_FALSE(services->tileCopy(7).has_value());
    const ShaderTexts texts = services->shaderText(1, 2, 3, 4, 5);
    EXPECT_NE(texts.pixelShader.find("rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;"),
              std::string::npos);
    EXPECT_NE(texts.vertexShader.find("VSMain"), std::string::npos);
    EXPECT_FALSE(services->dialogOpen());
    EXPECT_EQ(services->saveFile({{"BIN File", "bin"}}), "/chosen/file.bin");
    EXPECT_TRUE(shownWhileAsked);
    EXPECT_FALSE(services->dialogOpen());
}

// The state hub's workload, and nothing else of the frame pipeline.
struct OneWorkloadSeam : FrameSeam {
    Workload workload;
    Workload& currentWorkload() override { return workload; }
    void advanceWorkload() override {}
    void submitShaderKey(const interop::RenderParams&) override {}
    void uploadDrawData(const Workload&, const std::vector<UploadRecord>&) override {}
};

// A state hub over a small memory and the developer tools over it and the texture cache, without a device or window.
struct ToolsOnAHub {
    explicit ToolsOnAHub(TextureCache& cache) {
        state.setup(&seam);
        DeveloperTools::Pieces pieces;
        pieces.graphicsAPI = UserConfiguration::GraphicsAPI::Metal;
        pieces.state = &state;
        pieces.textureCache = &cache;
        pieces.videoRegisters = [] { return VIRecord{}; };
        tools = std::make_unique<DeveloperTools>(pieces);
    }
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x1000);
    uint32_t mi = 0;
    State state{RdramView(rdram.data(), rdram.size()), &mi, [] {}};
    OneWorkloadSeam seam;
    std::unique_ptr<DeveloperTools> tools;
};

// The tools bound to a state hub and the real texture cache, without a device or window: the editor runs at the
// hub's inspection only while the overlay is open, and the overlay's first frame switches the free camera off.
TEST_F(RendererServicesTest, DeveloperToolsRunTheEditorInTheStateHubWhileTheOverlayIsOpen) {
    ToolsOnAHub hub(*cache);
    State& state = hub.state;
    DeveloperTools& tools = *hub.tools;
    tools.attach(state);

    state.inspect(state.workload());
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "a closed overlay runs no frame";
    tools.toggleOverlay({});
    ASSERT_TRUE(tools.overlayOpen());
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 720.0f);
    EXPECT_TRUE(tools.overlayOpened());
    tools.debuggerPanel().setFreeCamera(true);
    state.inspect(state.workload());
    EXPECT_EQ(ImGui::GetFrameCount(), 1);
    EXPECT_FALSE(tools.overlayOpened());
    EXPECT_FALSE(tools.debuggerPanel().freeCamera());
    tools.toggleOverlay({});
    EXPECT_FALSE(tools.overlayOpen());
}

// What the debugger chose reaches the workload the hub hands to the frame pipeline: its limits, the viewed image and
// the free camera, also while the overlay is closed (the choices stay in force).
TEST_F(RendererServicesTest, TheHubsWorkloadTakesTheDebuggersViewAndFreeCamera) {
    ToolsOnAHub hub(*cache);
    hub.tools->attach(hub.state);
    DebuggerInspector& debugger = hub.tools->debuggerPanel().debugger;
    debugger.renderer.framebufferIndex = 1;
    debugger.renderer.framebufferAddress = 0x2A0000;
    debugger.renderer.drawCallIndex = 7;
    debugger.camera.enabled = true;
    debugger.camera.sceneIndex = 2;
    debugger.camera.viewMatrix[3] = glm::vec4(5, 6, 7, 1);
    debugger.camera.projMatrix = glm::mat4(3.0f);
    hub.state.inspect(hub.state.workload());
    const Workload& workload = hub.state.workload();
    EXPECT_EQ(workload.viewFramebufferIndex, 1);
    EXPECT_EQ(workload.viewFramebufferAddress, 0x2A0000u);
    EXPECT_EQ(workload.viewDrawCallIndex, 7);
    EXPECT_TRUE(workload.debuggerCamera.enabled);
    EXPECT_EQ(workload.debuggerCamera.sceneIndex, 2u);
    EXPECT_EQ(workload.debuggerCamera.viewMatrix, debugger.camera.viewMatrix);
    EXPECT_EQ(workload.debuggerCamera.projMatrix, glm::mat4(3.0f));
    debugger.camera.enabled = false;
    hub.state.inspect(hub.state.workload());
    EXPECT_FALSE(hub.state.workload().debuggerCamera.enabled);
}

// Answers every dialog after `whileShown` ran.
struct AnsweringDialogs : platform::FileDialogBackend {
    std::function<void()> whileShown;
    platform::DialogResult answer(std::filesystem::path& out) {
        whileShown();
        out = "/packs/chosen.pmz";
        return platform::DialogResult::Okay;
    }
    platform::DialogResult open_file(const std::vector<platform::FileFilter>&, std::filesystem::path& out) override {
        return answer(out);
    }
    platform::DialogResult open_files(const std::vector<platform::FileFilter>&,
                                      std::vector<std::filesystem::path>&) override {
        return platform::DialogResult::Error;
    }
    platform::DialogResult pick_folder(std::filesystem::path& out) override { return answer(out); }
};

// The editor shows a dialog while it holds the overlay's lock; an event from the window's thread meanwhile is
// answered at once, not forwarded, instead of waiting for the lock until the dialog closes.
TEST_F(RendererServicesTest, WhileANativeDialogIsShownTheOverlayTakesNoInput) {
    ToolsOnAHub hub(*cache);
    DeveloperTools& tools = *hub.tools;
    tools.toggleOverlay({});
    ASSERT_TRUE(tools.overlayOpen());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    std::promise<bool> forwarded;
    std::thread window;
    bool answeredWhileShown = false;
    AnsweringDialogs dialogs;
    dialogs.whileShown = [&] {
        window = std::thread([&] { forwarded.set_value(tools.forwardEvent(&key)); });
        // A guard against waiting forever, not a timing: the window's thread needs nothing held here.
        answeredWhileShown = forwarded.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    platform::set_file_dialogs(&dialogs);
    std::filesystem::path chosen;
    {
        std::lock_guard lock(tools.presentLock());
        chosen = FileDialog::getOpenFilename({{"PMZ Files", "pmz"}});
    }
    platform::set_file_dialogs(nullptr);
    window.join();
    EXPECT_EQ(chosen, "/packs/chosen.pmz");
    EXPECT_TRUE(answeredWhileShown);
    tools.toggleOverlay({});
}

}  // namespace
}  // namespace prismo_test
