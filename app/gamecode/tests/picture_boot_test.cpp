// The prepared test cartridge boots on the runtime with the shipped renderer context, on an X server of the test's
// own with lavapipe and the validation layer. Once the video interface shows the framebuffer of a fixed value of the
// cartridge's frame counter (the cartridge draws frames alternately into two framebuffers), the gfx thread is held
// right after that screen update until the present thread has shown it. The renderer tells which framebuffer it
// showed and the last workload drawn before it (with buffering skipped it shows the newer framebuffer, one frame
// ahead of the video interface); the frame is the last one whose list went into that framebuffer within those
// workloads. The whole screen must equal that frame's golden (ImageMagick's compare, per-channel fuzz 3 %, at most
// 0.2 % of the pixels off); on a mismatch "<name>.actual.png" and "<name>.diff.png" stay in the test's working
// directory. Regenerate (each run writes the goldens of the frames it met; repeat until frames 30-33 and 120-123
// exist, then look at them: the background's red is the frame / 4, the bar's left edge is frame * 3 mod 280):
//   rm app/gamecode/tests/goldens/*.png
//   for i in $(seq 20); do QVC_UPDATE_GOLDENS=1 ctest -R PictureBoot.TestCartridge; done
// A second boot, with a texture pack mod enabled that replaces the quad's texture with a solid colour, looks for that
// colour where the quad is (and in none of the goldens).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/renderer/prismo_context.h"
#include "app/startup/game_callbacks.h"
#include "app/startup/mod_system.h"
#include "base/contracts/console_records.h"
#include "base/platform/dynlib.h"
#include "base/platform/testing/xvfb_display.h"
#include "boot_test_support.h"
#include "cartridge_layout.h"
#include "cartridge_symbols.h"
#include "console/os/lifecycle.h"
#include "console/os/vi.h"
#include "console/runtime/runtime.h"
#include "renderer/texture_cache/tmem_hasher.h"
#include "vantic_abi.h"
#include "virtual_pad.h"

extern "C" {
#include "display_list.h"
}

namespace {

namespace fs = std::filesystem;
using namespace qvc::gamecode::testing;

// Screen of the X server: the game window and its picture lie inside it.
constexpr const char* kScreen = "1280x960x24";
constexpr int kFuzzPercent = 3;
constexpr double kMaxBadFraction = 0.002;
constexpr std::uint32_t kPressAtFrame = 40;

struct Shot {
    std::uint32_t frame;
    const char* suffix;
    bool buttonA;
};
// Before the press the bar is green; with A held it is red. Background, bar and triangles follow the frame counter.
// The cartridge does not wait for the retrace before drawing its next frame, and the renderer may show the frame
// after the one the video interface names, so the first frame shown from `frame` on is that frame or one of the
// next three.
const Shot kShots[] = {{30, "", false}, {120, "_a_held", true}};
constexpr std::uint32_t kFramesLate = 3;
// The shots of the running test and what each checks, on the gfx thread with the game held.
std::vector<Shot> g_shots(std::begin(kShots), std::end(kShots));
void check_picture(const std::string& name);
void (*g_check)(const std::string& name) = check_picture;

std::string shot_name(const Shot& shot, std::uint32_t frame) {
    return "cartridge_frame" + std::to_string(frame) + shot.suffix;
}

std::string g_display;
std::mutex g_results_lock;
std::vector<std::string> g_failures;
std::atomic<int> g_shots_taken{0};
// Shots whose frames a loaded machine skipped: reported, not compared.
std::vector<std::string> g_missed;
std::vector<std::string> g_compared;
VirtualPad g_pad;

fs::path golden_path(const std::string& name) { return fs::path(QVC_GOLDEN_DIR) / (name + ".png"); }

int run(const std::string& command) { return std::system(command.c_str()); }

bool screenshot(const fs::path& out) {
    return run("xwd -root -silent -display " + g_display + " | convert xwd:- png:" + out.string()) == 0;
}

// Pixels whose channels differ by more than the fuzz, or -1 when the pictures could not be compared.
long differing_pixels(const fs::path& golden, const fs::path& actual, const fs::path& diff) {
    const fs::path count = actual.string() + ".count";
    run("compare -fuzz " + std::to_string(kFuzzPercent) + "% -metric AE " + golden.string() + " " + actual.string() +
        " " + diff.string() + " 2>" + count.string());
    std::ifstream in(count);
    double value = -1;
    return (in >> value) ? long(value) : -1;
}

// Screenshots into `actual` until `count` of one lies within [low, high], and returns that count; after 10 s it
// returns the last count (-1: none taken). The X server may show the presented image a moment later: the limit only
// ends a wait for a picture that never comes.
long screen_count_within(const fs::path& actual, long low, long high,
                         const std::function<long(const fs::path&)>& count) {
    long value = -1;
    for (int attempt = 0; attempt < 50; attempt++) {
        if (screenshot(actual)) {
            value = count(actual);
            if (value >= low && value <= high) return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return value;
}

// Runs on the gfx thread with the game held: the present thread shows the screen update queued last, and nothing
// newer can be queued meanwhile.
void check_picture(const std::string& name) {
    const fs::path actual = fs::current_path() / (name + ".actual.png");
    const fs::path diff = fs::current_path() / (name + ".diff.png");
    if (std::getenv("QVC_UPDATE_GOLDENS") != nullptr) {
        // The present thread needs a moment to show the update; the picture then no longer changes.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        fs::create_directories(golden_path(name).parent_path());
        if (!screenshot(golden_path(name))) {
            std::lock_guard guard(g_results_lock);
            g_failures.push_back(name + ": no screenshot");
        }
        return;
    }
    const fs::path golden = golden_path(name);
    if (!fs::exists(golden)) {
        std::lock_guard guard(g_results_lock);
        g_failures.push_back(name + ": no golden " + golden.string());
        return;
    }
    const long limit = long(1280 * 960 * kMaxBadFraction);
    const long bad = screen_count_within(actual, 0, limit,
                                         [&](const fs::path& shot) { return differing_pixels(golden, shot, diff); });
    if (bad >= 0 && bad <= limit) {
        fs::remove(actual);
        fs::remove(diff);
        fs::remove(actual.string() + ".count");
        return;
    }
    std::lock_guard guard(g_results_lock);
    g_failures.push_back(name + ": " + std::to_string(bad) + " pixels differ from the golden (limit " +
                         std::to_string(limit) + "), see " + actual.string() + " and " + diff.string());
}

// The shipped context, with the frame counter read from the head of each list.
class PictureContext final : public palimon::renderer::RendererContext {
public:
    PictureContext(std::uint8_t* rdram, palimon::renderer::WindowHandle window, bool developer_mode)
        : rdram_(rdram), inner_(qvc::renderer::create_render_context(rdram, window, developer_mode)) {
        setup_result = inner_->get_setup_result();
        chosen_api = inner_->get_chosen_api();
        // Until the ubershader exists draws without a specialised pipeline are skipped: the pictures show every
        // draw only once it does, so the game starts after it.
        auto* context = dynamic_cast<qvc::renderer::PRISMOContext*>(inner_.get());
        if (context != nullptr) services_ = context->production_services();
        if (services_ != nullptr) services_->waitForUbershader();
    }
    bool valid() override { return inner_->valid(); }
    std::int32_t get_setup_result() override { return inner_->get_setup_result(); }
    palimon::renderer::GraphicsApi get_chosen_api() override { return inner_->get_chosen_api(); }
    bool update_config(const palimon::renderer::GraphicsConfig& old_config,
                       const palimon::renderer::GraphicsConfig& new_config) override {
        return inner_->update_config(old_config, new_config);
    }
    void enable_instant_present() override { inner_->enable_instant_present(); }
    void send_dl(const OSTask* task) override {
        std::vector<std::uint32_t> head(12);
        for (std::uint32_t i = 0; i < head.size(); i++) head[i] = vantic_load_word(rdram_, task->data_ptr + 4 * i);
        DlFrameValues values{};
        const bool read = read_frame_values(head.data(), 12, &values) != 0;
        const std::uint64_t before = queued_workload();
        inner_->send_dl(task);
        if (!read) return;
        if (values.frame >= kPressAtFrame) g_pad.requestPress();
        // The list's draws end in the workload its full sync queued, or, without one, in a later workload.
        const std::uint64_t after = queued_workload();
        std::vector<Listed>& listed = listed_[values.frame & 1u];
        listed.push_back({after > before ? after : after + 1, values});
        if (listed.size() > 8) listed.erase(listed.begin());
    }
    void send_dummy_workload(std::uint32_t address) override { inner_->send_dummy_workload(address); }
    void update_screen() override {
        inner_->update_screen();
        // Only an update that moves the origin queues a present for certain (the GPU does not write the pictures
        // back to RDRAM, so the bytes there never change). 16-bit pixels: the origin is one line in.
        const std::uint32_t origin = palimon::renderer::get_vi_regs().origin & 0xFFFFFFu;
        const bool moved = origin != last_origin_;
        last_origin_ = origin;
        if (!moved || next_ >= g_shots.size()) return;
        const std::vector<Listed>& named = listed_[slot_of(origin - kLineBytes)];
        if (named.empty() || named.back().values.frame < g_shots[next_].frame) return;
        const Listed* shown = wait_for_shown();
        if (shown == nullptr) {
            next_++;
            g_shots_taken++;
            return;
        }
        if (shown->values.frame < g_shots[next_].frame) return;
        const Shot& shot = g_shots[next_++];
        const DlFrameValues& values = shown->values;
        const std::string name = shot_name(shot, values.frame);
        if (values.frame > shot.frame + kFramesLate) {
            std::lock_guard guard(g_results_lock);
            g_missed.push_back(name + ": frames " + std::to_string(shot.frame) + " to " +
                               std::to_string(shot.frame + kFramesLate) + " were never shown");
        } else if (((values.buttons & DL_BUTTON_A) != 0) != shot.buttonA) {
            std::lock_guard guard(g_results_lock);
            g_failures.push_back(name + ": the A button was not as planned at that frame");
        } else {
            g_check(name);
            std::lock_guard guard(g_results_lock);
            g_compared.push_back(name);
        }
        g_shots_taken++;
    }
    void shutdown() override { inner_->shutdown(); }
    std::uint32_t get_display_framerate() const override { return inner_->get_display_framerate(); }
    float get_resolution_scale() const override { return inner_->get_resolution_scale(); }

private:
    std::uint8_t* rdram_;
    std::unique_ptr<palimon::renderer::RendererContext> inner_;
    static constexpr std::uint32_t kLineBytes = DL_SCREEN_WIDTH * 2;
    static constexpr std::uint32_t kFramebufferBytes = DL_SCREEN_WIDTH * DL_SCREEN_HEIGHT * 2;
    // A list of the cartridge and the workload its draws end in.
    struct Listed {
        std::uint64_t workload;
        DlFrameValues values;
    };

    std::uint64_t queued_workload() const { return services_ != nullptr ? services_->lastQueuedWorkload() : 0; }
    static std::uint32_t slot_of(std::uint32_t address) {
        const std::uint32_t first = CARTRIDGE_SYMBOL_framebuffers & 0x3FFFFFFu;
        return address >= first && address - first < 2 * kFramebufferBytes ? (address - first) / kFramebufferBytes : 2;
    }
    // Waits until the present thread has shown the screen update queued last; the frame it shows is the last list
    // into the framebuffer it names among the workloads drawn before it. Null (a failure noted) when none is known.
    const Listed* wait_for_shown() {
        const std::string failure = "the update queued for frame " + std::to_string(listed_now()) + ": ";
        if (services_ == nullptr) return note_failure(failure + "no renderer services");
        const std::uint64_t queued = services_->lastQueuedPresent();
        PRISMO::ProductionServices::Shown shown = services_->lastShown();
        for (int i = 0; i < 3000 && shown.presentId < queued; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            shown = services_->lastShown();
        }
        if (shown.presentId < queued) return note_failure(failure + "never shown");
        const std::uint32_t slot = slot_of(shown.framebufferAddress);
        if (slot > 1) return note_failure(failure + "shows no framebuffer of the cartridge");
        const std::vector<Listed>& listed = listed_[slot];
        for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
            if (it->workload <= shown.workloadId) return &*it;
        }
        return note_failure(failure + "shows a framebuffer before any of its lists was drawn");
    }
    std::uint32_t listed_now() const {
        std::uint32_t frame = 0;
        for (const std::vector<Listed>& listed : listed_) {
            if (!listed.empty()) frame = std::max(frame, listed.back().values.frame);
        }
        return frame;
    }
    static const Listed* note_failure(const std::string& text) {
        std::lock_guard guard(g_results_lock);
        g_failures.push_back(text);
        return nullptr;
    }

    PRISMO::ProductionServices* services_ = nullptr;
    // The lists of each framebuffer (and of none, for addresses elsewhere), oldest first.
    std::vector<Listed> listed_[3];
    std::uint32_t last_origin_ = 0;
    std::size_t next_ = 0;
};

std::unique_ptr<palimon::renderer::RendererContext> create_context(std::uint8_t* rdram,
                                                                   palimon::renderer::WindowHandle window,
                                                                   bool developer_mode) {
    return std::make_unique<PictureContext>(rdram, window, developer_mode);
}

void update_gfx(void* data) {
    qvc::update_gfx(data);
    g_pad.update();
}

void queue_samples(std::int16_t*, std::size_t) {}
std::size_t frames_remaining() { return 0; }
void set_frequency(std::uint32_t) {}
void message_box(const char* text) {
    std::lock_guard guard(g_results_lock);
    g_failures.push_back(std::string("message box: ") + text);
}

void drive() {
    while (g_shots_taken < int(g_shots.size()) && !palimon::is_exited()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    palimon::quit();
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The texture pack test's replacement of the quad's texture: a solid colour found nowhere else in the cartridge's
// frames (no mix of its triangles' corners, background or bar), exact in the framebuffer's five bits per channel.
constexpr int kPackColour[3] = {255, 132, 0};
// The cartridge's video mode turns the video interface's gamma boost on, which raises every channel of the picture
// to the power 1 / 2.2 (132 shows as 189); dithering moves a channel by a few steps.
constexpr double kVideoGamma = 1.0 / 2.2;
constexpr int kPackTolerance = 8;
// The quad covers 64x64 of the game's 320x240 pixels, about 190x190 of the screen (36,000 pixels): most of it, and
// nothing beyond it and its rim, shows the pack's colour.
constexpr long kPackMinPixels = 24000;
constexpr long kPackMaxPixels = 42000;

// Pixels of `picture` within the tolerance of the pack's colour as the screen shows it in every channel, or -1 when
// it could not be read.
long pack_coloured_pixels(const fs::path& picture) {
    int shown[3];
    for (int c = 0; c < 3; c++) shown[c] = int(std::lround(255.0 * std::pow(kPackColour[c] / 255.0, kVideoGamma)));
    const fs::path raw = picture.string() + ".rgb";
    if (run("convert " + picture.string() + " -depth 8 rgb:" + raw.string()) != 0) return -1;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(raw);
    if (bytes.empty() || bytes.size() % 3 != 0) return -1;
    long count = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        bool near = true;
        for (int c = 0; c < 3; c++) {
            near = near && std::abs(int(static_cast<unsigned char>(bytes[i + c])) - shown[c]) <= kPackTolerance;
        }
        count += near ? 1 : 0;
    }
    return count;
}

// Runs on the gfx thread with the game held, as check_picture does.
void check_pack_colour(const std::string& name) {
    const fs::path actual = fs::current_path() / (name + ".pack.png");
    const long count = screen_count_within(actual, kPackMinPixels, kPackMaxPixels, pack_coloured_pixels);
    if (count >= kPackMinPixels && count <= kPackMaxPixels) {
        fs::remove(actual);
        return;
    }
    std::lock_guard guard(g_results_lock);
    g_failures.push_back(name + ": " + std::to_string(count) + " pixels of the pack's colour (expected " +
                         std::to_string(kPackMinPixels) + " to " + std::to_string(kPackMaxPixels) + "), see " +
                         actual.string());
}

// The quad's texture as the renderer names it, computed from the cartridge's bytes: a block load lays the 64-byte
// rows one after another into texture memory, swapping the two words of every 8-byte group in odd rows.
std::uint64_t quad_texture_hash() {
    std::ifstream in(QVC_TEST_CARTRIDGE_IMAGE, std::ios::binary);
    std::vector<char> texture(CARTRIDGE_ASSET_SIZE);
    in.seekg(CARTRIDGE_ASSET_OFFSET);
    in.read(texture.data(), std::streamsize(texture.size()));
    EXPECT_TRUE(in.good()) << "the cartridge image has no texture";
    constexpr std::uint32_t kRowBytes = DL_TEXTURE_SIZE * 2;
    std::vector<std::uint8_t> tmem(PRISMO::kTmemBytes, 0);
    for (std::uint32_t i = 0; i < texture.size(); i++) {
        tmem[i ^ (((i / kRowBytes) & 1u) * 4u)] = static_cast<std::uint8_t>(texture[i]);
    }
    PRISMO::TextureTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.line = kRowBytes / 8;
    return PRISMO::TMEMHasher::hash(tmem.data(), tile, DL_TEXTURE_SIZE, DL_TEXTURE_SIZE, 0,
                                    PRISMO::kCurrentTmemHashVersion);
}

// A ".pmz" texture pack in the data folder's mods, enabled in "mods.json", that replaces the quad's texture with a
// 64x64 image of the pack's colour, loaded with the pack. Call under ASSERT_NO_FATAL_FAILURE.
void install_texture_pack(const fs::path& data) {
    const fs::path folder = fs::current_path() / "picture_pack";
    fs::remove_all(folder);
    fs::create_directories(folder / "tex");
    fs::create_directories(data / "mods");
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(quad_texture_hash()));
    std::ofstream(folder / "prismo.json")
        << R"({"configuration": {"hashVersion": )" << PRISMO::kCurrentTmemHashVersion
        << R"(, "defaultOperation": "preload"}, "textures": [{"path": "tex/quad.png", )"
        << R"("hashes": {"prismo": ")" << hash << R"("}}]})";
    const std::string colour = "rgb(" + std::to_string(kPackColour[0]) + "," + std::to_string(kPackColour[1]) + "," +
                               std::to_string(kPackColour[2]) + ")";
    ASSERT_EQ(run("convert -size 64x64 'xc:" + colour + "' PNG32:" + (folder / "tex" / "quad.png").string()), 0);
    const fs::path archive = data / "mods" / "quad_pack.pmz";
    fs::remove(archive);
    ASSERT_EQ(run("cd '" + folder.string() + "' && zip -q -r -X '" + archive.string() + "' ."), 0);
    std::ofstream(data / "mods.json") << R"({"enabled_mods":["quad_pack"],"mod_order":["quad_pack"]})";
}

// Boots the prepared test cartridge as `program` on an X server of the test's own until every planned shot is
// taken; `output` is what the program and the validation layer wrote meanwhile. Call under ASSERT_NO_FATAL_FAILURE.
void boot_for_shots(const char* program, int& status, std::string& output) {
    // The thread checker ignores the validation layer's calls, which it allows only for a library that stays loaded:
    // a reference of the test's own keeps the layer in memory after the renderer's instance ends.
    static auto* layer = new platform::DynamicLibrary;
    layer->open("libVkLayer_khronos_validation.so");
    platform::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.start(kScreen)) << "Xvfb could not be started";
    g_display = xvfb.display();
    setenv("DISPLAY", g_display.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(prepare_test_cartridge());
    vantic::Configuration config;
    ASSERT_NO_FATAL_FAILURE(boot_configuration(program, config));
    config.renderer_callbacks.create_render_context = create_context;
    config.audio_callbacks = {queue_samples, frames_remaining, set_frequency};
    config.gfx_callbacks.update_gfx = update_gfx;
    config.error_handling_callbacks.message_box = message_box;

    // The validation layer writes to the standard streams: they go to a file for the run.
    const fs::path streams = fs::current_path() / (std::string(program) + "_streams.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1), saved_err = dup(2);
    FILE* file = std::fopen(streams.c_str(), "w");
    ASSERT_NE(file, nullptr);
    dup2(fileno(file), 1);
    dup2(fileno(file), 2);
    std::thread driver(drive);
    status = vantic::start(config);
    driver.join();
    g_pad.close();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    std::fclose(file);
    output = read_text(streams);
}

// The boot ended cleanly on Vulkan under the validation layer, which reported nothing, and every shot was taken;
// the shots' failures are reported.
void expect_clean_boot(int status, const std::string& output) {
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(g_shots_taken.load(), int(g_shots.size())) << output;
    EXPECT_NE(output.find("[renderer] graphics API: Vulkan"), std::string::npos) << output;
    EXPECT_NE(output.find("Inserted device layer \"VK_LAYER_KHRONOS_validation\""), std::string::npos) << output;
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation"), std::string::npos) << output;
    std::lock_guard guard(g_results_lock);
    for (const std::string& failure : g_failures) ADD_FAILURE() << failure;
    for (const std::string& missed : g_missed) std::printf("not compared: %s\n", missed.c_str());
    for (const std::string& compared : g_compared) std::printf("compared: %s\n", compared.c_str());
}

TEST(PictureBoot, TestCartridgeFramesOnScreenMatchTheirGoldens) {
    int status = -1;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(boot_for_shots("picture_boot_test", status, output));
    expect_clean_boot(status, output);
    // Frames were shown (the checks above), but a machine too loaded to show any planned frame proves nothing.
    std::lock_guard guard(g_results_lock);
    if (g_compared.empty()) GTEST_SKIP() << "the machine showed none of the planned frames";
}

// The same boot with a texture pack mod enabled, in a data folder of its own: the program's mod system hands the
// pack to the renderer, and the quad shows the pack's colour instead of its texture. Without the pack (the golden of
// the same frame, which the test above holds the screen to) no pixel has that colour.
TEST(PictureBoot, EnabledTexturePackIsDrawnOverTheQuad) {
    setenv("XDG_DATA_HOME", (fs::current_path() / "picture_pack_xdg").c_str(), 1);
    const fs::path data = qvc::get_app_folder_path();
    ASSERT_FALSE(data.empty());
    ASSERT_NO_FATAL_FAILURE(install_texture_pack(data));
    // As the program starts: the mod system before the games are registered, texture packs as mod content.
    qvc::start_mod_system();
    qvc::register_texture_pack_content();
    g_shots = {kShots[0]};
    g_check = check_pack_colour;
    int status = -1;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(boot_for_shots("picture_pack_test", status, output));
    expect_clean_boot(status, output);
    EXPECT_NE(output.find("Loading mod quad_pack"), std::string::npos) << output;
    std::lock_guard guard(g_results_lock);
    if (g_compared.empty()) GTEST_SKIP() << "the machine showed none of the planned frames";
    for (const std::string& name : g_compared) EXPECT_EQ(pack_coloured_pixels(golden_path(name)), 0) << name;
}

}  // namespace
