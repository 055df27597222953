// Quit while a game is busy: a periodic timer still armed, the idle thread in pause_self, threads blocked in
// receives. The runtime must return with every host thread it started gone and the RDRAM window released, and
// no game thread may touch that memory afterwards.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "palimon/lifecycle.h"
#include "palimon/message_queue.h"
#include "palimon/threads.h"
#include "palimon/timers.h"
#include "vantic/game_registry.h"
#include "vantic/overlays.h"
#include "vantic/rom_image.h"
#include "vantic/runtime.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kEntry = 0x80000400u;
constexpr std::uint32_t kIdleEntry = 0x80000500u;
constexpr std::uint32_t kMainEntry = 0x80000600u;
constexpr std::uint32_t kWaiterEntry = 0x80000700u;
// Guest addresses with the top bit set are negative as signed 32-bit values; guest_ptr casts them
// back to unsigned before working out the host offset.
constexpr std::int32_t kIdleThread = static_cast<std::int32_t>(0x80100000u);
constexpr std::int32_t kMainThread = static_cast<std::int32_t>(0x80100100u);
constexpr std::int32_t kWaiterThread = static_cast<std::int32_t>(0x80100200u);
constexpr std::int32_t kTimerQueue = static_cast<std::int32_t>(0x80110000u);
constexpr std::int32_t kSilentQueue = static_cast<std::int32_t>(0x80110040u);
constexpr std::int32_t kTimer = static_cast<std::int32_t>(0x80110100u);
constexpr std::uint32_t kTickWord = 0x80110200u;
constexpr std::size_t kImageSize = 0x4000;
constexpr int kTicksBeforeQuit = 5;

// These three live in host memory, so the test can still read them after the RDRAM window is gone.
std::atomic<std::uint8_t*> game_rdram{nullptr};
std::atomic<int> ticks{0};
std::atomic<bool> waiter_blocked{false};

void main_thread(std::uint8_t* rdram, vantic_context*) {
    osCreateMesgQueue(rdram, kTimerQueue, kTimerQueue + 0x100, 1);
    osCreateMesgQueue(rdram, kSilentQueue, kSilentQueue + 0x100, 1);
    // Every millisecond, for good: it is still armed when the program quits.
    osSetTimer(rdram, kTimer, 0, palimon::counts_per_second / 1000, kTimerQueue, 0x55);
    while (true) {
        // The null message pointer drops the payload; only the arrival counts.
        osRecvMesg(rdram, kTimerQueue, 0, OS_MESG_BLOCK);
        // Each tick writes guest memory before it is counted, so a tick handled after the release
        // would hit unmapped memory instead of passing unnoticed.
        vantic_store_word(rdram, kTickWord, vantic_load_word(rdram, kTickWord) + 1);
        ticks++;
    }
}

void waiter_thread(std::uint8_t* rdram, vantic_context*) {
    // Set before the receive because that call is not expected to return; it tells the main loop
    // that this thread got as far as its wait.
    waiter_blocked = true;
    osRecvMesg(rdram, kSilentQueue, 0, OS_MESG_BLOCK);
    ADD_FAILURE() << "nothing is ever sent to this queue";
}

// Starts the other two threads and then idles at priority 1, below the waiter's 5 and the main
// thread's 10.
void idle_thread(std::uint8_t* rdram, vantic_context*) {
    osCreateThread(rdram, kWaiterThread, 3, static_cast<std::int32_t>(kWaiterEntry), 0,
                   static_cast<std::int32_t>(0x80190000u), 5);
    osStartThread(rdram, kWaiterThread);
    osCreateThread(rdram, kMainThread, 2, static_cast<std::int32_t>(kMainEntry), 0,
                   static_cast<std::int32_t>(0x80180000u), 10);
    osStartThread(rdram, kMainThread);
    pause_self(rdram);
}

void boot(std::uint8_t* rdram, vantic_context*) {
    // The test body has no other way to learn where the window was mapped, and it probes that
    // address after shutdown.
    game_rdram = rdram;
    osCreateThread(rdram, kIdleThread, 1, static_cast<std::int32_t>(kIdleEntry), 0,
                   static_cast<std::int32_t>(0x80170000u), 1);
    osStartThread(rdram, kIdleThread);
}

// The offsets count from the section's address kEntry: 0x80000400 + 0x200 gives 0x80000600, which
// is kMainEntry. An entry constant and its offset here must change together.
FuncEntry boot_functions[] = {
    {&boot, 0x000, 4},
    {&idle_thread, 0x100, 4},
    {&main_thread, 0x200, 4},
    {&waiter_thread, 0x300, 4},
};
SectionTableEntry boot_sections[] = {{0x1000, kEntry, 0x100000, 0, boot_functions, 4, nullptr, 0, 0}};

// Stands in for a renderer without a window or graphics device: it reports itself valid, keeps the
// base class's set-up result of 0 and discards all drawing work.
class FakeContext final : public palimon::renderer::RendererContext {
public:
    bool valid() override { return true; }
    bool update_config(const palimon::renderer::GraphicsConfig&, const palimon::renderer::GraphicsConfig&) override {
        return true;
    }
    void enable_instant_present() override {}
    void send_dl(const OSTask*) override {}
    void send_dummy_workload(std::uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    std::uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
};

// Reads the names from Linux's /proc, where the kernel keeps at most 15 characters of a thread
// name; a longer one has to be looked up in its cut form, as with "Game Start Thre".
std::set<std::string> host_thread_names() {
    std::set<std::string> names;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}

TEST(RuntimeShutdown, QuitWithAPeriodicTimerAndAnIdlingThreadLeavesNothingTouchingRdram) {
    // The process id keeps parallel runs apart, and the removal clears what an earlier process
    // with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("qvc-runtime-shutdown-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    vantic::register_config_path(folder);

    std::vector<std::uint8_t> image(kImageSize, 0);
    // These four bytes make check_rom_start return 0, so no swap is needed, and 0x4000 is already
    // a multiple of four. Normalizing therefore leaves the image, and with it the digest,
    // unchanged.
    image[0] = 0x80;
    image[1] = 0x37;
    image[2] = 0x12;
    image[3] = 0x40;
    {
        std::ofstream out(folder / "shutdown.n64.test.z64", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    vantic::GameEntry game;
    // The digest is the only way this image can be recognized: its bytes at 0x20 are zero, so
    // classify_rom would not find "SHUTDOWN" there.
    game.rom_hash = vantic::rom_digest(image);
    game.header_name = "SHUTDOWN";
    game.display_name = "Shutdown Test";
    game.game_id = "shutdown.n64.test";
    game.mod_game_id = "shutdown";
    game.entry_address = static_cast<std::int32_t>(kEntry);
    game.entry = &boot;
    vantic::register_game(game);
    static std::uint32_t overlay_ids[] = {0};
    vantic::overlays::register_overlays({boot_sections, 1, 1}, {overlay_ids, 1});

    const char* argv[] = {"shutdown", "--game", "shutdown"};
    vantic::Configuration config;
    config.argc = 3;
    config.argv = argv;
    config.renderer_callbacks.create_render_context = [](std::uint8_t*, palimon::renderer::WindowHandle,
                                                         bool) -> std::unique_ptr<palimon::renderer::RendererContext> {
        return std::make_unique<FakeContext>();
    };
    // Quits from the main loop once the timer has fired a few times; the game is mid-flight then.
    config.gfx_callbacks.update_gfx = [](void*) {
        // Both conditions must hold so that the quit meets a running timer and a waiter that has
        // reached its receive; the is_exited check keeps later passes from quitting again.
        if (ticks.load() >= kTicksBeforeQuit && waiter_blocked.load() && !palimon::is_exited()) {
            palimon::quit();
        }
    };
    config.message_queue_control = {true, true, true, false, false, false, true};

    // Blocks until the quit above has been carried out, so everything below looks at the state
    // after shutdown.
    EXPECT_EQ(vantic::start(config), 0);

    // Every host thread the runtime started has been joined; only the parked game threads remain.
    const std::set<std::string> names = host_thread_names();
    for (const char* joined :
         {"Timer Thread", "VI Thread", "Gfx Thread", "SP Task Thread", "Thread Cleaner", "Game Start Thre"}) {
        EXPECT_EQ(names.count(joined), 0u) << joined;
    }
    // The window was released, which the runtime does only once no game thread can reach it any more.
    std::uint8_t* rdram = game_rdram.load();
    // A null pointer would mean boot never ran, and the probe below would prove nothing.
    ASSERT_NE(rdram, nullptr);
    errno = 0;
    // msync asks the kernel about the page without dereferencing it. On an unmapped page it fails
    // with ENOMEM, while a misaligned address would give EINVAL, so errno is cleared first and
    // checked as well.
    EXPECT_EQ(::msync(rdram, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), MS_ASYNC), -1);
    EXPECT_EQ(errno, ENOMEM);

    // Host events posted now reach no game thread: the idle thread no longer delivers them.
    const int seen = ticks.load();
    EXPECT_GE(seen, kTicksBeforeQuit);
    // These go to the queue main_thread receives from, so a single delivery would raise ticks.
    for (int i = 0; i < 16; i++) {
        palimon::enqueue_external_message(kTimerQueue, 0x55, false, true);
    }
    // Twenty periods of the one-millisecond timer: a timer or game thread that was still alive
    // would have time to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.load(), seen);
    fs::remove_all(folder);
}

}  // namespace
