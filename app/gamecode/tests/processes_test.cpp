/*
 * Checks the helpers that prepare the game code: rewriting a config line, choosing a worker count,
 * reading the developer switches, running a program with a log, and compiling on several threads.
 * The process tests work in a temporary folder with small shell scripts standing in for real
 * tools, so the log or a file the script writes shows what was run. The table tests print the
 * failing row's input.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "gamecode_test_support.h"

namespace qvc::gamecode::testing {
namespace {

TEST(GamecodeReplaceLine, RewritesOnlyTheFirstLineThatStartsWithTheKey) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"rom_file_path = \"a\"\nx = 1\n", "rom_file_path = \"NEW\"\nx = 1\n"},
        {"x = 1\nrom_file_path = 'a' # old\n", "x = 1\nrom_file_path = \"NEW\"\n"},
        {"rom_file_path = \"a\"\r\nx = 1\r\n", "rom_file_path = \"NEW\"\nx = 1\r\n"},
        {"rom_file_path = 1\nrom_file_path = 2\n", "rom_file_path = \"NEW\"\nrom_file_path = 2\n"},
        {"x = 1 # rom_file_path = 9\nrom_file_path = 2", "x = 1 # rom_file_path = 9\nrom_file_path = \"NEW\""},
        {"x = 1 # rom_file_path = 9\n", "x = 1 # rom_file_path = 9\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::replace_line(c.text, "rom_file_path", "NEW"), c.expected) << c.text;
    }
}

TEST(GamecodeWorkerCount, FollowsTheMachineAndIsClampedWhenGiven) {
    struct Case {
        std::optional<std::string> jobs;
        unsigned hardware;
        unsigned expected;
    } cases[] = {
        {std::nullopt, 8, 8}, {std::nullopt, 64, 16}, {std::nullopt, 0, 1}, {"0", 8, 1},
        {"1", 8, 1},          {"-4", 8, 1},           {"many", 8, 1},       {"3", 8, 3},
        {"32", 8, 32},        {"64", 2, 8},           {"64", 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::worker_count(c.jobs, c.hardware), c.expected)
            << c.jobs.value_or("(unset)") << " on " << c.hardware;
    }
}

// The switches name programs the preparation runs: what the program itself sets while running is ignored.
TEST(GamecodeDeveloperSwitches, ComeFromTheEnvironmentTheProgramStartedWith) {
    const detail::DeveloperSwitches before = detail::developer_switches();
    setenv("QVC_TOOLS_DIR", "/somewhere/else", 1);
    setenv("QVC_CC", "/bin/false", 1);
    setenv("QVC_GAMECODE_JOBS", "3", 1);
    EXPECT_EQ(detail::developer_switches().tools_dir, before.tools_dir);
    EXPECT_EQ(detail::developer_switches().cc, before.cc);
    EXPECT_EQ(detail::developer_switches().jobs, before.jobs);
    EXPECT_EQ(detail::default_inputs().switches.cc, before.cc);
    // A fresh read does see the new value, which proves that setenv worked and that the equalities
    // above come from the kept switches.
    EXPECT_EQ(detail::read_developer_switches_now().cc, std::optional<std::string>("/bin/false"));
}

TEST(GamecodeRunProcess, LogsTheCommandAndReturnsTheExitCode) {
    TempFolder dir;
    const fs::path log = dir.path() / "run.log";
    // printf repeats its format for each argument, so the empty one shows up as [] and "a b" stays
    // in one pair of brackets.
    write_script(dir.path() / "tool", "pwd\nprintf '[%s]' \"$@\"\necho\nexit 4\n");
    EXPECT_EQ(detail::run_process(dir.path() / "tool", {"a b", "", "c\\"}, dir.path(), log), 4);
    // The logged command joins arguments with plain spaces and no quoting, hence the two spaces
    // around the empty one.
    EXPECT_EQ(read_text(log), "> " + detail::path_u8(dir.path() / "tool") + " a b  c\\\n" +
                                  detail::path_u8(fs::canonical(dir.path())) + "\n[a b][][c\\]\n");
}

TEST(GamecodeRunProcess, ProgramThatCannotStartGivesMinusOneAndStillLogs) {
    TempFolder dir;
    const fs::path log = dir.path() / "run.log";
    EXPECT_EQ(detail::run_process(dir.path() / "missing", {"x"}, dir.path(), log), -1);
    EXPECT_EQ(read_text(log), "> " + detail::path_u8(dir.path() / "missing") + " x\n");
}

TEST(GamecodeCompileJobs, ExtraWorkersEndAtOnceAndAFailureStopsNewJobs) {
    TempFolder dir;
    fs::create_directories(dir.path() / "obj");
    detail::Tools tools;
    tools.compiler = dir.path() / "cc";
    tools.c_flags = {"C"};
    tools.cpp_flags = {"CPP"};
    write_script(tools.compiler, "echo \"$*\" >> jobs.txt\ncase \"$*\" in *bad*) exit 1;; esac\n");

    std::vector<detail::CompileJob> jobs = {{"one.c", "obj/one.o", false}, {"two.cpp", "obj/two.o", true}};
    std::atomic<int> reports{0};
    auto outcome = detail::run_compile_jobs(jobs, 4, tools, dir.path(), [&](float, const std::string&) { ++reports; });
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(reports.load(), 2);
    // Two workers may finish in either order, so each line is searched for on its own.
    const std::string ran = read_text(dir.path() / "jobs.txt");
    EXPECT_NE(ran.find("C -c one.c -o obj/one.o\n"), std::string::npos);
    EXPECT_NE(ran.find("CPP -c two.cpp -o obj/two.o\n"), std::string::npos);
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(dir.path() / "obj")) {
        logs += entry.path().extension() == ".log";
    }
    EXPECT_LE(logs, 2);

    // One worker: the failing first job is the last one started.
    fs::remove(dir.path() / "jobs.txt");
    jobs = {{"bad.c", "obj/bad.o", false}, {"later.c", "obj/later.o", false}};
    outcome = detail::run_compile_jobs(jobs, 1, tools, dir.path(), {});
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.failed_source, "bad.c");
    EXPECT_EQ(read_text(dir.path() / "jobs.txt"), "C -c bad.c -o obj/bad.o\n");
}

}  // namespace
}  // namespace qvc::gamecode::testing
