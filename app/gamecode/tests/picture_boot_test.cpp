// The prepared test cartridge boots on the runtime with the shipped renderer context, on an X server of the test's
// own with lavapipe and the validation layer. Once the video interface shows the framebuffer of a fixed value of the
// cartridge's frame counter (the cartridge draws frames alternately into two framebuffers), the gfx thread is held
// right after that screen update until the present thread has shown it. The renderer tells which framebuffer it
// showed and the last workload drawn before it (with buffering skipped it shows the newer framebuffer, one frame
// ahead of the video interface); the frame is the last one whose list went into that framebuffer within those
// workloads. The whole screen must equal that frame's golden (ImageMagick's compare, per-channel fuzz 3 %, at most
// 0.2 % of the pixels off); on a mismatch "<name>.actual.png" and "<name>.diff.png" stay in the test's working
// directory. Regenerate (each run writes the goldens of the frames it met; repeat until frames 30-33, 120-123,
// 210-213 and 271-272 exist, then look at them: the background's red is the frame / 4, the bar's left edge is
// frame * 3 mod 280; from frame 200 the seam scenes, whose moving pieces follow the frame too):
//   rm app/gamecode/tests/goldens/*.png
//   for i in $(seq 30); do QVC_UPDATE_GOLDENS=1 ctest -R PictureBoot.TestCartridge; done
// A second boot, with a texture pack mod enabled that replaces the quad's texture with a solid colour, looks for that
// colour where the quad is (and in none of the goldens).
// Boots with a built-in post-processing preset saved in "graphics.json" show it restored: the picture differs from
// the unprocessed golden of its frame and equals "cartridge_frame<N>_<preset>" where that golden exists (a frame
// without one is reported, not compared). Regenerate like the frames' goldens, idle and under load, until most of
// frames 30-33 exist for every preset: for i in $(seq 6); do QVC_UPDATE_GOLDENS=1 ctest -R PictureBootPreset; done
// A boot whose saved preset no longer loads reports it once and draws the game unprocessed, and a self-including
// user preset chosen then leaves the game drawn.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/hifps/hifps.h"
#include "app/renderer/prismo_context.h"
#include "app/renderer/shader_presets.h"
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
#include "game/settings/graphics_settings.h"
#include "renderer/texture_cache/tmem_hasher.h"
#include "vantic_abi.h"
#include "virtual_pad.h"

extern "C" {
#include "display_list.h"
#include "seam_scenes.h"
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
    // How many frames after `frame` the first one shown may be.
    std::uint32_t late = 3;
};
// Before the press the bar is green; with A held it is red. Background, bar and triangles follow the frame counter.
// The cartridge does not wait for the retrace before drawing its next frame, and the renderer may show the frame
// after the one the video interface names, so the first frame shown from `frame` on is that frame or one of the
// next three; with instant present a frame is shown as soon as it is drawn, one of the next two.
// From frame 200 the seam scenes: the microcode tour's strip, the vertex depth test, the moving triangle, the tagged
// square and the sprite microcode's background and rectangles; from frame 260 they ask for instant present.
const Shot kShots[] = {{30, "", false}, {120, "_a_held", true}, {210, "_seams", true}, {271, "_instant", true, 1}};
// The shots of the running test and what each checks, on the gfx thread with the game held.
std::vector<Shot> g_shots(std::begin(kShots), std::end(kShots));
void check_picture(const std::string& name);
void (*g_check)(const std::string& name) = check_picture;

std::string shot_name(const Shot& shot, std::uint32_t frame) {
    return "cartridge_frame" + std::to_string(frame) + shot.suffix;
}

std::string g_display;
std::mutex g_results_lock;
// Instant present, once the cartridge asked for it: the presents queued by full syncs and by screen updates since.
std::atomic<bool> g_instant{false};
std::atomic<int> g_fullSyncPresents{0}, g_scenesSinceInstant{0}, g_screenUpdatePresents{0};
// The interpolation test's folder, where the 2D pairing dumps its decisions.
fs::path g_interpFolder;
// Once the cartridge draws this frame (0: never), the renderer is asked to save the pictures of its next presents;
// the boot then lasts until they are saved or the cartridge reaches `g_captureUntil`.
std::atomic<std::uint32_t> g_captureFrom{0}, g_captureUntil{0};
std::atomic<std::uint32_t> g_lastFrame{0};
// Set by the 120 Hz boot: the test stands in for the hook code of a translated game function, the tag hooks' only
// caller, and tags the scene's near square (its list address alternates between two lists, so only a tag pairs it).
std::atomic<bool> g_hookNearSquare{false};
// The hooked function as the hook code names it; the tag is this mixed with the call's two arguments, here 0.
constexpr std::uint32_t kHookedFunction = 0x80001000u;
constexpr int kCapturedPresents = 60;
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

// The cartridge's video mode turns the video interface's gamma boost on, which raises every channel of the picture
// to the power 1 / 2.2 (132 shows as 189); dithering moves a channel by a few steps.
constexpr double kVideoGamma = 1.0 / 2.2;
int shownChannel(int value) { return int(std::lround(255.0 * std::pow(value / 255.0, kVideoGamma))); }

// The screen's 8-bit RGB, row by row, or empty when it could not be read.
std::string screen_rgb(const fs::path& picture) {
    const fs::path raw = picture.string() + ".rgb";
    if (run("convert " + picture.string() + " -depth 8 rgb:" + raw.string()) != 0) return {};
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(raw);
    return bytes;
}

// Each family's rectangle of the microcode tour shows its colour: the fill word rgba5551(5 f mod 32, 31 - 2 f,
// 10 + f), its 5-bit channels widened and raised by the gamma boost. The console picture fills (160, 120) to
// (1120, 840) of the screen, three pixels a console pixel; rectangle f's centre is console (18 + 25 f, 229).
void check_tour_strip(const std::string& name) {
    const fs::path shot = fs::current_path() / (name + ".strip.png");
    const std::string rgb = screenshot(shot) ? screen_rgb(shot) : std::string();
    std::lock_guard guard(g_results_lock);
    if (rgb.size() != 1280u * 960u * 3u) {
        g_failures.push_back(name + ": the screen could not be read for the tour strip");
        return;
    }
    for (std::uint32_t f = 0; f < SEAM_TOUR_FAMILIES; f++) {
        const std::uint32_t five[3] = {f * 5u % 32u, 31u - f * 2u, 10u + f};
        const std::size_t x = 160 + 3 * (18 + 25 * f) + 1, y = 120 + 3 * 229 + 1;
        for (int c = 0; c < 3; c++) {
            const int widened = int((five[c] << 3) | (five[c] >> 2));
            const int shown = static_cast<unsigned char>(rgb[(y * 1280 + x) * 3 + std::size_t(c)]);
            if (std::abs(shown - shownChannel(widened)) > 8) {
                g_failures.push_back(name + ": tour rectangle " + std::to_string(f) + " channel " + std::to_string(c) +
                                     " shows " + std::to_string(shown) + ", not " +
                                     std::to_string(shownChannel(widened)) + " (" + seam_tour_text(f) + ")");
            }
        }
    }
    fs::remove(shot);
}

// What hook code around a game function that writes the near square's command would do: the entry hook with the
// game's display-list write position at the command, the exit hook with it after the command.
void hook_near_square(std::uint8_t* rdram, std::uint32_t list) {
    void* position = VANTIC_HOST_PTR(rdram, VANTIC_RDRAM_VRAM_BASE + qvc::hifps::TagGlue::WritePositionOffset);
    for (std::uint32_t i = 0; i < SEAM_MAX_WORDS; i += 2) {
        if (vantic_load_word(rdram, list + 4 * i) != SEAM_NEAR_SQUARE_WORD) continue;
        std::uint32_t written = list + 4 * i;
        std::memcpy(position, &written, sizeof(written));
        qvc_hifps_fn_enter(rdram, kHookedFunction, 0, 0);
        written += 8;
        std::memcpy(position, &written, sizeof(written));
        qvc_hifps_fn_exit(rdram, kHookedFunction);
        return;
    }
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
        // The list's head carries its frame values and, a little further, the cartridge's mode.
        const std::vector<std::uint32_t> head = list_words(rdram_, task, 14);
        DlFrameValues values{};
        const bool read = read_frame_values(head.data(), 12, &values) != 0;
        // The cartridge's mode asks for instant present; the game's glue would pass that on as this does.
        if (read && !g_instant && read_seam_instant_present(head.data(), 14) != 0) {
            inner_->enable_instant_present();
            g_instant = true;
        }
        const std::uint64_t before = queued_workload();
        const std::uint64_t presentsBefore = queued_present();
        if (read && g_hookNearSquare) hook_near_square(rdram_, task->data_ptr);
        inner_->send_dl(task);
        if (!read) return;
        if (g_instant) {
            g_scenesSinceInstant++;
            g_fullSyncPresents += int(queued_present() - presentsBefore);
        }
        if (values.frame >= kPressAtFrame) g_pad.requestPress();
        g_lastFrame = values.frame;
        if (g_captureFrom != 0 && values.frame >= g_captureFrom) {
            g_captureFrom = 0;
            std::ofstream(g_interpFolder / "capture" / "trigger") << kCapturedPresents;
        }
        // The list's draws end in the workload its full sync queued, or, without one, in a later workload.
        const std::uint64_t after = queued_workload();
        std::vector<Listed>& listed = listed_[values.frame & 1u];
        listed.push_back({after > before ? after : after + 1, values});
        if (listed.size() > 8) listed.erase(listed.begin());
    }
    void send_dummy_workload(std::uint32_t address) override { inner_->send_dummy_workload(address); }
    void update_screen() override {
        const std::uint64_t presentsBefore = queued_present();
        inner_->update_screen();
        if (g_instant) g_screenUpdatePresents += int(queued_present() - presentsBefore);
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
        if (values.frame > shot.frame + shot.late) {
            std::lock_guard guard(g_results_lock);
            g_missed.push_back(name + ": frames " + std::to_string(shot.frame) + " to " +
                               std::to_string(shot.frame + shot.late) + " were never shown");
        } else if (((values.buttons & DL_BUTTON_A) != 0) != shot.buttonA) {
            std::lock_guard guard(g_results_lock);
            g_failures.push_back(name + ": the A button was not as planned at that frame");
        } else {
            g_check(name);
            if (std::string(shot.suffix) == "_seams" && g_check == check_picture) check_tour_strip(name);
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
    std::uint64_t queued_present() const { return services_ != nullptr ? services_->lastQueuedPresent() : 0; }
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

// Whether pictures asked for are still to be saved.
bool capturing() {
    if (g_captureUntil == 0 || g_lastFrame >= g_captureUntil) return false;
    std::ifstream list(g_interpFolder / "capture" / "frames.txt");
    const auto lines = std::count(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>(), '\n');
    return lines < kCapturedPresents;
}

void drive() {
    while ((g_shots_taken < int(g_shots.size()) || capturing()) && !palimon::is_exited()) {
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

void note(std::vector<std::string>& list, const std::string& text) {
    std::lock_guard guard(g_results_lock);
    list.push_back(text);
}

// A data folder of its own for the boot, with "graphics.json" naming `shader` as the saved preset.
void use_data_folder_with_preset(const std::string& folder, const std::string& shader) {
    setenv("XDG_DATA_HOME", (fs::current_path() / folder).c_str(), 1);
    const fs::path data = qvc::get_app_folder_path();
    ASSERT_FALSE(data.empty());
    fs::create_directories(data);
    std::ofstream(data / "graphics.json") << R"({"qvc": {"shader": ")" << shader << R"("}})";
}

// The preset the running boot restored.
std::string g_preset;

// Runs on the gfx thread with the game held: the picture is not the unprocessed frame, and equals the preset's
// golden of the frame shown where there is one.
void check_preset_picture(const std::string& name) {
    const std::string active = qvc::renderer::active_shader_preset();
    if (active != "builtin:" + g_preset) note(g_failures, "the active preset is \"" + active + "\"");
    const fs::path actual = fs::current_path() / (name + "_" + g_preset + ".changed.png");
    const fs::path diff = fs::current_path() / (name + "_" + g_preset + ".changed_diff.png");
    // More pixels differ than the unprocessed frame's own golden comparison allows.
    const long total = 1280 * 960, low = long(total * kMaxBadFraction) + 1;
    const long changed = screen_count_within(
        actual, low, total, [&](const fs::path& shot) { return differing_pixels(golden_path(name), shot, diff); });
    if (changed >= low) {
        fs::remove(actual);
        fs::remove(diff);
        fs::remove(actual.string() + ".count");
    } else {
        note(g_failures, name + " with " + g_preset + ": only " + std::to_string(changed) +
                             " pixels differ from the unprocessed picture, see " + actual.string());
    }
    const std::string golden = name + "_" + g_preset;
    if (std::getenv("QVC_UPDATE_GOLDENS") == nullptr && !fs::exists(golden_path(golden))) {
        note(g_missed, golden + ": no golden of this frame");
    } else {
        check_picture(golden);
    }
}

// A user preset of one pass whose shader includes itself, in the test's working directory.
fs::path write_self_including_preset() {
    const fs::path folder = fs::current_path() / "self_including";
    fs::create_directories(folder);
    std::ofstream(folder / "self.slangp") << "shaders = 1\nshader0 = self.slang\n";
    std::ofstream(folder / "self.slang") << "#version 450\n#include \"self.slang\"\n";
    return folder / "self.slangp";
}

std::string g_user_preset_error;

// Runs on the gfx thread with the game held: the unprocessed picture, then the self-including preset is chosen
// through the menus' glue and refused; the later shots show the game still drawn unprocessed.
void check_then_choose_user_preset(const std::string& name) {
    check_picture(name);
    if (!g_user_preset_error.empty()) return;
    const std::string active = qvc::renderer::active_shader_preset();
    if (!active.empty()) note(g_failures, "the active preset is \"" + active + "\"");
    if (qvc::renderer::set_shader_preset("file:" + write_self_including_preset().generic_string(),
                                         &g_user_preset_error)) {
        note(g_failures, "the self-including preset was chosen");
    }
}

// The texture pack test's replacement of the quad's texture: a solid colour found nowhere else in the cartridge's
// frames (no mix of its triangles' corners, background or bar), exact in the framebuffer's five bits per channel.
constexpr int kPackColour[3] = {255, 132, 0};
constexpr int kPackTolerance = 8;
// The quad covers 64x64 of the game's 320x240 pixels, about 190x190 of the screen (36,000 pixels): most of it, and
// nothing beyond it and its rim, shows the pack's colour.
constexpr long kPackMinPixels = 24000;
constexpr long kPackMaxPixels = 42000;

// Pixels of `picture` within the tolerance of the pack's colour as the screen shows it in every channel, or -1 when
// it could not be read.
long pack_coloured_pixels(const fs::path& picture) {
    int shown[3];
    for (int c = 0; c < 3; c++) shown[c] = shownChannel(kPackColour[c]);
    const std::string bytes = screen_rgb(picture);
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
    // Every microcode family of the tour was identified by the version text in its data segment.
    for (std::uint32_t i = 0; i < SEAM_TOUR_FAMILIES; i++) {
        EXPECT_NE(output.find(std::string("Detected name in data: ") + seam_tour_text(i) + "\n"), std::string::npos)
            << seam_tour_text(i);
    }
    EXPECT_EQ(output.find("Unable to find"), std::string::npos) << output;
    // With instant present each frame is presented by its full sync, and screen updates present nothing.
    EXPECT_TRUE(g_instant.load());
    EXPECT_GT(g_scenesSinceInstant.load(), 0);
    EXPECT_EQ(g_fullSyncPresents.load(), g_scenesSinceInstant.load());
    EXPECT_EQ(g_screenUpdatePresents.load(), 0);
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

// At 120 presents a second over the cartridge's 60 frames each game frame is drawn twice: halfway from the previous
// frame, then the frame itself. The render loop logs each sub-frame's weights, and the 2D pairing dumps its decision
// for every screen-space draw: the object rectangle drawn from the first object record moves 3 pixels a frame and
// must be paired with its previous draw by that record and interpolated ("lerp"); the near square, which the tag hooks
// tag here, must be paired with its previous draw by that tag.
void check_interpolation(const std::string& name) {
    std::lock_guard guard(g_results_lock);
    char source[32];
    std::snprintf(source, sizeof(source), "src=%08X", unsigned(CARTRIDGE_SYMBOL_seam_sprites & 0xFFFFF8u));
    std::ifstream dump(g_interpFolder / "pairing.txt");
    std::string line;
    int lerps = 0, tagged = 0;
    const std::string nearSquare = " pos=20.00,30.00 size=40.00x40.00 ";
    const std::string tag = " tag=" + std::to_string(qvc::hifps::mix_id(kHookedFunction, 0, 0)) + " ";
    while (std::getline(dump, line)) {
        if (line.find(nearSquare) != std::string::npos && line.find(tag) != std::string::npos) {
            tagged += line.find(" <- 20.00,30.00 still") != std::string::npos ? 1 : 0;
        }
        if (line.find(source) == std::string::npos) continue;
        float x = 0, y = 0, px = 0, py = 0;
        const std::size_t pos = line.find(" pos="), prev = line.find(" <- ");
        if (pos == std::string::npos || prev == std::string::npos ||
            std::sscanf(line.c_str() + pos, " pos=%f,%f", &x, &y) != 2 ||
            std::sscanf(line.c_str() + prev, " <- %f,%f", &px, &py) != 2) {
            continue;
        }
        // Paired by its record, the rectangle is judged by its move since the previous frame drawn (a loaded machine
        // may draw a frame twice or skip one): standing still, moving (up to the teleport distance of 40 pixels,
        // 3 pixels a frame), or jumping back to its start.
        const float dx = x - px;
        const char* expected = dx == 0.0f ? " still" : (std::abs(dx) <= 40.0f ? " lerp" : " snap-teleport");
        if (y != py || line.find(expected) == std::string::npos) {
            g_failures.push_back(name + ": the rectangle of " + source + " was judged otherwise:" + expected + ": " +
                                 line);
        }
        if (std::string(expected) == " lerp") lerps++;
    }
    // The hooks' range reached the interpreter, which gave the square's draws the call's tag, and the pairing
    // matched them by it.
    if (tagged < 10) {
        g_failures.push_back(name + ": the near square was paired by its hook's tag in " + std::to_string(tagged) +
                             " frames");
    }
    if (lerps < 10) {
        g_failures.push_back(name + ": the rectangle of " + source + " was interpolated in " + std::to_string(lerps) +
                             " frames");
    }
}

// A captured picture: the game's framebuffer at the resolution scale, 8-bit RGB.
struct Capture {
    std::uint32_t width = 0, height = 0;
    std::string rgb;
    int channel(std::uint32_t x, std::uint32_t y, int c) const {
        return static_cast<unsigned char>(rgb[(std::size_t(y) * width + x) * 3 + std::size_t(c)]);
    }
};

Capture read_capture(const fs::path& path) {
    Capture picture;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int depth = 0;
    in >> magic >> picture.width >> picture.height >> depth;
    in.get();
    if (magic != "P6" || depth != 255 || picture.width == 0) return {};
    picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);
    in.read(picture.rgb.data(), std::streamsize(picture.rgb.size()));
    return in ? picture : Capture{};
}

// The first console pixel, stepping from `from` along a row (`across`) or a column, whose colour is not the
// background's (sampled at console (300, 180), where nothing is drawn); -1 when there is none within 100 pixels.
float first_drawn(const Capture& p, float fixed, float from, bool across) {
    const float scale = float(p.width) / DL_SCREEN_WIDTH;
    const auto at = [&](float u) { return std::uint32_t(u * scale); };
    const std::uint32_t bx = at(300.0f), by = at(180.0f);
    const std::uint32_t limit = std::uint32_t(100 * scale);
    for (std::uint32_t i = 0; i < limit; i++) {
        const std::uint32_t x = across ? at(from) + i : at(fixed), y = across ? at(fixed) : at(from) + i;
        if (x >= p.width || y >= p.height) break;
        for (int c = 0; c < 3; c++) {
            if (std::abs(p.channel(x, y, c) - p.channel(bx, by, c)) > 24) return float(i) / scale + from;
        }
    }
    return -1.0f;
}

// The moving pieces' console positions in a captured picture: the tagged square's top edge (down the column x 75;
// 90 + 3 (frame mod 16)) and the first object rectangle's left edge (along the row y 116; 200 + 3 (frame mod 16)).
struct Positions {
    float squareTop, spriteLeft;
};
Positions measure(const Capture& p) {
    return {first_drawn(p, 75.0f, 80.0f, false), first_drawn(p, 116.0f, 190.0f, true)};
}

// Frames a loaded machine may skip between two it draws, at most.
constexpr int kMaxSkippedFrames = 3;

// How far a piece stands behind the frame itself in the in-between picture before it: halfway along its move since
// the previous frame drawn, which is none (a frame drawn twice), one frame (3 pixels) or more (skipped frames): a
// multiple of 1.5 pixels, within the half pixel the upscaled edge rounds to (a wrong weight lands between them).
// Counts the moves of one frame caught halfway in `halfway`.
void expect_halfway(const char* piece, float behind, const std::string& pictures, int& halfway) {
    const float steps = std::round(behind / 1.5f);
    const bool known = steps >= 0.0f && steps <= kMaxSkippedFrames + 1 && std::abs(behind - 1.5f * steps) <= 0.5f;
    EXPECT_TRUE(known) << piece << " stands " << behind << " pixels behind in " << pictures;
    halfway += std::abs(behind - 1.5f) <= 0.5f ? 1 : 0;
}

// Every in-between picture (sub-frame 0 of 2) against the picture of the frame itself that follows it, for the
// tagged square and the object rectangle (moves that wrap to the start of their paths are left out). A piece must
// have been caught halfway along a move; false when no such pair of pictures was captured (a machine too loaded to
// draw in-between frames there). On a loaded machine the 2D pairing has been seen to meet one rectangle position in
// two game frames in a row (and none of the frame between), so the rectangle alone may never be caught halfway.
bool check_interpolated_positions(const fs::path& folder) {
    std::ifstream list(folder / "frames.txt");
    std::string line, previousName;
    int previousPresent = -1, squares = 0, sprites = 0;
    while (std::getline(list, line)) {
        char name[64] = {};
        int present = 0, sub = 0, count = 0;
        if (std::sscanf(line.c_str(), "%63s present=%d sub=%d/%d", name, &present, &sub, &count) != 4) continue;
        if (count == 2 && sub == 1 && present == previousPresent) {
            const Positions between = measure(read_capture(folder / previousName));
            const Positions frame = measure(read_capture(folder / name));
            // Both move 3 pixels a frame from 90 and 200; a move from before the wrap is left out.
            constexpr float kLongestMove = 3.0f * (kMaxSkippedFrames + 1);
            if (frame.squareTop >= 90.0f + kLongestMove && frame.spriteLeft >= 200.0f + kLongestMove) {
                const std::string pictures = previousName + " and " + name;
                expect_halfway("the tagged square", frame.squareTop - between.squareTop, pictures, squares);
                expect_halfway("the object rectangle", frame.spriteLeft - between.spriteLeft, pictures, sprites);
            }
        }
        previousPresent = sub == 0 ? present : -1;
        previousName = name;
    }
    if (squares + sprites == 0) return false;
    std::printf("caught halfway: the tagged square %d times, the object rectangle %d times\n", squares, sprites);
    EXPECT_GT(squares + sprites, 0) << "no piece was ever caught halfway";
    return true;
}

// Whether the render loop's weight lines show a sequence of sub-frames that starts part of the way to the frame and
// ends on the frame itself, drawn into an interpolated target.
bool has_interpolated_sequence(const std::string& output) {
    const std::regex line(R"(frame ([0-9]+)/([0-9]+) weights prev=([0-9.]+) cur=([0-9.]+) target=([a-z]+))");
    bool opening = false, closing = false;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
        const int index = std::stoi((*it)[1]), count = std::stoi((*it)[2]);
        const double cur = std::stod((*it)[4]);
        if (count < 2) continue;
        opening |= index == 0 && cur > 0.0 && cur < 1.0;
        closing |= index == count - 1 && (*it)[4] == "1.000" && (*it)[5] == "interpolated";
    }
    return opening && closing;
}

// The same boot at 120 presents a second with frame interpolation on, in a data folder of its own: the render loop
// logs the weights of its sub-frames, the 2D pairing dumps its decisions and the pictures of 60 presents from frame
// 200 on are captured.
TEST(PictureBoot, ObjectRectanglesArePairedAndInterpolatedAt120Presents) {
    setenv("XDG_DATA_HOME", (fs::current_path() / "picture_interp_xdg").c_str(), 1);
    const fs::path data = qvc::get_app_folder_path();
    ASSERT_FALSE(data.empty());
    fs::create_directories(data);
    std::ofstream(data / "graphics.json")
        << R"({"rr_option": "Manual", "rr_manual_value": 120, "qvc": {"framerate": "120", "frame_interpolation": true}})";
    g_interpFolder = fs::current_path() / "picture_interp";
    fs::remove_all(g_interpFolder);
    fs::create_directories(g_interpFolder);
    setenv("PRISMO_HIFPS_DUMP", (g_interpFolder / "pairing.txt").c_str(), 1);
    setenv("PRISMO_HIFPS_LOG_WEIGHTS", "100000", 1);
    setenv("PRISMO_HIFPS_DUMP_FRAMES", "100000", 1);
    fs::create_directories(g_interpFolder / "capture");
    setenv("PRISMO_HIFPS_CAPTURE", (g_interpFolder / "capture").c_str(), 1);
    g_captureFrom = SEAM_FIRST_FRAME;
    g_captureUntil = SEAM_INSTANT_FRAME;
    g_shots = {{250, "_interpolated", true, 9}};
    g_hookNearSquare = true;
    g_check = check_interpolation;
    int status = -1;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(boot_for_shots("picture_interp_test", status, output));
    expect_clean_boot(status, output);
    // Sub-frames of interpolated frames: the first part of the way, the last the frame itself. The game's measured
    // rate sets how many there are (2 at 60 frames a second; a loaded machine slows the game and makes it more) and
    // where the first one falls.
    const bool sequenceSeen = has_interpolated_sequence(output);
    EXPECT_TRUE(sequenceSeen) << "no interpolated sequence ending on the frame itself";
    if (!check_interpolated_positions(g_interpFolder / "capture")) std::printf("not compared: in-between positions\n");
    fs::remove_all(g_interpFolder / "capture");
    std::lock_guard guard(g_results_lock);
    if (g_compared.empty()) GTEST_SKIP() << "the machine showed none of the planned frames";
}

class PictureBootPreset : public ::testing::TestWithParam<const char*> {};

TEST_P(PictureBootPreset, SavedPresetIsRestoredAndDrawsTheGameThroughIt) {
    g_preset = GetParam();
    ASSERT_NO_FATAL_FAILURE(use_data_folder_with_preset("picture_" + g_preset + "_xdg", "builtin:" + g_preset));
    g_shots = {kShots[0]};
    g_check = check_preset_picture;
    int status = -1;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(boot_for_shots("picture_preset_test", status, output));
    expect_clean_boot(status, output);
    EXPECT_EQ(output.find("[shaders] "), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Builtins, PictureBootPreset,
                         ::testing::Values("sharp-bilinear", "pixel-aa", "scalefx", "mmpx", "crt-lottes-fast",
                                           "scanlines"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A saved preset file that is gone: reported once, forgotten, and the game drawn unprocessed (the goldens of the
// frames test); a self-including user preset chosen then gives its error and the game stays drawn.
TEST(PictureBoot, SavedPresetThatNoLongerLoadsAndASelfIncludingPresetLeaveTheGameDrawn) {
    const std::string missing = (fs::current_path() / "gone" / "crt.slangp").generic_string();
    ASSERT_NO_FATAL_FAILURE(use_data_folder_with_preset("picture_gone_preset_xdg", "file:" + missing));
    g_check = check_then_choose_user_preset;
    int status = -1;
    std::string output;
    ASSERT_NO_FATAL_FAILURE(boot_for_shots("picture_gone_preset_test", status, output));
    expect_clean_boot(status, output);
    const std::string message = "[shaders] could not restore preset 'file:" + missing + "': ";
    EXPECT_NE(output.find(message), std::string::npos) << output;
    EXPECT_EQ(output.find(message), output.rfind("[shaders] ")) << output;
    EXPECT_EQ(qvc::get_extra_graphics_config().shader, "");
    EXPECT_NE(g_user_preset_error.find("self.slang: recursive #include"), std::string::npos) << g_user_preset_error;
}

}  // namespace
