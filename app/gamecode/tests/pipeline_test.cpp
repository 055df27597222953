/*
 * Runs detail::generate_with against a FakeInstall, a throwaway installation in which shell
 * scripts play the translators and the compiler, and checks the error text, the files left behind
 * and the reported progress. Failures are driven by a table: each row breaks one thing in a
 * working installation, the shared test body generates, and the row then supplies the message to
 * expect. The remaining tests cover a full disk, a successful run, the rewritten configuration
 * files and the developer switches. Each test builds its own installation, so they share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "gamecode_test_support.h"

namespace qvc::gamecode::testing {
namespace {

using detail::path_u8;

// One way to break an installation. The test body calls arrange before generating and expected
// afterwards, so expected sees the files as the failed run left them and can build messages from
// the paths of that installation.
struct FailureCase {
    const char* name;
    // Failures found before the cache is touched leave an earlier stamp alone.
    bool before_cache;
    // Runs after the old stamp and module have been written, so a row may delete or replace those
    // too.
    std::function<void(FakeInstall&)> arrange;
    std::function<std::string(const FakeInstall&)> expected;
};

// The log sits in the cache folder and not in the work folder, so the path quoted in a message
// still leads somewhere after the work folder is removed.
std::string log_of(const FakeInstall& f) { return path_u8(f.cache() / "generate.log"); }

class GamecodePipelineFailure : public ::testing::TestWithParam<FailureCase> {};

// Passing {} where the success test passes a callback means that generation also has to work with
// nobody listening to its progress. The stamp check asks for a regular file because one row puts a
// folder at stamp.txt: a plain existence check would take that folder for a surviving stamp.
TEST_P(GamecodePipelineFailure, ReportsTheTextForThePlayerAndLeavesNoCurrentModule) {
    FakeInstall f;
    // A module and stamp of an earlier build: a failed preparation must not leave them current.
    write_text(f.cache() / "stamp.txt", f.stamp());
    write_text(f.cache() / "qvc_game.so", "old");
    GetParam().arrange(f);
    std::string error;
    ASSERT_FALSE(detail::generate_with(f.inputs, {}, error));
    EXPECT_EQ(error, GetParam().expected(f));
    EXPECT_EQ(fs::is_regular_file(f.cache() / "stamp.txt"), GetParam().before_cache);
    EXPECT_FALSE(fs::exists(f.build()));
}

// Scripts use distinct exit codes, such as 3 and 5, so the number in the message proves which
// program's status was passed on. A status of 0 is not enough for success: a tool that exits
// cleanly but leaves no output must fail as well. A new row needs before_cache set to true only if
// generation stops before it removes the old stamp.
const FailureCase failure_cases[] = {
    {"NoStoredImage", true, [](FakeInstall& f) { fs::remove(f.inputs.stored_rom); },
     [](const FakeInstall&) { return std::string("No valid ROM is installed. Select your ROM first."); }},
    {"ImageOfAnotherCartridge", true, [](FakeInstall& f) { write_text(f.inputs.stored_rom, "changed"); },
     [](const FakeInstall&) { return std::string("No valid ROM is installed. Select your ROM first."); }},
    {"MissingTranslator", false, [](FakeInstall& f) { fs::remove(f.tools() / "N64Vantic"); },
     [](const FakeInstall& f) {
         return "A program file is missing: " + path_u8(f.tools() / "N64Vantic") + ". Please reinstall the game.";
     }},
    {"MissingSymbolFile", false, [](FakeInstall& f) { fs::remove(f.inputs.exe_dir / "gamecode" / "qvc.syms.toml"); },
     [](const FakeInstall& f) {
         return "A program file is missing: " + path_u8(f.inputs.exe_dir / "gamecode" / "qvc.syms.toml") +
                ". Please reinstall the game.";
     }},
    {"TranslatorFails", false, [](FakeInstall& f) { f.translator("exit 3\n"); },
     [](const FakeInstall&) { return std::string("Translating the game code failed (N64Vantic exit code 3)."); }},
    {"TranslatorCannotStart", false, [](FakeInstall& f) { chmod((f.tools() / "N64Vantic").c_str(), 0644); },
     [](const FakeInstall&) { return std::string("Translating the game code failed (N64Vantic exit code -1)."); }},
    {"MicrocodeTranslatorFails", false, [](FakeInstall& f) { f.microcode("exit 5\n"); },
     [](const FakeInstall&) { return std::string("Translating the sound code failed (RSPVantic exit code 5)."); }},
    {"MicrocodeTranslatorWritesNothing", false, [](FakeInstall& f) { f.microcode("exit 0\n"); },
     [](const FakeInstall&) { return std::string("Translating the sound code failed (RSPVantic exit code 0)."); }},
    {"NoTranslatedCode", false, [](FakeInstall& f) { f.translator("echo only a header > VantickedFuncs/funcs.h\n"); },
     [](const FakeInstall&) { return std::string("Translating the game code produced no output."); }},
    {"CompileFails", false,
     [](FakeInstall& f) {
         // With a single translated file there is only one possible name for the message, whatever
         // order the jobs finish in.
         f.translator("echo x > VantickedFuncs/funcs_0.c\n");
         // "$*" joins all arguments into one string, so the pattern matches the source name
         // anywhere in the command. Compiling VantickedFuncs/funcs_0.c exits with 1, while a
         // command naming only obj/n_aspMain.o falls through to the good compiler appended after
         // the case.
         f.compiler(std::string("case \"$*\" in *funcs_0.c*) exit 1;; esac\n") + kGoodCompiler);
     },
     [](const FakeInstall& f) {
         return "Building the game failed while compiling VantickedFuncs/funcs_0.c. Details are in " + log_of(f) + ".";
     }},
    {"LinkFails", false,
     [](FakeInstall& f) { f.compiler(std::string("case \"$*\" in *-shared*) exit 7;; esac\n") + kGoodCompiler); },
     [](const FakeInstall& f) {
         // Only the link passes -shared, so the compile jobs succeed and the 7 can come from the
         // last step alone.
         return "Building the game failed at the last step (link exit code 7). Details are in " + log_of(f) + ".";
     }},
    {"LinkWritesNothing", false,
     [](FakeInstall& f) { f.compiler(std::string("case \"$*\" in *-shared*) exit 0;; esac\n") + kGoodCompiler); },
     [](const FakeInstall& f) {
         // The script exits before it reaches the good compiler, so the link reports success
         // without having made a module.
         return "Building the game failed at the last step (link exit code 0). Details are in " + log_of(f) + ".";
     }},
    {"BuildFolderCannotBeMade", false,
     [](FakeInstall& f) {
         // The folder has to go first, because a file cannot take the name of an existing folder.
         fs::remove_all(f.cache());
         write_text(f.cache(), "a file where the cache folder belongs");
     },
     [](const FakeInstall& f) { return "Could not create the folder " + path_u8(f.build()) + "."; }},
    {"ModuleCannotBeSaved", false,
     [](FakeInstall& f) {
         // The old module is a plain file and must be removed before a folder can take its name.
         // The file inside keeps that folder from being empty, so a simple remove cannot clear it
         // out of the way.
         fs::remove(f.cache() / "qvc_game.so");
         write_text(f.cache() / "qvc_game.so" / "in-use", "a folder where the module belongs");
     },
     [](const FakeInstall& f) {
         // The system's reason is whatever copying a file over that folder reports.
         const fs::path probe = f.root.path() / "probe";
         write_text(probe, "x");
         std::error_code ec;
         // Repeats the failing copy to get the same system text in ec, which keeps the expectation
         // independent of platform wording. This works only after generation, while the
         // obstructing folder is still in place.
         fs::copy_file(probe, f.cache() / "qvc_game.so", fs::copy_options::overwrite_existing, ec);
         return "Could not save the built game to " + path_u8(f.cache()) + " (" + ec.message() + ").";
     }},
    {"StampCannotBeWritten", false,
     [](FakeInstall& f) {
         // Same obstruction as for the module: a folder that is not empty, standing where a file
         // has to be written.
         fs::remove(f.cache() / "stamp.txt");
         write_text(f.cache() / "stamp.txt" / "busy", "a folder where the stamp belongs");
     },
     [](const FakeInstall& f) { return "Could not write to " + path_u8(f.cache()) + "."; }},
};

// The row name becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Gamecode, GamecodePipelineFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that takes no more bytes: the work files cannot be written.
TEST(GamecodePipelineDeathTest, FullDiskStopsBeforeTranslating) {
    // Built before the limit applies, so the installation's own files are written in full.
    FakeInstall f;
    const std::string expected = "Could not write to " + path_u8(f.build()) + ". Is the disk full?";
    auto run_on_a_full_disk = [&] {
        // By default this signal kills a process that exceeds its file size limit. Ignoring it
        // makes the write fail with an error instead, which the generator can then report.
        std::signal(SIGXFSZ, SIG_IGN);
        // No file may grow past 8 bytes, less than any of the configuration files needs.
        rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool ok = detail::generate_with(f.inputs, {}, error);
        // The standard streams may not take more bytes either, so the outcome is told by the exit status.
        std::_Exit(ok ? 2 : error == expected ? 0 : error.rfind("Could not write", 0) == 0 ? 3 : 4);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the limit and the ignored signal do not
    // reach the other tests. Status 0 means the exact message, 2 an unexpected success, 3 another
    // message starting with "Could not write", and 4 any other error.
    EXPECT_EXIT(run_on_a_full_disk(), ::testing::ExitedWithCode(0), "");
}

TEST(GamecodePipeline, SuccessInstallsModuleAndStampAndRemovesTheWorkFolder) {
    FakeInstall f;
    // Progress may be reported from worker threads, so appending to the vector is guarded.
    std::mutex lock;
    std::vector<std::pair<float, std::string>> reports;
    std::string error;
    ASSERT_TRUE(detail::generate_with(
        f.inputs,
        [&](float p, const std::string& text) {
            std::lock_guard guard(lock);
            reports.emplace_back(p, text);
        },
        error))
        << error;
    EXPECT_EQ(read_text(f.cache() / "stamp.txt"), f.stamp());
    EXPECT_TRUE(fs::exists(f.cache() / "qvc_game.so"));
    EXPECT_FALSE(fs::exists(f.build()));

    const std::string log = read_text(f.cache() / "generate.log");
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the log begins with the stamp line.
    EXPECT_EQ(log.rfind("Preparing game code: " + f.stamp() + "\n", 0), 0u);
    EXPECT_NE(log.find("translator qvc.us.toml"), std::string::npos);
    EXPECT_NE(log.find("microcode n_aspMain.us.toml"), std::string::npos);
    // Worker logs are gathered into the log; the link names every object in job order.
    EXPECT_NE(log.find("-std=gnu17 -c VantickedFuncs/funcs_0.c -o obj/funcs_0.o"), std::string::npos);
    EXPECT_NE(log.find("-fno-threadsafe-statics -c rsp/n_aspMain.cpp -o obj/n_aspMain.o"), std::string::npos);
    // The link command is checked in two pieces, leaving the translated objects between them open.
    // The second piece ends in a newline, so the glue object must be the last argument.
    EXPECT_NE(log.find("-Wl,--no-undefined -o qvc_game.so obj/"), std::string::npos);
    EXPECT_NE(log.find("obj/n_aspMain.o obj/qvc_game_tables.o obj/qvc_game_glue.o\n"), std::string::npos);

    // Stops the test here if there are too few reports, since the checks below index into the
    // vector.
    ASSERT_GE(reports.size(), 5u);
    // The floats are compared exactly, which holds only while the generator passes these same
    // constants and does not compute them.
    EXPECT_EQ(reports.front(), std::make_pair(0.02f, std::string("Reading your ROM...")));
    EXPECT_EQ(reports[1], std::make_pair(0.05f, std::string("Translating the game code...")));
    EXPECT_EQ(reports[2], std::make_pair(0.10f, std::string("Translating the sound code...")));
    EXPECT_EQ(reports[reports.size() - 2], std::make_pair(0.94f, std::string("Finishing...")));
    EXPECT_EQ(reports.back(), std::make_pair(1.0f, std::string("Ready")));
    // Five jobs: two translated files, the microcode and the two glue sources.
    EXPECT_EQ(reports.size(), 3u + 1u + 5u + 2u);
}

TEST(GamecodePipeline, RewritesTheConfigurationsForTheWorkFolder) {
    FakeInstall f;
    // Without this switch the work folder would be gone before its files could be read.
    f.inputs.switches.keep_build = true;
    std::string error;
    ASSERT_TRUE(detail::generate_with(f.inputs, {}, error)) << error;
    // The whole text is compared, so a lost comment, an extra line or a changed order fails. The
    // ROM path climbs two levels because it is relative to the work folder.
    EXPECT_EQ(read_text(f.build() / "qvc.us.toml"),
              "# main\nsymbols_file_path = \"qvc.syms.toml\"\nrom_file_path = \"../../qvc.n64.us.z64\"\n"
              "output_func_path = \"VantickedFuncs\"\n");
    EXPECT_EQ(read_text(f.build() / "n_aspMain.us.toml"),
              "rom_file_path = \"../../qvc.n64.us.z64\"\noutput_file_path = \"rsp/n_aspMain.cpp\"\n");
    EXPECT_EQ(read_text(f.build() / "qvc_game_stamp.h"), "#define QVC_GAME_STAMP \"" + f.stamp() + "\"\n");
    EXPECT_EQ(read_text(f.build() / "qvc.syms.toml"), "# symbols\n");
}

TEST(GamecodePipeline, KeepSwitchKeepsTheWorkFolderAfterFailureToo) {
    FakeInstall f;
    f.inputs.switches.keep_build = true;
    f.translator("exit 1\n");
    std::string error;
    EXPECT_FALSE(detail::generate_with(f.inputs, {}, error));
    // The configuration is written before the translator runs, so it is there even though the
    // first tool failed.
    EXPECT_TRUE(fs::exists(f.build() / "qvc.us.toml"));
}

TEST(GamecodePipeline, DeveloperSwitchesReplaceToolsAndCompiler) {
    FakeInstall f;
    const fs::path elsewhere = f.root.path() / "devtools";
    // Exit code 9 shows that the replacement ran and not the installed translator.
    write_script(elsewhere / "N64Vantic", "exit 9\n");
    write_script(elsewhere / "RSPVantic", kGoodMicrocode);
    f.inputs.switches.tools_dir = path_u8(elsewhere);
    std::string error;
    EXPECT_FALSE(detail::generate_with(f.inputs, {}, error));
    EXPECT_EQ(error, "Translating the game code failed (N64Vantic exit code 9).");

    FakeInstall g;
    g.inputs.switches.cc = path_u8(g.root.path() / "no-such-compiler");
    // Reuses error, so the second run must replace the earlier message and not add to it.
    EXPECT_FALSE(detail::generate_with(g.inputs, {}, error));
    EXPECT_EQ(error, "A program file is missing: " + path_u8(g.root.path() / "no-such-compiler") +
                         ". Please reinstall the game.");
}

TEST(GamecodePipeline, RelativeCompilerIsNotCheckedAndFailsEveryJob) {
    FakeInstall f;
    f.inputs.switches.cc = "no-such-relative-compiler";
    // With one job at a time and one translated file, the first compile to fail is known, and so
    // is the name in the message.
    f.inputs.switches.jobs = "1";
    f.translator("echo x > VantickedFuncs/funcs_0.c\n");
    std::string error;
    EXPECT_FALSE(detail::generate_with(f.inputs, {}, error));
    EXPECT_EQ(error,
              "Building the game failed while compiling VantickedFuncs/funcs_0.c. Details are in " + log_of(f) + ".");
}

}  // namespace
}  // namespace qvc::gamecode::testing
