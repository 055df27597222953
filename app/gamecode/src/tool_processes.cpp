// Child programs of the preparation: the translators and the compiler, with their output in log files, and the
// pool of compile workers.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/platform/paths.h"
#include "base/platform/process.h"
#include "game/shell/file_dialogs.h"
#include "gamecode_internal.h"

namespace qvc::gamecode::detail {

// Falls back to the absolute program path when the platform gives no executable folder, and to the
// current folder when even that cannot be made absolute.
fs::path exe_dir() {
    if (fs::path folder = platform::executable_dir(); !folder.empty()) {
        return folder;
    }
    std::error_code ec;
    fs::path fallback = fs::absolute(qvc::get_program_path(), ec);
    return ec ? fs::current_path(ec) : fallback;
}

fs::path shipped_dir(const fs::path& program_folder) { return program_folder / "gamecode"; }

// Appends the command to the log, runs the program in `folder` and returns its exit code, or -1 if
// it did not start. Callers treat anything but 0 as failure.
int run_process(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
                const fs::path& log) {
    {
        // The block closes the stream, so the command line is in the file before the child adds
        // its own output.
        std::string line = "> " + path_u8(program);
        for (const std::string& arg : args) {
            line += " " + arg;
        }
        line += "\n";
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out << line;
    }
    // Arguments are passed as separate strings, so paths with spaces need no quoting. The logged
    // line joins them with plain spaces and is not meant to be pasted into a shell.
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(path_u8(program));
    argv.insert(argv.end(), args.begin(), args.end());
    const platform::ChildResult result = platform::run_child(argv, log, folder);
    return result.started ? result.exit_code : -1;
}

// Starts `workers` threads that draw from one job list, and returns once all have ended. It needs
// at least one worker, which worker_count guarantees; with none, nothing would be compiled and no
// failure reported.
CompileOutcome run_compile_jobs(const std::vector<CompileJob>& jobs, unsigned workers, const Tools& tools,
                                const fs::path& build, const ProgressCallback& progress) {
    // Shared by the workers; lives until every worker is joined below.
    std::atomic<std::uint64_t> next_job{0};
    std::atomic<bool> failed{false};
    std::mutex failed_lock;
    std::string failed_source;
    std::atomic<std::uint64_t> finished{0};

    auto worker = [&](unsigned index) {
        const fs::path log = build / ("obj/job" + std::to_string(index) + ".log");
        // A failure stops workers from taking further jobs, but compilers already running finish
        // first.
        while (!failed.load()) {
            // The atomic step gives each index to exactly one worker. With 3 jobs and 2 workers,
            // indexes 0 to 2 are compiled, and the draws of 3 and 4 end the two loops.
            const std::uint64_t k = next_job.fetch_add(1);
            if (k >= jobs.size()) {
                break;
            }
            const CompileJob& job = jobs[k];
            std::vector<std::string> args = job.cpp ? tools.cpp_flags : tools.c_flags;
            args.insert(args.end(), {"-c", job.source, "-o", job.object});
            if (run_process(tools.compiler, args, build, log) != 0) {
                // Several jobs can fail at about the same time; the lock protects the string, and
                // the last one to enter leaves its name.
                std::lock_guard guard(failed_lock);
                failed.store(true);
                failed_source = job.source;
            }
            // Runs on worker threads, so the callback must bear concurrent calls and fractions
            // that arrive out of order. Job 50 of 100 gives 0.52, and the last one 0.92.
            const std::uint64_t done = finished.fetch_add(1) + 1;
            if (progress) {
                progress(0.12f + 0.8f * static_cast<float>(done) / static_cast<float>(jobs.size()),
                         "Building the game (this happens only once)...");
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        pool.emplace_back(worker, i);
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    CompileOutcome outcome;
    outcome.failed = failed.load();
    outcome.failed_source = failed_source;
    return outcome;
}

// Rewrites the first line that begins with `key` and keeps its newline; without such a line the
// text comes back unchanged. Key b with value 2 turns the line b = 1 into b = "2". A key in
// mid-line, as after a comment sign, is skipped. The match is by prefix, and `value` is not
// escaped.
std::string replace_line(std::string text, const std::string& key, const std::string& value) {
    // An empty key would match at position 0 and overwrite the first line.
    if (key.empty()) {
        return text;
    }
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n') {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            text.replace(at, end - at, key + " = \"" + value + "\"");
            return text;
        }
        at += key.size();
    }
    return text;
}

// Without a setting it uses the hardware threads, held to 1 to 16, since the system may report 0
// for unknown. With one, text that does not parse, overflows or is below 2 gives 1. On 4 threads,
// a setting of 6 stays 6 and 100 becomes 16.
unsigned worker_count(const std::optional<std::string>& jobs, unsigned hardware_threads) {
    const unsigned hardware = std::clamp(hardware_threads, 1u, 16u);
    if (!jobs) {
        return hardware;
    }
    long long value = 0;
    const char* first = jobs->data();
    const char* last = first + jobs->size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || value < 2) {
        return 1;
    }
    // Dozens of compilers on a small machine only thrash it; four per hardware thread is already plenty.
    const long long ceiling = 4ll * std::max(1u, hardware_threads);
    return static_cast<unsigned>(std::min(value, ceiling));
}

}  // namespace qvc::gamecode::detail
