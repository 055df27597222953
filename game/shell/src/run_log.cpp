#include "game/shell/run_log.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/platform/paths.h"
#include "base/platform/std_streams.h"
#include "base/platform/system_info.h"
#include "base/platform/thread.h"
#include "run_log_state.h"

namespace qvc::crash {

namespace fs = std::filesystem;

namespace detail {

namespace {

constexpr std::size_t kPipeBufferSize = 65536;
constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kCrashFilesKept = 20;
constexpr std::chrono::milliseconds kExitPatience{2000};

// Output travels through a pipe per place it led to when the process started: one when standard output and
// standard error shared a terminal, pipe or file (which keeps their order), else one each. A pipe's bytes go to the
// log and to where its stream led.
struct Channel {
    platform::OutputPipe pipe;
    platform::ConsoleOutput console;
    bool closed = false;
};

// The pipes' single reader: the copying thread, or a drain that takes over while it holds this lock.
struct Copier {
    Channel channels[2];
    std::size_t count = 0;
    std::mutex reader_mutex;
    std::atomic<bool> redirected{false};
};

Copier& copier() {
    // Never destroyed: the copying thread outlives static destruction.
    static Copier* instance = new Copier;
    return *instance;
}

// Takes `mutex` unless it stays held for longer than `patience`: draining at exit or at a crash must not hang on a
// lock that a stuck or crashed thread holds. Polls, as timed locks are not understood by every thread checker.
bool lock_within(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Moves one read's worth from a pipe to the log and on to its stream; the caller holds reader_mutex. When the log
// stays locked for longer than `patience` the bytes reach the stream only; without one it waits for the lock.
long copy_once(Channel& channel, char* buffer, std::optional<std::chrono::milliseconds> patience) {
    if (channel.closed) {
        return -1;
    }
    const long n = channel.pipe.read_available(buffer, kReadSize);
    if (n <= 0) {
        channel.closed = n < 0;
        return n;
    }
    LogState& s = log_state();
    std::unique_lock lock(s.log_mutex, std::defer_lock);
    if (patience) {
        lock_within(lock, *patience);
    } else {
        lock.lock();
    }
    if (lock.owns_lock() && s.log_file) {
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), s.log_file);
        std::fflush(s.log_file);
    }
    if (lock.owns_lock()) {
        lock.unlock();
    }
    channel.console.write(buffer, static_cast<std::size_t>(n));
    return n;
}

// Copies everything waiting in every pipe; false once every pipe is closed.
bool copy_waiting(char* buffer, std::optional<std::chrono::milliseconds> patience) {
    Copier& c = copier();
    bool open = false;
    for (std::size_t i = 0; i < c.count; ++i) {
        while (copy_once(c.channels[i], buffer, patience) > 0) {
        }
        open = open || !c.channels[i].closed;
    }
    return open;
}

void tee_thread() {
    platform::set_current_thread_name("Log Tee");
    Copier& c = copier();
    char buffer[kReadSize];
    for (;;) {
        const platform::OutputPipe* open_pipes[2];
        std::size_t open_count = 0;
        {
            std::lock_guard reader(c.reader_mutex);
            if (!copy_waiting(buffer, std::nullopt)) {
                return;
            }
            // Which pipes are still open is known under the lock only; a drain may close one meanwhile.
            for (std::size_t i = 0; i < c.count; ++i) {
                if (!c.channels[i].closed) open_pipes[open_count++] = &c.channels[i].pipe;
            }
        }
        platform::OutputPipe::wait_readable(open_pipes, open_count);
    }
}

// Routes standard output and standard error into the pipes; false when all output stays where it was. The copy of
// where a stream led is taken before the stream is redirected.
bool redirect_output(Copier& c) {
    using platform::StandardStream;
    if (platform::standard_streams_share_target()) {
        c.count = 1;
        c.channels[0].console.open(StandardStream::Output);
        c.channels[0].closed = !c.channels[0].pipe.redirect_standard_streams(kPipeBufferSize);
        return !c.channels[0].closed;
    }
    c.count = 2;
    bool any = false;
    for (const StandardStream stream : {StandardStream::Output, StandardStream::Error}) {
        Channel& channel = c.channels[stream == StandardStream::Output ? 0 : 1];
        channel.console.open(stream);
        channel.closed = !channel.pipe.redirect(stream, kPipeBufferSize);
        any = any || !channel.closed;
    }
    return any;
}

void drain_at_exit() { drain_output(kExitPatience); }

void rotate_logs(const fs::path& logs) {
    std::error_code ec;
    auto previous = [&](int n) { return logs / ("previous-" + std::to_string(n) + ".log"); };
    fs::remove(previous(4), ec);
    for (int n = 3; n >= 1; --n) {
        fs::rename(previous(n), previous(n + 1), ec);
    }
    fs::rename(logs / "latest.log", previous(1), ec);
}

void prune_crash_files(const fs::path& logs) {
    std::error_code ec;
    std::vector<fs::path> crash_files;
    for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
        if (path_utf8(it->path().filename()).rfind("crash-", 0) == 0) {
            crash_files.push_back(it->path());
        }
    }
    std::sort(crash_files.begin(), crash_files.end());
    for (std::size_t i = 0; i + kCrashFilesKept < crash_files.size(); ++i) {
        fs::remove(crash_files[i], ec);
    }
}

std::string header(const fs::path& folder, const std::string& version) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return "Quorvan Blocks " + version + " - log started " + timestamp(false) + "\n" + "OS: " + os_description() +
           "\n" + "Working directory: " + (ec ? std::string() : path_utf8(cwd)) + "\n" +
           "Data folder: " + path_utf8(folder) + "\n" + "Executable: " + path_utf8(platform::executable_path()) + "\n" +
           "Command line: " + platform::process_command_line() + "\n";
}

}  // namespace

LogState& log_state() {
    // Never destroyed: the copying thread and crash reports may write during static destruction.
    static LogState* state = new LogState;
    return *state;
}

bool drain_output(std::chrono::milliseconds patience) {
    Copier& c = copier();
    if (!c.redirected) {
        return true;
    }
    std::unique_lock reader(c.reader_mutex, std::defer_lock);
    if (!lock_within(reader, patience)) {
        return false;
    }
    char buffer[kReadSize];
    copy_waiting(buffer, patience);
    return true;
}

std::string timestamp(bool for_file_name) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64] = {};
    std::strftime(buffer, sizeof(buffer), for_file_name ? "%Y%m%d-%H%M%S" : "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string os_description() {
    return platform::os_name_and_version() + ", " + std::to_string(platform::logical_cpu_count()) + " logical CPUs";
}

std::string path_utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace detail

void init_logging(const fs::path& folder, const std::string& version) {
    using namespace detail;
    LogState& s = log_state();
    std::error_code ec;
    s.version = version;
    s.logs = folder / "logs";
    fs::create_directories(s.logs, ec);
    rotate_logs(s.logs);
    prune_crash_files(s.logs);
    {
        std::lock_guard lock(s.log_mutex);
        s.log_file = std::fopen((s.logs / "latest.log").c_str(), "abe");  // "e": not inherited by child processes
    }
    if (!s.log_file) {
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    platform::ensure_standard_streams();
    Copier& c = copier();
    if (redirect_output(c)) {
        c.redirected = true;
        std::thread(tee_thread).detach();
        // Whatever is still in the pipe at exit would be lost with the process; the last lines matter most.
        std::atexit(drain_at_exit);
        std::at_quick_exit(drain_at_exit);
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const std::string text = header(folder, version);
    std::lock_guard lock(s.log_mutex);
    std::fwrite(text.data(), 1, text.size(), s.log_file);
    std::fflush(s.log_file);
}

void note(const std::string& text) {
    detail::LogState& s = detail::log_state();
    // Lines printed before the note belong before it in the file.
    detail::drain_output(std::chrono::milliseconds(2000));
    std::lock_guard lock(s.log_mutex);
    if (s.log_file) {
        std::fprintf(s.log_file, "[note] %s\n", text.c_str());
        std::fflush(s.log_file);
    }
}

fs::path logs_dir() { return detail::log_state().logs; }

}  // namespace qvc::crash
