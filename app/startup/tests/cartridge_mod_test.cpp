// A code mod written in C for the test cartridge (fixtures/cartridge_mod), zipped as a ".nvm" and put in the mods
// folder, is scanned, enabled and loaded when the prepared cartridge starts through the runtime's start with a
// renderer context that records every display list. Its replacement shows in the lists' fill colours with the
// option value of its "mod_config" file; the counters its hooks and event callback keep in RDRAM are read with
// each list. The mod's functions run under qemu-mips around the cartridge's own builder are the oracle for both.
// Live, and in its offline form ("cartmod.offline.nvm" beside "cartmod.offline.dll"); each in a process and data
// folder of its own, since the runtime starts once per process.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup/mod_system.h"
#include "boot_test_support.h"
#include "cartridge_lists.h"
#include "cartridge_symbols.h"
#include "runtime_test_support.h"
#include "vantic_abi.h"

extern "C" {
#include "display_list.h"
}

namespace {

namespace fs = std::filesystem;
using namespace qvc::gamecode::testing;

// The first word of the mod's counters, and where the loader places mod code.
constexpr std::uint32_t kCountersMagic = 0x4D4F4443u;
constexpr std::uint32_t kModsAddress = 0x81000000u;
constexpr std::uint32_t kModsSearched = 0x10000u;
// The frames the qemu-mips run covers.
constexpr std::size_t kFrames = 40;

// entries, returns, callbacks, words, last frame
using Counters = std::array<std::uint32_t, 5>;

struct Frame {
    std::vector<std::uint32_t> list;
    Counters counters{};
};

struct Recorded {
    std::mutex lock;
    std::vector<Frame> frames;
    bool counters_found = false;
};
Recorded recorded;

class RecordingContext final : public runtime_test::NullRendererContext {
public:
    explicit RecordingContext(std::uint8_t* rdram) : rdram_(rdram) {}
    // The game waits for the task to end before it builds its next list, so the counters read here are the ones
    // after this list was built.
    void send_dl(const OSTask* task) override {
        Frame frame;
        frame.list.resize(task->data_size / 4);
        for (std::size_t i = 0; i < frame.list.size(); i++) {
            frame.list[i] = vantic_load_word(rdram_, task->data_ptr + 4 * static_cast<std::uint32_t>(i));
        }
        if (counters_ == 0) counters_ = find_counters();
        for (std::uint32_t i = 0; counters_ != 0 && i < frame.counters.size(); i++) {
            frame.counters[i] = vantic_load_word(rdram_, counters_ + 4 * (i + 1));
        }
        std::lock_guard guard(recorded.lock);
        recorded.counters_found = counters_ != 0;
        recorded.frames.push_back(std::move(frame));
    }

private:
    std::uint32_t find_counters() const {
        for (std::uint32_t address = kModsAddress; address < kModsAddress + kModsSearched; address += 4) {
            if (vantic_load_word(rdram_, address) == kCountersMagic) return address;
        }
        return 0;
    }

    std::uint8_t* rdram_;
    std::uint32_t counters_ = 0;
};

std::unique_ptr<palimon::renderer::RendererContext> create_recording_context(std::uint8_t* rdram,
                                                                             palimon::renderer::WindowHandle, bool) {
    return std::make_unique<RecordingContext>(rdram);
}

bool enough_frames() {
    std::lock_guard guard(recorded.lock);
    return recorded.frames.size() >= kFrames;
}

// One line of the qemu-mips run per frame.
struct QemuFrame {
    std::uint32_t background = 0;
    std::uint32_t bar_idle = 0;
    std::uint32_t bar_pressed = 0;
    Counters counters{};
};

std::vector<QemuFrame> read_qemu_frames(const fs::path& file) {
    std::ifstream in(file);
    std::vector<QemuFrame> frames;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::uint32_t frame = 0;
        QemuFrame f;
        fields >> frame >> f.background >> f.bar_idle >> f.bar_pressed;
        for (std::uint32_t& counter : f.counters) fields >> counter;
        if (!fields || frame != frames.size()) return {};
        frames.push_back(f);
    }
    return frames;
}

// The list as the cartridge builds it, with the colours of its two fill-colour commands (background, then bar)
// as the replacement packs them.
std::vector<std::uint32_t> expected_modded_list(const DlFrameValues& values, const QemuFrame& qemu) {
    std::vector<std::uint32_t> words = expected_list(values);
    const std::uint32_t bar = (values.buttons & DL_BUTTON_A) != 0 ? qemu.bar_pressed : qemu.bar_idle;
    const std::uint32_t colours[] = {qemu.background, bar};
    std::size_t fills = 0;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        if (words[i] == 0xF7000000u && fills < 2) {
            words[i + 1] = (colours[fills] << 16) | colours[fills];
            fills++;
        }
    }
    EXPECT_EQ(fills, 2u);
    return words;
}

// Puts the mod files in a fresh data folder of this form, with the mod enabled and its option stored as 9 (the
// default is 4), and starts the cartridge.
void run_cartridge_with_mod(const std::string& form, const std::vector<std::string>& mod_files) {
    static bool started = false;
    ASSERT_FALSE(started) << "the runtime starts once per process: run one test at a time";
    started = true;
    const fs::path built = QVC_CARTRIDGE_MOD_DIR;
    if (!fs::exists(built / "qemu_frames.txt")) GTEST_SKIP() << "no MIPS cross compiler or qemu-mips";
    const std::vector<QemuFrame> qemu = read_qemu_frames(built / "qemu_frames.txt");
    ASSERT_EQ(qemu.size(), kFrames);

    const fs::path xdg = fs::path(QVC_CARTRIDGE_MOD_DATA) / form;
    fs::remove_all(xdg);
    fs::create_directories(xdg);
    ASSERT_EQ(::setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
    const fs::path data = qvc::get_app_folder_path();
    fs::create_directories(data / "mods");
    fs::create_directories(data / "mod_config");
    for (const std::string& file : mod_files) fs::copy_file(built / file, data / "mods" / file);
    std::ofstream(data / "mods.json") << R"({"enabled_mods":["cartmod"],"mod_order":["cartmod"]})";
    std::ofstream(data / "mod_config" / "cartmod.json") << R"({"mod_id":"cartmod","storage":{"shade":9}})";

    // The mod system is wired before the games are registered, as the program does it.
    qvc::start_mod_system();
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(boot_until("cartridge_mod_test", create_recording_context, enough_frames, status));
    EXPECT_EQ(status, 0);

    std::lock_guard guard(recorded.lock);
    ASSERT_GE(recorded.frames.size(), kFrames);
    ASSERT_TRUE(recorded.counters_found) << "the mod's counters are not in RDRAM";
    for (std::size_t i = 0; i < kFrames; i++) {
        const Frame& frame = recorded.frames[i];
        DlFrameValues values{};
        ASSERT_TRUE(read_frame_values(frame.list.data(), static_cast<std::uint32_t>(frame.list.size()), &values));
        // Every list from the first frame on, each built once: the hooks and the callback ran once per list.
        ASSERT_EQ(values.frame, i);
        EXPECT_EQ(frame.list, expected_modded_list(values, qemu[i])) << "frame " << i;
        EXPECT_EQ(frame.counters, qemu[i].counters) << "frame " << i;
        EXPECT_EQ(frame.counters[3], (i + 1) * frame.list.size()) << "frame " << i;
    }
}

TEST(CartridgeMod, LiveModChangesTheListsAndCountsEveryBuild) { run_cartridge_with_mod("live", {"cartmod.nvm"}); }

TEST(CartridgeMod, OfflineModChangesTheListsAndCountsEveryBuild) {
    run_cartridge_with_mod("offline", {"cartmod.offline.nvm", "cartmod.offline.dll"});
}

}  // namespace
