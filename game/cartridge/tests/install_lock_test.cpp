// One install or preparation at a time per data folder: the wait runs on a stepped clock, so no test here waits
// for real time to pass.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "console/runtime/game_registry.h"
#include "game/cartridge/cli_modes.h"
#include "game/cartridge/supported_game.h"
#include "test_cartridge.h"

namespace {

using qvc::testing::TestFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reading runs to the end of the file, so text written afterwards is appended and a later call
// returns old and new together.
std::string read_stream(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// A clock that moves only when the waiter sleeps; `on_sleep` sees each sleep's number (from 1).
struct SteppedClock {
    std::chrono::steady_clock::time_point time{};
    int sleeps = 0;
    std::function<void(int)> on_sleep;

    // The returned functions point back to this clock, which therefore has to stay in place for as
    // long as the wait is used.
    qvc::LockWait wait(std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
        qvc::LockWait w;
        w.now = [this] { return time; };
        w.sleep = [this](std::chrono::milliseconds d) {
            // Time moves before on_sleep is called, so during sleep n the clock already stands n
            // polls after the start.
            time += d;
            ++sleeps;
            if (on_sleep) on_sleep(sleeps);
        };
        w.limit = limit;
        w.poll = poll;
        return w;
    }
};

// Owns a temporary file that vanishes when it is closed, and so lasts exactly as long as this
// object.
class ScratchStream {
public:
    ScratchStream() : file_(std::tmpfile()) {}
    ~ScratchStream() { std::fclose(file_); }
    std::FILE* get() const { return file_; }
    std::string text() const { return read_stream(file_); }

private:
    std::FILE* file_;
};

// The first attempt succeeds, so there is neither a sleep nor a waiting message.
TEST(InstallLock, AFreeFolderIsTakenAtOnceWithoutAWord) {
    TestFolder dir;
    SteppedClock clock;
    ScratchStream err;
    platform::FileLock lock(qvc::install_lock_path(dir.path()));
    EXPECT_EQ(qvc::lock_data_folder(lock, clock.wait(10s, 100ms), err.get()), qvc::FolderLock::taken);
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(qvc::install_lock_path(dir.path()), dir.path() / "install.lock");
}

// A limit of 1000 ms at 100 ms a poll allows ten sleeps. A release during the tenth still counts,
// so the lock is tried once more after the last sleep; with no release the same ten sleeps end in
// `busy`.
TEST(InstallLock, AHeldFolderIsWaitedForUpToTheLimit) {
    struct Case {
        int release_after;  // sleeps after which the other holder lets go; 0 for never
        qvc::FolderLock outcome;
        int sleeps;
    };
    const Case cases[] = {
        {3, qvc::FolderLock::taken, 3}, {10, qvc::FolderLock::taken, 10}, {0, qvc::FolderLock::busy, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release_after);
        TestFolder dir;
        platform::FileLock other(qvc::install_lock_path(dir.path()));
        ASSERT_TRUE(other.try_lock());
        SteppedClock clock;
        clock.on_sleep = [&](int n) {
            // Sleeps are numbered from 1, so a release_after of 0 never matches.
            if (n == c.release_after) other.unlock();
        };
        ScratchStream err;
        platform::FileLock lock(qvc::install_lock_path(dir.path()));
        EXPECT_EQ(qvc::lock_data_folder(lock, clock.wait(1000ms, 100ms), err.get()), c.outcome);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(lock.locked(), c.outcome == qvc::FolderLock::taken);
        // The exact text shows that the notice is printed once, however many polls follow.
        EXPECT_EQ(err.text(), "[data] Another installation of the game is running in " + dir.path().string() +
                                  "; waiting for it to finish...\n");
    }
}

TEST(InstallLock, AnUnusableLockFileIsSaidOnceAndNotWaitedFor) {
    TestFolder dir;
    // A folder in the lock file's place makes opening it fail. Waiting could not cure that, so the
    // result is `failed` at once and not `busy`.
    fs::create_directory(dir / "install.lock");
    SteppedClock clock;
    ScratchStream err;
    platform::FileLock lock(qvc::install_lock_path(dir.path()));
    EXPECT_EQ(qvc::lock_data_folder(lock, clock.wait(1000ms, 100ms), err.get()), qvc::FolderLock::failed);
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_EQ(err.text(), "[data] Cannot use the lock file " + (dir / "install.lock").string() + ": Is a directory.\n");
}

// The supported game registered with a synthetic cartridge's identity, in a data folder of its own.
class LockedFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TestFolder();
        qvc::testing::make_cartridge(*dir / "cart.z64");
        identity = {qvc::testing::sha1sum(*dir / "cart.z64"),
                    std::stoull(qvc::testing::xxh3sum(*dir / "cart.z64"), nullptr, 16), "QUORVAN VORNIX", "NQVE"};
        fs::create_directory(*dir / "data");
        vantic::register_config_path(*dir / "data");
        vantic::GameEntry game = qvc::supported_games().front();
        game.rom_hash = identity.xxh3;
        vantic::register_game(game);
    }
    static void TearDownTestSuite() { delete dir; }

    // Each run() builds a new context over the same streams, clock and counters, so these add up
    // within a test. The module is reported as out of date, so an install that gets the lock has
    // to generate.
    qvc::CliModeContext context() {
        qvc::CliModeContext ctx;
        ctx.identity = identity;
        ctx.gamecode.module_is_current = [] { return false; };
        ctx.gamecode.generate = [this](const qvc::ProgressCallback&, std::string&) {
            ++generated;
            return true;
        };
        ctx.mark_clean_exit = [this] { ++clean_exits; };
        ctx.out = out.get();
        ctx.err = err.get();
        ctx.lock_wait = clock.wait(2000ms, 100ms);
        return ctx;
    }
    // Gives -1 when the arguments select no mode, which matches no expected status.
    int run(std::vector<const char*> args) {
        args.insert(args.begin(), "QuorvanBlocks");
        return qvc::run_cli_modes(qvc::argument_list(static_cast<int>(args.size()), args.data()), context())
            .value_or(-1);
    }
    static fs::path stored() { return *dir / "data" / "qvc.n64.us.z64"; }
    static std::string busy() {
        return "another installation of the game is running in " + (*dir / "data").string() +
               ". Please try again when it has finished.";
    }

    static inline TestFolder* dir = nullptr;
    static inline qvc::CartridgeIdentity identity;
    SteppedClock clock;
    ScratchStream out;
    ScratchStream err;
    int generated = 0;
    int clean_exits = 0;
};

// The image is checked before the lock matters, so the message can say that the ROM is correct.
// The refusal must leave no stored file and start no build.
TEST_F(LockedFolderTest, AnInstallWhileAnotherHoldsTheFolderStoresNothingAndSaysWhy) {
    platform::FileLock other(qvc::install_lock_path(*dir / "data"));
    ASSERT_TRUE(other.try_lock());
    const std::string image = (*dir / "cart.z64").string();
    const std::string result = (*dir / "result.txt").string();
    EXPECT_EQ(run({"--install-rom", image.c_str(), "--result-file", result.c_str()}), 3);
    const std::string message = "The ROM is correct, but it could not be saved: " + busy();
    // The leading line break places the message after the waiting notice, which was printed first.
    EXPECT_NE(err.text().find("\n" + message + "\n"), std::string::npos) << err.text();
    EXPECT_EQ(qvc::testing::run("tail -c +3 " + qvc::testing::quote(result) + " | iconv -f UTF-16LE -t UTF-8"),
              message + "\r\n");
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_EQ(generated, 0);
    EXPECT_EQ(clean_exits, 1);
    // The full wait was used: 2000 ms at 100 ms a poll.
    EXPECT_EQ(clock.sleeps, 20);

    // Once the other install is done, the same install goes through.
    other.unlock();
    EXPECT_EQ(run({"--install-rom", image.c_str()}), 0);
    EXPECT_TRUE(fs::exists(stored()));
    EXPECT_EQ(generated, 1);
    // The data folder is shared by the suite and no SetUp empties it, so the test removes what it
    // stored.
    fs::remove(stored());
}

// The same wait and reason as for an install, but with status 1 and a message of its own.
TEST_F(LockedFolderTest, APreparationWhileAnotherHoldsTheFolderFailsWithoutBuilding) {
    platform::FileLock other(qvc::install_lock_path(*dir / "data"));
    ASSERT_TRUE(other.try_lock());
    EXPECT_EQ(run({"--prepare-game"}), 1);
    EXPECT_NE(err.text().find("\nThe game was not prepared: " + busy() + "\n"), std::string::npos) << err.text();
    EXPECT_EQ(generated, 0);
    EXPECT_EQ(clean_exits, 1);
}

// Installs on threads of one process, each with its own lock as separate processes would have: all of them
// store the image in turn, and no two are inside at once.
TEST_F(LockedFolderTest, InstallsOnSeveralThreadsTakeTurns) {
    constexpr int kInstalls = 3;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> statuses_ok{0};
    std::vector<std::thread> threads;
    const std::string image = (*dir / "cart.z64").string();
    for (int i = 0; i < kInstalls; ++i) {
        // Each thread has its own context and streams; the fixture's plain counters are not made
        // for use by several threads.
        threads.emplace_back([&] {
            qvc::CliModeContext ctx;
            ctx.identity = identity;
            ctx.gamecode.module_is_current = [] { return false; };
            ctx.gamecode.generate = [&](const qvc::ProgressCallback&, std::string&) {
                // fetch_add returns the value from before: 0 means this thread is alone, anything
                // higher that another is still generating.
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                // Gives the other threads a chance to run while the counter is raised, so that a
                // missing lock would show as an overlap.
                std::this_thread::yield();
                inside.fetch_sub(1);
                return true;
            };
            ScratchStream thread_out;
            ScratchStream thread_err;
            ctx.out = thread_out.get();
            ctx.err = thread_err.get();
            ctx.lock_wait.poll = 1ms;  // a real wait, bounded far beyond any need; nothing here depends on it
            if (qvc::install_rom_cli(image, std::nullopt, false, ctx) == 0) statuses_ok.fetch_add(1);
        });
    }
    // The threads use this function's locals by reference, so all must have ended before the
    // counters are read and the locals go away.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(statuses_ok.load(), kInstalls);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(fs::exists(stored()));
    fs::remove(stored());
}

}  // namespace
