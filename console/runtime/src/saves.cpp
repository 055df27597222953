/*
 * Keeps the game's save data in memory and writes it to a file from a background thread. Guest and
 * host writes copy into one shared buffer under the save lock, then raise a semaphore; the thread
 * gathers those signals and writes the whole buffer out once per burst. The path and buffer size
 * come from the current game id and save type, so both must be set before the save is opened.
 * Switching to another file is a handshake with the thread, which therefore has to be running, or
 * its cycle run by other means.
 */
#include "console/runtime/saves.h"

#include <blockingconcurrentqueue.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "console/files/files.h"
#include "console/os/error_handling.h"
#include "console/os/lifecycle.h"
#include "console/runtime/game_registry.h"
#include "console/runtime/game_start.h"
#include "vantic_abi.h"

namespace palimon {
namespace {

// In microseconds: a cycle ends its gathering after 10 ms without a new write.
constexpr std::int64_t kGatherTimeoutUs = 10000;
// Bounds the gathering, so a game that saves without pause still reaches the disk: at worst 129
// waits of just under 10 ms, about 1.3 s.
constexpr int kMaxSignalsPerCycle = 129;

struct SaveContext {
    std::vector<std::uint8_t> buffer;
    std::thread thread;
    std::filesystem::path path;
    // Raised once per write that changed the buffer.
    moodycamel::LightweightSemaphore write_semaphore{0, 10000};
    moodycamel::LightweightSemaphore change_pending{0, 10000};
    moodycamel::LightweightSemaphore changed{0, 10000};
    // The save lock: guards `buffer` and `path`.
    std::mutex mutex;
    // Guards `writer` alone, so installing a writer need not wait for a file write in progress.
    std::mutex writer_mutex;
    SaveFileWriter writer;
};

// Built on first use and destroyed at normal exit. The thread must be joined by then, because
// destroying a joinable std::thread terminates the program.
SaveContext& save_context() {
    static SaveContext context;
    return context;
}

bool write_with_backup(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out = vantic::open_output_file_with_backup(path, std::ios::binary);
    if (!out.is_open()) {
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the stream, so the check below also catches errors that show up only on the
    // last flush.
    out.close();
    return !out.fail() && vantic::finalize_output_file_with_backup(path);
}

std::filesystem::path save_path(const std::string& subfolder, const std::string& name) {
    std::filesystem::path folder = vantic::get_config_path() / "saves";
    if (!subfolder.empty()) {
        folder /= std::filesystem::path(subfolder);
    }
    // The extension is appended to the string, so a name with a dot stays whole: "a.b" becomes
    // "a.b.bin".
    return folder / std::filesystem::path(name + ".bin");
}

// Called with the save lock held.
void read_save_file() {
    SaveContext& ctx = save_context();
    std::error_code ignored;
    std::filesystem::create_directories(ctx.path.parent_path(), ignored);
    std::ifstream in = vantic::open_input_file_with_backup(ctx.path, std::ios::binary);
    if (!in.is_open()) {
        // No file yet: the save starts as zeros at its full size.
        std::fill(ctx.buffer.begin(), ctx.buffer.end(), 0);
        return;
    }
    try {
        in.read(reinterpret_cast<char*>(ctx.buffer.data()), static_cast<std::streamsize>(ctx.buffer.size()));
    } catch (const std::exception&) {
        // A read error of the device is reported by the stream as an exception: the save reads as blank.
        std::fill(ctx.buffer.begin(), ctx.buffer.end(), 0);
    }
}

void update_save_file() {
    SaveContext& ctx = save_context();
    SaveFileWriter writer;
    {
        std::lock_guard lock(ctx.writer_mutex);
        writer = ctx.writer;
    }
    bool written;
    {
        std::lock_guard lock(ctx.mutex);
        // The lock is held for the whole file write, so the file gets one consistent state; save
        // calls made meanwhile wait.
        written = writer ? writer(ctx.path, ctx.buffer) : write_with_backup(ctx.path, ctx.buffer);
    }
    // Neither lock is held here, so the game can go on saving while the message is open. The write
    // is not retried until another write raises the semaphore.
    if (!written) {
        error_handling::message_box(
            "Failed to write to the save file. Check your file permissions and whether the save folder has been "
            "moved to Dropbox or similar, as this can cause issues.");
    }
}

void saving_thread_func() {
    while (!is_exited()) {
        run_saving_cycle();
    }
    // Writes made after the last cycle began would otherwise be lost at exit.
    if (save_context().write_semaphore.tryWait()) {
        // One write of the whole buffer covers all the signals drained here.
        while (save_context().write_semaphore.tryWait()) {
        }
        update_save_file();
    }
}

// The part of [offset, offset + count) that lies in the buffer, as a count from `offset`.
std::uint32_t clip_to_buffer(std::size_t size, std::uint32_t offset, std::uint32_t count) {
    // Tested first, because `size - offset` below would wrap for an offset past the end.
    if (offset >= size) {
        return 0;
    }
    // With size 32768, offset 32764 and count 16, this gives 4.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, size - offset));
}

enum class GuestCopy { ToSave, ToGuest };

// Copies between guest memory and the save buffer, clipped to the buffer, under the save lock. Returns false
// when nothing moved: an empty range, or a guest side that leaves RDRAM.
bool copy_guest_bytes(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t offset, std::uint32_t count,
                      GuestCopy direction) {
    SaveContext& ctx = save_context();
    std::lock_guard lock(ctx.mutex);
    count = clip_to_buffer(ctx.buffer.size(), offset, count);
    // The window test sees the clipped count, so only bytes that would really move have to lie in
    // guest memory.
    if (count == 0 || !vantic_in_window(ram_address, count)) {
        return false;
    }
    // Byte by byte through MEM_BU, because guest bytes are stored swizzled within each host word;
    // a plain block copy would reorder them.
    for (std::uint32_t i = 0; i < count; i++) {
        if (direction == GuestCopy::ToSave) {
            ctx.buffer[offset + i] = MEM_BU(i, ram_address);
        } else {
            MEM_BU(i, ram_address) = ctx.buffer[offset + i];
        }
    }
    return true;
}

}  // namespace

// Bytes for each save type. An unknown type gives 0, and with an empty buffer every read, write
// and clear is clipped to nothing.
std::size_t save_buffer_size(std::int32_t save_type) {
    switch (save_type) {
        case 1:
            return 512;
        case 2:
            return 2048;
        case 3:
            return 32768;
        case 4:
        case 5:
            return 0x20000;
        default:
            return 0;
    }
}

// One round of the saving thread, also callable by hand. Returns whether a file write was
// attempted, not whether it succeeded.
bool run_saving_cycle() {
    SaveContext& ctx = save_context();
    int taken = 0;
    // Each signal restarts the timeout, so a burst of small writes ends in one file write. With no
    // signals, this wait also keeps the thread's loop from spinning.
    while (taken < kMaxSignalsPerCycle && ctx.write_semaphore.wait(kGatherTimeoutUs)) {
        taken++;
    }
    if (taken > 0) {
        update_save_file();
    }
    // Must follow the write above: the requester replaces path and buffer as soon as it is
    // released.
    if (ctx.change_pending.tryWait()) {
        ctx.changed.signal();
    }
    return taken > 0;
}

void open_save_file() {
    SaveContext& ctx = save_context();
    std::lock_guard lock(ctx.mutex);
    ctx.path = save_path({}, vantic::current_game_id());
    // Path and size are set before the read, which uses both. read_save_file takes no lock itself,
    // as the mutex is not recursive.
    ctx.buffer.resize(save_buffer_size(static_cast<std::int32_t>(vantic::get_save_type())), 0);
    read_save_file();
}

void init_saving(std::uint8_t*) {
    SaveContext& ctx = save_context();
    open_save_file();
    // Started only after the save is loaded. A second call needs join_saving_thread first, since
    // assigning over a joinable thread terminates the program.
    ctx.thread = std::thread([] { saving_thread_func(); });
}

// Blocks until a saving cycle answers, so it must not run on the saving thread. The buffer keeps
// its size; only path and contents change.
void change_save_file(const std::string& subfolder, const std::string& name) {
    SaveContext& ctx = save_context();
    ctx.change_pending.signal();
    ctx.changed.wait();
    // Under the save lock: the saving thread's next cycle may already be writing.
    std::lock_guard lock(ctx.mutex);
    ctx.path = save_path(subfolder, name);
    read_save_file();
}

std::filesystem::path get_save_file_path() {
    std::lock_guard lock(save_context().mutex);
    return save_context().path;
}

// Returns once the thread has seen is_exited() and finished its last write; does nothing if no
// thread was started or it is already joined.
void join_saving_thread() {
    if (save_context().thread.joinable()) {
        save_context().thread.join();
    }
}

void save_write(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t offset, std::uint32_t count) {
    if (copy_guest_bytes(rdram, ram_address, offset, count, GuestCopy::ToSave)) {
        save_context().write_semaphore.signal();
    }
}

// Takes host memory in plain byte order, without the guest swizzle. `source` must hold at least
// the bytes left after clipping.
void save_write_ptr(const void* source, std::uint32_t offset, std::uint32_t count) {
    SaveContext& ctx = save_context();
    {
        std::lock_guard lock(ctx.mutex);
        count = clip_to_buffer(ctx.buffer.size(), offset, count);
        if (count == 0) {
            return;
        }
        std::copy_n(static_cast<const std::uint8_t*>(source), count, ctx.buffer.begin() + offset);
    }
    ctx.write_semaphore.signal();
}

void save_clear(std::uint32_t offset, std::uint32_t count, std::uint8_t value) {
    SaveContext& ctx = save_context();
    {
        std::lock_guard lock(ctx.mutex);
        count = clip_to_buffer(ctx.buffer.size(), offset, count);
        if (count == 0) {
            return;
        }
        std::fill_n(ctx.buffer.begin() + offset, count, value);
    }
    ctx.write_semaphore.signal();
}

// Guest bytes that would come from past the buffer's end keep their old values.
void save_read(std::uint8_t* rdram, std::uint32_t ram_address, std::uint32_t offset, std::uint32_t count) {
    copy_guest_bytes(rdram, ram_address, offset, count, GuestCopy::ToGuest);
}

// An empty writer brings back the default file with backup.
void set_save_file_writer(SaveFileWriter writer) {
    std::lock_guard lock(save_context().writer_mutex);
    save_context().writer = std::move(writer);
}

std::vector<std::uint8_t> save_buffer_snapshot() {
    std::lock_guard lock(save_context().mutex);
    return save_context().buffer;
}

void reset_saving() {
    SaveContext& ctx = save_context();
    std::lock_guard lock(ctx.mutex);
    ctx.buffer.clear();
    ctx.path.clear();
    // Leftover signals would cause a needless write, or release a later change_save_file too
    // early.
    while (ctx.write_semaphore.tryWait()) {
    }
    while (ctx.change_pending.tryWait()) {
    }
    while (ctx.changed.tryWait()) {
    }
}

}  // namespace palimon
