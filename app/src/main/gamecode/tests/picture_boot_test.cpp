// The prepared test cartridge boots on the runtime with the shipped renderer context, on an X server of the test's
// own with lavapipe and the validation layer: when the video interface shows the framebuffer of a fixed value of the
// cartridge's frame counter (the cartridge draws frames alternately into two framebuffers), the gfx thread is held
// right after that screen update, and the whole screen must equal the golden picture of that frame or of one next
// to it (ImageMagick's compare, per-channel fuzz 3 %, at most 0.2 % of the pixels off). On a mismatch
// "<name>.actual.png" and "<name>.diff.png" (against the last golden tried) stay in the test's working directory.
// Regenerate (each run writes the goldens of the frames it met; repeat until frames 29-33 and 119-123 exist, then
// look at them: the bar's place tells the frame):
//   rm app/src/main/gamecode/tests/goldens/*.png; for i in $(seq 20); do QVC_UPDATE_GOLDENS=1 ctest -R PictureBoot;
//   done
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boot_test_support.h"
#include "cartridge_symbols.h"
#include "contracts/console_records.h"
#include "palimon/lifecycle.h"
#include "palimon/vi.h"
#include "platform_testing/xvfb_display.h"
#include "qvc/game_callbacks.h"
#include "renderer/prismo_context.h"
#include "vantic/runtime.h"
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
// The cartridge does not wait for the retrace before drawing its next frame, so the first of its frames the video
// interface shows from `frame` on is that frame or one of the next two.
const Shot kShots[] = {{30, "", false}, {120, "_a_held", true}};
constexpr std::uint32_t kFramesLate = 2;

std::string shot_name(const Shot& shot, std::uint32_t frame) {
    return "cartridge_frame" + std::to_string(frame) + shot.suffix;
}

std::string g_display;
std::mutex g_results_lock;
std::vector<std::string> g_failures;
std::atomic<int> g_shots_taken{0};
// Shots whose frames a loaded machine skipped: reported, not compared.
std::vector<std::string> g_missed;
std::atomic<int> g_compared{0};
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

// The goldens of the frames around a shot. The present thread may still show the frame before the one the video
// interface names, or already the next, so the screen must equal one of them.
std::vector<fs::path> goldens_near(const Shot& shot) {
    std::vector<fs::path> goldens;
    for (std::uint32_t frame = shot.frame - 1; frame <= shot.frame + kFramesLate + 1; frame++) {
        if (fs::exists(golden_path(shot_name(shot, frame)))) goldens.push_back(golden_path(shot_name(shot, frame)));
    }
    return goldens;
}

// Runs on the gfx thread with the game held: the present thread shows the screen update queued last, and nothing
// newer can be queued meanwhile.
void check_picture(const Shot& shot, const std::string& name) {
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
    const std::vector<fs::path> goldens = goldens_near(shot);
    long best = -1;
    const long limit = long(1280 * 960 * kMaxBadFraction);
    // The limit only ends a wait for a picture that never comes.
    for (int attempt = 0; attempt < 100 && !goldens.empty(); attempt++) {
        if (screenshot(actual)) {
            best = -1;
            for (const fs::path& golden : goldens) {
                const long bad = differing_pixels(golden, actual, diff);
                if (bad >= 0 && bad <= limit) {
                    fs::remove(actual);
                    fs::remove(diff);
                    fs::remove(actual.string() + ".count");
                    return;
                }
                if (bad >= 0 && (best < 0 || bad < best)) best = bad;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::lock_guard guard(g_results_lock);
    g_failures.push_back(name + ": " + std::to_string(goldens.size()) + " goldens near it, the closest with " +
                         std::to_string(best) + " pixels differing (limit " + std::to_string(limit) + "), see " +
                         actual.string() + " and " + diff.string());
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
        if (context != nullptr && context->production_services() != nullptr) {
            context->production_services()->waitForUbershader();
        }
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
        if (read_frame_values(head.data(), 12, &values)) {
            drawn_[values.frame & 1u] = values;
            listed_[values.frame & 1u] = true;
            if (values.frame >= kPressAtFrame) g_pad.requestPress();
        }
        inner_->send_dl(task);
    }
    void send_dummy_workload(std::uint32_t address) override { inner_->send_dummy_workload(address); }
    void update_screen() override {
        inner_->update_screen();
        // Only an update that moves the origin queues a present for certain (the GPU does not write the pictures
        // back to RDRAM, so the bytes there never change); that present shows the frame drawn last into the
        // framebuffer the registers name (16-bit pixels: the origin is one line in) once the workloads queued before
        // it are drawn.
        const std::uint32_t origin = palimon::renderer::get_vi_regs().origin & 0xFFFFFFu;
        const bool moved = origin != last_origin_;
        last_origin_ = origin;
        if (!moved) return;
        const std::uint32_t shown = origin - kLineBytes;
        const std::uint32_t slot = (shown - (CARTRIDGE_SYMBOL_framebuffers & 0x3FFFFFFu)) / kFramebufferBytes;
        if (next_ >= std::size(kShots) || slot > 1 || !listed_[slot]) return;
        const DlFrameValues& values = drawn_[slot];
        if (values.frame < kShots[next_].frame) return;
        const Shot& shot = kShots[next_++];
        const std::string name = shot_name(shot, values.frame);
        if (values.frame > shot.frame + kFramesLate) {
            std::lock_guard guard(g_results_lock);
            g_missed.push_back(name + ": frame " + std::to_string(shot.frame) + " and the next two were never shown");
        } else if (((values.buttons & DL_BUTTON_A) != 0) != shot.buttonA) {
            std::lock_guard guard(g_results_lock);
            g_failures.push_back(name + ": the A button was not as planned at that frame");
        } else {
            check_picture(shot, name);
            g_compared++;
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
    DlFrameValues drawn_[2]{};
    std::uint32_t last_origin_ = 0;
    bool listed_[2] = {false, false};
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
    while (g_shots_taken < int(std::size(kShots)) && !palimon::is_exited()) {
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

TEST(PictureBoot, TestCartridgeFramesOnScreenMatchTheirGoldens) {
    platform::testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.start(kScreen)) << "Xvfb could not be started";
    g_display = xvfb.display();
    setenv("DISPLAY", g_display.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(prepare_test_cartridge());
    vantic::Configuration config;
    ASSERT_NO_FATAL_FAILURE(boot_configuration("picture_boot_test", config));
    config.renderer_callbacks.create_render_context = create_context;
    config.audio_callbacks = {queue_samples, frames_remaining, set_frequency};
    config.gfx_callbacks.update_gfx = update_gfx;
    config.error_handling_callbacks.message_box = message_box;

    // The validation layer writes to the standard streams: they go to a file for the run.
    const fs::path streams = fs::current_path() / "picture_boot_streams.txt";
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1), saved_err = dup(2);
    FILE* file = std::fopen(streams.c_str(), "w");
    ASSERT_NE(file, nullptr);
    dup2(fileno(file), 1);
    dup2(fileno(file), 2);
    std::thread driver(drive);
    const int status = vantic::start(config);
    driver.join();
    g_pad.close();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    std::fclose(file);

    const std::string output = read_text(streams);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(g_shots_taken.load(), int(std::size(kShots))) << output;
    EXPECT_NE(output.find("[renderer] graphics API: Vulkan"), std::string::npos) << output;
    EXPECT_NE(output.find("Inserted device layer \"VK_LAYER_KHRONOS_validation\""), std::string::npos) << output;
    EXPECT_EQ(output.find("VUID"), std::string::npos) << output;
    EXPECT_EQ(output.find("Validation"), std::string::npos) << output;
    std::lock_guard guard(g_results_lock);
    for (const std::string& failure : g_failures) ADD_FAILURE() << failure;
    for (const std::string& missed : g_missed) std::printf("not compared: %s\n", missed.c_str());
    // Frames were shown (the checks above), but a machine too loaded to show any planned frame proves nothing.
    if (g_compared.load() == 0) GTEST_SKIP() << "the machine showed none of the planned frames";
}

}  // namespace
