/*
 * Checks the command-line modes that install a ROM or prepare the game, from reading the arguments
 * to the exit status, the printed text and the result file. The first tests call single functions
 * on plain values. The InstallTest cases run whole modes through install(), which builds an
 * argument list and passes it on with a context whose streams, build hooks and clean-exit counter
 * belong to the test. The data folder and the registered game are process-wide state shared by the
 * suite, so a test that changes them has to put them back.
 */
#include "game/cartridge/cli_modes.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "console/runtime/game_registry.h"
#include "game/cartridge/supported_game.h"
#include "test_cartridge.h"

namespace {

using qvc::testing::TestFolder;

// Rewinding first makes a stream that was just written readable from its start, and makes a second
// call return the whole text again.
std::string read_stream(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

// Each option is looked up on its own. In "--install-rom --result-file out" the image is
// "--result-file", yet the same word still introduces "out" as the result file. A repeated option
// takes its last value, and an option at the very end has no value and counts as absent.
TEST(CliModes, ArgumentTable) {
    using Args = std::vector<const char*>;
    const struct {
        Args args;
        bool prepare;
        std::string image;
        std::string result;
    } cases[] = {
        {{"prog"}, false, "", ""},
        {{"prog", "--install-rom"}, false, "", ""},
        {{"prog", "x", "--install-rom"}, false, "", ""},
        {{"prog", "--install-rom", "a.z64"}, false, "a.z64", ""},
        {{"prog", "--install-rom", "a", "--install-rom", "b"}, false, "b", ""},
        {{"prog", "--install-rom", "--result-file", "out"}, false, "--result-file", "out"},
        {{"prog", "--result-file", "out.txt", "--install-rom", "x.v64"}, false, "x.v64", "out.txt"},
        {{"prog", "--result-file", "out.txt"}, false, "", "out.txt"},
        {{"prog", "--prepare-game", "--install-rom", "x"}, true, "x", ""},
        {{"prog", "--prepare-game"}, true, "", ""},
        {{"--prepare-game"}, true, "", ""},
        {{"prog", "--prepare-games"}, false, "", ""},
    };
    for (const auto& c : cases) {
        const qvc::ArgumentList args = qvc::argument_list(static_cast<int>(c.args.size()), c.args.data());
        // A list may hold a single argument, so the label falls back to args[0] when there is no
        // args[1].
        SCOPED_TRACE(args.size() > 1 ? args[1].string() : args[0].string());
        const qvc::CliModeRequest request = qvc::select_cli_mode(args);
        EXPECT_EQ(request.prepare, c.prepare);
        // An absent path reads as empty text here, so the table can write both as "".
        EXPECT_EQ(request.image.value_or("").string(), c.image);
        EXPECT_EQ(request.result_file.value_or("").string(), c.result);
    }
    // The whole argument must match; a longer word that merely starts with the option does not
    // count.
    EXPECT_TRUE(qvc::has_arg({"prog", "--no-build"}, "--no-build"));
    EXPECT_FALSE(qvc::has_arg({"prog", "--no-buildx"}, "--no-build"));
}

// Decoding the file back to UTF-8 checks every character. The four-byte one, U+1F3AE, lies beyond
// 16 bits and needs the surrogate pair D83C DFAE. The line feeds inside the message stay as they
// are; only the end gains CR LF.
TEST(CliModes, ResultFileIsUtf16WithMarkAndCrLf) {
    TestFolder dir;
    const std::string message = "Grüße, \xF0\x9F\x8E\xAE \"ROM\"\n\nline";
    ASSERT_TRUE(qvc::write_result_file(dir / "out.txt", message));
    const auto bytes = qvc::testing::read_bytes(dir / "out.txt");
    // Two bytes of mark and four of line end are the least a file can hold; stopping here keeps
    // the indexing and end() - 4 below in range.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()),
              (std::vector<std::uint8_t>{0x0D, 0x00, 0x0A, 0x00}));
    // tail starts at the third byte to drop the mark, which iconv would otherwise pass on as a
    // character when told UTF-16LE.
    EXPECT_EQ(qvc::testing::run("tail -c +3 " + qvc::testing::quote(dir / "out.txt") + " | iconv -f UTF-16LE -t UTF-8"),
              message + "\r\n");
    // Broken UTF-8 still gives a well-formed file.
    ASSERT_TRUE(qvc::write_result_file(dir / "bad.txt", "a\xC3(b\xFF"));
    // C3 opens a two-byte sequence that "(" cannot continue, and FF is never valid. Each becomes
    // U+FFFD, EF BF BD in UTF-8, and the "(" after the broken byte survives.
    EXPECT_EQ(qvc::testing::run("tail -c +3 " + qvc::testing::quote(dir / "bad.txt") + " | iconv -f UTF-16LE -t UTF-8"),
              "a\xEF\xBF\xBD(b\xEF\xBF\xBD\r\n");
    // Missing parent folders are not created; the write reports failure instead.
    EXPECT_FALSE(qvc::write_result_file(dir / "no" / "such" / "folder.txt", "x"));
}

TEST(CliModes, ErrorWhileLookingForTheStoredFileCountsAsMissing) {
    TestFolder dir;
    // A link to itself cannot be resolved, so the lookup ends in an error rather than a plain "not
    // found". The answer must still be false, without an exception.
    std::filesystem::create_symlink(dir / "loop", dir / "loop");
    EXPECT_FALSE(qvc::stored_file_present(dir / "loop" / "qvc.n64.us.z64"));
    EXPECT_FALSE(qvc::stored_file_present(dir / "absent.z64"));
    // One byte is enough, since only presence is asked for and not the content.
    qvc::testing::write_bytes(dir / "there.z64", {1});
    EXPECT_TRUE(qvc::stored_file_present(dir / "there.z64"));
}

// The supported game registered with a synthetic cartridge's identity, in a data folder of its own.
class InstallTest : public ::testing::Test {
protected:
    // Runs once for the suite, so all tests share these images. other.z64 differs in name, code
    // and seed and must be refused, while cart.v64 is made from cart.z64 and must be accepted as
    // the same cartridge.
    static void SetUpTestSuite() {
        dir = new TestFolder();
        qvc::testing::make_cartridge(*dir / "cart.z64");
        qvc::testing::make_v64(*dir / "cart.z64", *dir / "cart.v64");
        qvc::testing::make_cartridge(*dir / "other.z64", {.name = "BLOCK PARTY", .code = "NBPE", .seed = 4});
        const std::string xxh3 = qvc::testing::xxh3sum(*dir / "cart.z64");
        identity = {qvc::testing::sha1sum(*dir / "cart.z64"), std::stoull(xxh3, nullptr, 16), "QUORVAN VORNIX", "NQVE"};
        std::filesystem::create_directory(*dir / "data");
        vantic::register_config_path(*dir / "data");
        vantic::GameEntry game = qvc::supported_games().front();
        // Only the hash is replaced, so the game keeps the id and names of the real entry while
        // the synthetic cartridge is the one that matches.
        game.rom_hash = identity.xxh3;
        vantic::register_game(game);
    }
    static void TearDownTestSuite() { delete dir; }

    // The data folder outlives each test, so leftovers are removed here; removing a file that does
    // not exist is no error.
    void SetUp() override {
        out = std::tmpfile();
        err = std::tmpfile();
        std::filesystem::remove(stored());
        std::filesystem::remove(*dir / "result.txt");
    }
    void TearDown() override {
        std::fclose(out);
        std::fclose(err);
    }

    // With the default hooks a preparation fails with status 4, so a test that expects 0 has to
    // skip the build or pass hooks of its own. The context points into the fixture and must not
    // outlive the test.
    qvc::CliModeContext context(qvc::GamecodeHooks hooks = qvc::unavailable_gamecode()) {
        qvc::CliModeContext ctx;
        ctx.identity = identity;
        ctx.gamecode = std::move(hooks);
        ctx.mark_clean_exit = [this] { ++clean_exits; };
        ctx.out = out;
        ctx.err = err;
        return ctx;
    }
    // `current` decides whether the module counts as up to date, `prepares` whether generating
    // succeeds.
    static qvc::GamecodeHooks hooks(bool current, bool prepares) {
        qvc::GamecodeHooks h;
        h.module_is_current = [current] { return current; };
        h.generate = [prepares](const qvc::ProgressCallback& progress, std::string& error) {
            // An install prints only 10, 50, 94 and 100 of these steps, whereas --prepare-game
            // prints 2 and 5 as well. The close values are there to show that difference.
            for (float p : {0.02f, 0.05f, 0.10f, 0.12f, 0.5f, 0.52f, 0.94f, 1.0f}) {
                progress(p, "step " + std::to_string(static_cast<int>(p * 100)));
            }
            error = prepares ? "" : "compiler exploded";
            return prepares;
        };
        return h;
    }
    // Adds the program name as argument 0. A run that selects no mode fails the expectation and
    // returns -1, which is no status a test expects. The pointers are used only during the call,
    // so callers keep their strings in locals.
    int install(std::vector<const char*> extra, const qvc::CliModeContext& ctx) {
        extra.insert(extra.begin(), "QuorvanBlocks");
        const auto status = qvc::run_cli_modes(qvc::argument_list(static_cast<int>(extra.size()), extra.data()), ctx);
        EXPECT_TRUE(status.has_value());
        return status.value_or(-1);
    }
    static std::filesystem::path stored() { return *dir / "data" / "qvc.n64.us.z64"; }
    // The CR LF is left in, so that tests can tell the file's line end from the stream's plain
    // "\n".
    std::string result_text() {
        return qvc::testing::run("tail -c +3 " + qvc::testing::quote(*dir / "result.txt") +
                                 " | iconv -f UTF-16LE -t UTF-8");
    }
    std::string stored_message() {
        return "ROM verified (SHA1 " + identity.sha1 + ") and stored in " + stored().string();
    }

    static inline TestFolder* dir = nullptr;
    static inline qvc::CartridgeIdentity identity;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    int clean_exits = 0;
};

// The refusal goes to the error stream and the result file, not to the output. A refused image
// still counts as a clean exit and leaves nothing stored.
TEST_F(InstallTest, WrongImageGivesStatus2WithTheCheckText) {
    const std::string result = (*dir / "result.txt").string();
    const std::string image = (*dir / "other.z64").string();
    EXPECT_EQ(install({"--install-rom", image.c_str(), "--result-file", result.c_str()}, context()), 2);
    const std::string text =
        "That ROM isn't Quorvan Vornix Trevalle (it reports itself as \"BLOCK PARTY\").\n\nPlease select your own "
        "dump of Quorvan Vornix Trevalle for the N64 (USA).";
    EXPECT_EQ(read_stream(err), text + "\n");
    EXPECT_EQ(read_stream(out), "");
    EXPECT_EQ(result_text(), text + "\r\n");
    EXPECT_EQ(clean_exits, 1);
    EXPECT_FALSE(std::filesystem::exists(stored()));
}

// The image given is the .v64 form, yet the stored file has the SHA-1 of the .z64, so the bytes
// were reordered before saving. Status 0 also shows that the build was skipped, as these hooks
// would have given 4.
TEST_F(InstallTest, StoredWithoutBuildingGivesStatus0) {
    const std::string result = (*dir / "result.txt").string();
    const std::string image = (*dir / "cart.v64").string();
    EXPECT_EQ(install({"--install-rom", image.c_str(), "--no-build", "--result-file", result.c_str()}, context()), 0);
    EXPECT_EQ(read_stream(out), stored_message() + "\n");
    EXPECT_EQ(result_text(), stored_message() + "\r\n");
    EXPECT_EQ(qvc::testing::sha1sum(stored()), identity.sha1);
}

// The program changes to its own folder before it reads its arguments; the player's paths are read from the folder
// the program was started from, and an absolute path stays as it is.
TEST_F(InstallTest, PathsAreReadFromTheStartFolder) {
    // This folder holds no cartridge, so a relative image path resolved against the current folder
    // would not be found.
    const std::filesystem::path elsewhere = *dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string absolute_result = (*dir / "result.txt").string();
    const struct {
        const char* name;
        const char* image;
        const char* result_file;
        std::filesystem::path written;
    } cases[] = {
        {"both relative", "cart.z64", "answer.txt", *dir / "answer.txt"},
        {"relative image, absolute result file", "./cart.v64", absolute_result.c_str(), *dir / "result.txt"},
        {"relative result file in a subfolder", "cart.z64", "elsewhere/answer.txt", elsewhere / "answer.txt"},
    };
    // The current folder belongs to the whole process and is put back at the end for the tests
    // that follow.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without removing both files, one case could pass on what an earlier one wrote.
        std::filesystem::remove(stored());
        std::filesystem::remove(c.written);
        qvc::CliModeContext ctx = context();
        // "elsewhere/answer.txt" must land in dir/elsewhere; read from the current folder it would
        // point to dir/elsewhere/elsewhere.
        ctx.start_folder = dir->path();
        EXPECT_EQ(install({"--install-rom", c.image, "--no-build", "--result-file", c.result_file}, ctx), 0)
            << read_stream(err);
        EXPECT_EQ(qvc::testing::sha1sum(stored()), identity.sha1);
        EXPECT_TRUE(std::filesystem::exists(c.written));
    }
    std::filesystem::current_path(before);
}

// In the first case generate would fail if it were called, so status 0 proves that a current
// module is not built again. A failed preparation gives 4 and says that the ROM was saved all the
// same.
TEST_F(InstallTest, PreparationOutcomes) {
    const std::string image = (*dir / "cart.z64").string();
    const std::string saved_but = "Your ROM was saved, but preparing the game failed: ";
    const struct {
        const char* name;
        qvc::GamecodeHooks hooks;
        int status;
        std::string message;
        std::string progress;
    } cases[] = {
        {"current module", hooks(true, false), 0, stored_message(), ""},
        {"prepared", hooks(false, true), 0, stored_message() + "; game prepared",
         "[ 10%] step 10\n[ 50%] step 50\n[ 94%] step 94\n[100%] step 100\n"},
        {"preparation fails", hooks(false, false), 4, saved_but + "compiler exploded",
         "[ 10%] step 10\n[ 50%] step 50\n[ 94%] step 94\n[100%] step 100\n"},
        {"no pipeline", qvc::unavailable_gamecode(), 4, saved_but + std::string(qvc::pipeline_unavailable_text), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New streams for each case, because read_stream returns everything written since the
        // stream was opened.
        std::FILE* case_out = std::tmpfile();
        std::FILE* case_err = std::tmpfile();
        qvc::CliModeContext ctx = context(c.hooks);
        ctx.out = case_out;
        ctx.err = case_err;
        EXPECT_EQ(install({"--install-rom", image.c_str()}, ctx), c.status);
        // Progress stays on the output even when the build fails; the closing message joins it
        // only on success and otherwise goes to the error stream.
        const std::string expected_out = c.progress + (c.status == 0 ? c.message + "\n" : "");
        EXPECT_EQ(read_stream(case_out), expected_out);
        EXPECT_EQ(read_stream(case_err), c.status == 0 ? "" : c.message + "\n");
        std::fclose(case_out);
        std::fclose(case_err);
    }
}

TEST_F(InstallTest, StoreFailureGivesStatus3) {
    const std::string result = (*dir / "result.txt").string();
    const std::string image = (*dir / "cart.z64").string();
    // No folder "gone" exists, so a correct image passes the check and then fails to save. The
    // path is set back straight after the run, before the expectations and later tests.
    vantic::register_config_path(*dir / "gone");
    EXPECT_EQ(install({"--install-rom", image.c_str(), "--result-file", result.c_str()}, context()), 3);
    vantic::register_config_path(*dir / "data");
    const std::string text = "The ROM is correct, but it could not be saved (error 4).";
    EXPECT_EQ(read_stream(err), text + "\n");
    EXPECT_EQ(result_text(), text + "\r\n");
}

// With both options given the image is ignored: nothing is stored, and the status is 1 rather than
// the 4 of an install whose build fails.
TEST_F(InstallTest, PrepareModeWinsAndReportsThePipeline) {
    const std::string image = (*dir / "cart.z64").string();
    EXPECT_EQ(install({"--prepare-game", "--install-rom", image.c_str()}, context()), 1);
    EXPECT_EQ(read_stream(err), std::string(qvc::pipeline_unavailable_text) + "\n");
    EXPECT_FALSE(std::filesystem::exists(stored()));
    EXPECT_EQ(clean_exits, 1);

    std::FILE* ok_out = std::tmpfile();
    qvc::CliModeContext ctx = context(hooks(false, true));
    ctx.out = ok_out;
    EXPECT_EQ(install({"--prepare-game"}, ctx), 0);
    const std::string printed = read_stream(ok_out);
    std::fclose(ok_out);
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(printed.rfind("[  2%] step 2\n[  5%] step 5\n[ 10%] step 10\n", 0), 0u) << printed;
    // The time taken varies, so only the words before it are compared.
    EXPECT_NE(printed.find("\nGame prepared in "), std::string::npos) << printed;
}

// An option without its value selects no mode. The empty result lets the caller go on to a normal
// start, and no clean exit is marked.
TEST_F(InstallTest, NoModeWithoutOptions) {
    const char* args[] = {"QuorvanBlocks", "--install-rom"};
    EXPECT_FALSE(qvc::run_cli_modes(qvc::argument_list(2, args), context()).has_value());
    EXPECT_EQ(clean_exits, 0);
}

}  // namespace
