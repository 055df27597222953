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

#include "console/os/lifecycle.h"
#include "console/os/message_queue.h"
#include "console/os/threads.h"
#include "console/os/timers.h"
#include "runtime_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kEntry = 0x80000400u;
constexpr std::uint32_t kIdleEntry = 0x80000500u;
constexpr std::uint32_t kMainEntry = 0x80000600u;
constexpr std::uint32_t kWaiterEntry = 0x80000700u;
constexpr std::int32_t kIdleThread = static_cast<std::int32_t>(0x80100000u);
constexpr std::int32_t kMainThread = static_cast<std::int32_t>(0x80100100u);
constexpr std::int32_t kWaiterThread = static_cast<std::int32_t>(0x80100200u);
constexpr std::int32_t kTimerQueue = static_cast<std::int32_t>(0x80110000u);
constexpr std::int32_t kSilentQueue = static_cast<std::int32_t>(0x80110040u);
constexpr std::int32_t kTimer = static_cast<std::int32_t>(0x80110100u);
constexpr std::uint32_t kTickWord = 0x80110200u;
constexpr std::size_t kImageSize = 0x4000;
constexpr int kTicksBeforeQuit = 5;

std::atomic<std::uint8_t*> game_rdram{nullptr};
std::atomic<int> ticks{0};
std::atomic<bool> waiter_blocked{false};

void main_thread(std::uint8_t* rdram, vantic_context*) {
    osCreateMesgQueue(rdram, kTimerQueue, kTimerQueue + 0x100, 1);
    osCreateMesgQueue(rdram, kSilentQueue, kSilentQueue + 0x100, 1);
    // Every millisecond, for good: it is still armed when the program quits.
    osSetTimer(rdram, kTimer, 0, palimon::counts_per_second / 1000, kTimerQueue, 0x55);
    while (true) {
        osRecvMesg(rdram, kTimerQueue, 0, OS_MESG_BLOCK);
        vantic_store_word(rdram, kTickWord, vantic_load_word(rdram, kTickWord) + 1);
        ticks++;
    }
}

void waiter_thread(std::uint8_t* rdram, vantic_context*) {
    waiter_blocked = true;
    osRecvMesg(rdram, kSilentQueue, 0, OS_MESG_BLOCK);
    ADD_FAILURE() << "nothing is ever sent to this queue";
}

void idle_thread(std::uint8_t* rdram, vantic_context*) {
    runtime_test::start_game_thread(rdram, kWaiterThread, 3, kWaiterEntry, 0x80190000u, 5);
    runtime_test::start_game_thread(rdram, kMainThread, 2, kMainEntry, 0x80180000u, 10);
    pause_self(rdram);
}

void boot(std::uint8_t* rdram, vantic_context*) {
    game_rdram = rdram;
    runtime_test::start_game_thread(rdram, kIdleThread, 1, kIdleEntry, 0x80170000u, 1);
}

FuncEntry boot_functions[] = {
    {&boot, 0x000, 4},
    {&idle_thread, 0x100, 4},
    {&main_thread, 0x200, 4},
    {&waiter_thread, 0x300, 4},
};
SectionTableEntry boot_sections[] = {{0x1000, kEntry, 0x100000, 0, boot_functions, 4, nullptr, 0, 0}};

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
    const fs::path folder = runtime_test::fresh_config_folder("qvc-runtime-shutdown-");

    vantic::GameEntry game;
    game.header_name = "SHUTDOWN";
    game.display_name = "Shutdown Test";
    game.game_id = "shutdown.n64.test";
    game.mod_game_id = "shutdown";
    game.entry_address = static_cast<std::int32_t>(kEntry);
    game.entry = &boot;
    runtime_test::install_fake_game(folder, std::vector<std::uint8_t>(kImageSize, 0), game, boot_sections);

    // The release of the window below follows a clean park; a loaded machine may take longer than 2 s to get
    // there, which is no fault.
    palimon::set_game_thread_park_limit(std::chrono::minutes(4));
    const char* argv[] = {"shutdown", "--game", "shutdown"};
    vantic::Configuration config = runtime_test::fake_game_configuration<runtime_test::NullRendererContext>(3, argv);
    // Quits from the main loop once the timer has fired a few times; the game is mid-flight then.
    config.gfx_callbacks.update_gfx = [](void*) {
        if (ticks.load() >= kTicksBeforeQuit && waiter_blocked.load() && !palimon::is_exited()) {
            palimon::quit();
        }
    };

    EXPECT_EQ(vantic::start(config), 0);

    // Every host thread the runtime started has been joined; only the parked game threads remain.
    const std::set<std::string> names = host_thread_names();
    for (const char* joined :
         {"Timer Thread", "VI Thread", "Gfx Thread", "SP Task Thread", "Thread Cleaner", "Game Start Thre"}) {
        EXPECT_EQ(names.count(joined), 0u) << joined;
    }
    // The window was released, which the runtime does only once no game thread can reach it any more.
    std::uint8_t* rdram = game_rdram.load();
    ASSERT_NE(rdram, nullptr);
    errno = 0;
    EXPECT_EQ(::msync(rdram, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), MS_ASYNC), -1);
    EXPECT_EQ(errno, ENOMEM);

    // Host events posted now reach no game thread: the idle thread no longer delivers them.
    const int seen = ticks.load();
    EXPECT_GE(seen, kTicksBeforeQuit);
    for (int i = 0; i < 16; i++) {
        palimon::enqueue_external_message(kTimerQueue, 0x55, false, true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.load(), seen);
    fs::remove_all(folder);
}

}  // namespace
