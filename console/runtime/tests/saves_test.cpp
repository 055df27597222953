// Save files: gathering of write bursts, the file's size and place, the backup scheme and buffer clipping.
#include "console/runtime/saves.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "console/os/lifecycle.h"
#include "console/os/rdram.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/game_start.h"
#include "vantic_abi.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so callers check the size before indexing
// where that matters.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test an empty folder and a started game whose id names the save file. The saving,
// lifecycle and game-start state is global to the process, so TearDown puts it back for the next
// test.
class Saves : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("qvc-saves-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        vantic::register_config_path(folder_);
        vantic::start_game("qvc.n64.us", "");
        palimon::reset_saving();
    }
    void TearDown() override {
        // A writer set by count_writes() holds a pointer to this fixture and must not outlast it.
        palimon::set_save_file_writer({});
        palimon::reset_saving();
        palimon::reset_lifecycle();
        vantic::reset_game_start();
        vantic::set_save_type(vantic::SaveType::None);
        fs::remove_all(folder_);
    }

    // The type has to be set first, because opening sizes the buffer from it.
    void open(vantic::SaveType type) {
        vantic::set_save_type(type);
        palimon::open_save_file();
    }

    // Replaces the file write with a counter that reports success, so tests using it leave no save
    // file behind.
    void count_writes() {
        palimon::set_save_file_writer([this](const fs::path&, std::span<const std::uint8_t>) {
            writes_++;
            return true;
        });
    }

    fs::path folder_;
    std::atomic<int> writes_{0};
};

TEST_F(Saves, BufferSizeFollowsTheSaveType) {
    const std::pair<int, std::size_t> sizes[] = {{0, 0},       {1, 512},     {2, 2048}, {3, 32768},
                                                 {4, 0x20000}, {5, 0x20000}, {6, 0}};
    for (auto [type, size] : sizes) {
        EXPECT_EQ(palimon::save_buffer_size(type), size) << type;
    }
}

// The 200 writes leave 200 signals pending. The first cycle takes 129 of them for one file write,
// the second takes the remaining 71, and the third finds none and returns false. No saving thread
// runs here; the test calls the cycles itself, which keeps the counts exact.
TEST_F(Saves, ABurstOfWritesCostsOneFileWritePer129Signals) {
    open(vantic::SaveType::Eep4k);
    count_writes();
    const std::uint8_t byte = 1;
    for (int i = 0; i < 200; i++) {
        palimon::save_write_ptr(&byte, static_cast<std::uint32_t>(i % 512), 1);
    }
    EXPECT_TRUE(palimon::run_saving_cycle());
    EXPECT_EQ(writes_.load(), 1);
    EXPECT_TRUE(palimon::run_saving_cycle());
    EXPECT_EQ(writes_.load(), 2);
    EXPECT_FALSE(palimon::run_saving_cycle());
    EXPECT_EQ(writes_.load(), 2);
}

TEST_F(Saves, MissingSramFileReadsAsZerosAndIsWrittenWholeThroughTheBackupScheme) {
    open(vantic::SaveType::Sram);
    const fs::path file = folder_ / "saves" / "qvc.n64.us.bin";
    EXPECT_EQ(palimon::get_save_file_path(), file);
    const std::vector<std::uint8_t> buffer = palimon::save_buffer_snapshot();
    ASSERT_EQ(buffer.size(), 32768u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));

    // Fills 4 bytes from offset 100 with 0x5A.
    palimon::save_clear(100, 4, 0x5A);
    ASSERT_TRUE(palimon::run_saving_cycle());
    std::vector<std::uint8_t> first = read_file(file);
    ASSERT_EQ(first.size(), 32768u);
    EXPECT_EQ(first[100], 0x5A);
    EXPECT_FALSE(fs::exists(file.string() + ".bak")) << "the first write has nothing to keep";

    // The second save moves the earlier file to ".bak", which must equal `first` in full and so
    // still hold 0x5A at offset 100. The ".temp" file used on the way must be gone afterwards.
    palimon::save_clear(100, 1, 0x11);
    ASSERT_TRUE(palimon::run_saving_cycle());
    EXPECT_EQ(read_file(file)[100], 0x11);
    EXPECT_EQ(read_file(file.string() + ".bak"), first);
    EXPECT_FALSE(fs::exists(file.string() + ".temp"));

    // The next start reads what was saved.
    palimon::reset_saving();
    // The reset dropped the buffer in memory, so the 0x11 can only come from the file.
    open(vantic::SaveType::Sram);
    EXPECT_EQ(palimon::save_buffer_snapshot()[100], 0x11);
}

TEST_F(Saves, AccessesAreClippedToTheBufferAndTheWindow) {
    palimon::RdramWindow window;
    std::uint8_t* rdram = window.get();
    open(vantic::SaveType::Eep4k);
    count_writes();
    for (std::uint32_t i = 0; i < 16; i++) {
        MEM_BU(i, 0x80001000u) = static_cast<std::uint8_t>(0xA0 + i);
    }
    // 508 + 16 passes the end of the 512-byte buffer, so only four bytes are stored, 0xA0 to 0xA3.
    palimon::save_write(rdram, 0x80001000u, 508, 16);
    // Starts exactly at the end of the buffer, so there is nothing left to store.
    palimon::save_write(rdram, 0x80001000u, 512, 16);
    // In 32 bits this offset plus 16 wraps round to 8, which would look in range if only the sum
    // were compared. Byte 0 staying zero shows that the write did not wrap.
    palimon::save_write(rdram, 0x80001000u, 0xFFFFFFF8u, 16);
    // Here the source is at fault: 16 bytes from 0x9FFFFFFC run past the end of KSEG0, though the
    // save offset is valid.
    palimon::save_write(rdram, 0x9FFFFFFCu, 0, 16);
    const std::vector<std::uint8_t> buffer = palimon::save_buffer_snapshot();
    ASSERT_EQ(buffer.size(), 512u);
    EXPECT_EQ(buffer[508], 0xA0);
    EXPECT_EQ(buffer[511], 0xA3);
    EXPECT_EQ(buffer[0], 0);

    // The filler shows which bytes the read touches: from 508 only four exist, so bytes 0 to 3
    // change and byte 4 keeps 0xCC.
    MEM_WU(0, 0x80002000u) = 0xCCCCCCCCu;
    MEM_WU(4, 0x80002000u) = 0xCCCCCCCCu;
    palimon::save_read(rdram, 0x80002000u, 508, 8);
    EXPECT_EQ(MEM_BU(0, 0x80002000u), 0xA0);
    EXPECT_EQ(MEM_BU(3, 0x80002000u), 0xA3);
    EXPECT_EQ(MEM_BU(4, 0x80002000u), 0xCC);
    // Only the first write changed anything; the refused ones do not wake the saving thread.
    EXPECT_TRUE(palimon::run_saving_cycle());
    EXPECT_FALSE(palimon::run_saving_cycle());
    EXPECT_EQ(writes_.load(), 1);
}

TEST_F(Saves, NoSaveTypeNeverWrites) {
    open(vantic::SaveType::None);
    const std::uint8_t byte = 1;
    // The buffer has no bytes for this type, so even a one-byte write at offset 0 is out of range
    // and leaves no signal.
    palimon::save_write_ptr(&byte, 0, 1);
    EXPECT_FALSE(palimon::run_saving_cycle());
    EXPECT_FALSE(fs::exists(folder_ / "saves" / "qvc.n64.us.bin"));
}

// Uses the real saving thread, so the test waits for each write before going on. Without the first
// wait, the switch of files could overtake the write meant for the first one.
TEST_F(Saves, SavingThreadWritesAndSwitchesFiles) {
    vantic::set_save_type(vantic::SaveType::Eep4k);
    std::mutex mutex;
    std::condition_variable written;
    std::vector<fs::path> paths;
    // Runs on the saving thread and refers to locals of this test, so that thread has to be joined
    // before they go out of scope.
    palimon::set_save_file_writer([&](const fs::path& path, std::span<const std::uint8_t> bytes) {
        std::lock_guard lock(mutex);
        paths.push_back(path);
        written.notify_all();
        return bytes.size() == 512;
    });
    palimon::init_saving(nullptr);
    const std::uint8_t byte = 7;
    palimon::save_write_ptr(&byte, 0, 1);
    {
        std::unique_lock lock(mutex);
        // The predicate covers a write that finished before the wait began, and the time limit
        // turns a lost write into a failure instead of a hang.
        ASSERT_TRUE(written.wait_for(lock, std::chrono::seconds(20), [&] { return paths.size() == 1; }));
    }
    // A non-empty first argument becomes a subfolder of "saves", which is created at once; an
    // empty one, as in the next call, puts the file directly into "saves".
    palimon::change_save_file("modA", "x");
    EXPECT_EQ(palimon::get_save_file_path(), folder_ / "saves" / "modA" / "x.bin");
    EXPECT_TRUE(fs::is_directory(folder_ / "saves" / "modA"));
    palimon::change_save_file("", "alt");
    EXPECT_EQ(palimon::get_save_file_path(), folder_ / "saves" / "alt.bin");
    palimon::save_write_ptr(&byte, 1, 1);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(written.wait_for(lock, std::chrono::seconds(20), [&] { return paths.size() == 2; }));
        EXPECT_EQ(paths[0], folder_ / "saves" / "qvc.n64.us.bin");
        EXPECT_EQ(paths[1], folder_ / "saves" / "alt.bin");
    }
    // Quitting has to come before the join, as it is what tells the saving thread to finish.
    palimon::quit();
    palimon::join_saving_thread();
}

}  // namespace
