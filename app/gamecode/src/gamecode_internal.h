#pragma once
// Shared by the pipeline, the tool runner, the loader and the build state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/gamecode/gamecode.h"

namespace qvc::gamecode::detail {

namespace fs = std::filesystem;

inline constexpr const char* kModuleFileName = "qvc_game.so";
inline constexpr const char* kStampFileName = "stamp.txt";
inline constexpr const char* kTranslatorIdentity = "n64vantic-ffb39cd";
inline constexpr std::uint32_t kHostTableAbiVersion = 1;

// Developer switches. They name programs the preparation runs, so they come only from the environment the
// process was started with: nothing the program does while running (menus, mods) can change them.
struct DeveloperSwitches {
    std::optional<std::string> tools_dir;  // QVC_TOOLS_DIR
    std::optional<std::string> cc;         // QVC_CC
    std::optional<std::string> jobs;       // QVC_GAMECODE_JOBS
    bool keep_build = false;               // QVC_KEEP_GAMECODE_BUILD
};
// Read once, before main runs.
const DeveloperSwitches& developer_switches();
DeveloperSwitches read_developer_switches_now();

// Everything one preparation reads, copied when it starts: a preparation on its own thread never touches a
// static of the program that process exit may destroy.
struct PipelineInputs {
    fs::path cache_dir;
    fs::path stored_rom;
    fs::path exe_dir;
    std::string supported_sha1;
    std::string app_version;
    DeveloperSwitches switches;
    unsigned hardware_threads = 1;
};
PipelineInputs default_inputs();
bool generate_with(const PipelineInputs& inputs, const ProgressCallback& progress, std::string& error);

fs::path cache_dir();
fs::path stored_rom_path();
bool read_file(const fs::path& path, std::string& out);
bool write_file(const fs::path& path, const std::string& data);
std::string path_u8(const fs::path& path);
std::string stamp_text(const std::string& app_version, const std::string& rom_sha1);
std::string expected_stamp_for(const fs::path& stored_rom, const std::string& supported_sha1,
                               const std::string& app_version, std::string* sha1);
bool module_is_current_in(const fs::path& cache, const std::string& expected);

// Child programs.
fs::path exe_dir();
fs::path shipped_dir(const fs::path& program_folder);
// The program's exit code, or -1 when it could not be started. The command line goes to the log first.
int run_process(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder,
                const fs::path& log);

struct Tools {
    fs::path translator;
    fs::path microcode_translator;
    fs::path compiler;
    std::vector<std::string> c_flags;
    std::vector<std::string> cpp_flags;
    std::vector<std::string> link_flags;
};

struct CompileJob {
    std::string source;
    std::string object;
    bool cpp = false;
};

struct CompileOutcome {
    bool failed = false;
    std::string failed_source;
};
// Runs the jobs on `workers` threads, each logging to build/obj/job<i>.log; joins them all before returning.
CompileOutcome run_compile_jobs(const std::vector<CompileJob>& jobs, unsigned workers, const Tools& tools,
                                const fs::path& build, const ProgressCallback& progress);

// The one writer of the build state: stores progress and message, then the state, then counts the change.
void set_build_state(State state, float progress, const std::string& message);

std::string replace_line(std::string text, const std::string& key, const std::string& value);
// Hardware threads (1 to 16), or QVC_GAMECODE_JOBS: below 2 or no number means 1, and no more than four
// compilers per hardware thread.
unsigned worker_count(const std::optional<std::string>& jobs, unsigned hardware_threads);

}  // namespace qvc::gamecode::detail
