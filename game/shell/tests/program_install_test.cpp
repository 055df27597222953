// Installing mods in the shipped program as a player does: the mods screen's "Install Mods" button with the file
// dialog's answer (a new mod, a newer version of an installed one, a broken one) and two archives dropped on the
// window; then the cursor, hidden by a key and shown by a mouse move, as the X server shows it. Each step's screen
// is compared with its golden; the mods folder is read back after each. And a start after a kill: an installation
// cut short in its commit is completed, one killed before it is cleared.
#include <cstdlib>
#include <map>

#include "program_window_fixture.h"
#include "x11_cursor.h"
#include "x11_drop.h"
#include "x11_windows.h"

namespace {

namespace fs = std::filesystem;
using program_window::Point;
using qvc::testing::read_file;

const fs::path kProgram = QVC_PROGRAM_PATH;
constexpr Point kLauncherMods{800, 675};
constexpr Point kInstallMods{116, 905};
constexpr Point kOverwrite{712, 651};
constexpr Point kErrorOk{799, 651};

class ProgramInstall : public program_window::ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        fixtures_ = home_.path() / "fixtures";
        fs::create_directories(fixtures_);
        const std::string command = std::string("/usr/bin/python3 ") + QVC_INSTALL_FIXTURES + " " + fixtures_.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The newer version under the installed one's file name, as a player downloads an update.
        fs::create_directories(fixtures_ / "update");
        fs::copy_file(fixtures_ / "alpha2.nvm", fixtures_ / "update" / "alpha.nvm");
    }

    fs::path mods() const { return data() / "mods"; }

    // The names in the mods folder, each with the fixture its content equals ("=alpha2.nvm"), or else the content
    // itself, so that a mismatch reads as names rather than archive bytes.
    std::map<std::string, std::string> mods_folder() const {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::directory_iterator(mods())) {
            const std::string content = read_file(entry.path());
            std::string& label = out[entry.path().filename().string()] = content;
            for (const auto& fixture : fs::directory_iterator(fixtures_)) {
                if (fixture.is_regular_file() && read_file(fixture.path()) == content) {
                    label = "=" + fixture.path().filename().string();
                    break;
                }
            }
        }
        return out;
    }

    // Waits for the X server to show the cursor or not; the limit only ends a wait for a change that never comes.
    bool cursor_becomes(bool shown) const {
        for (int i = 0; i < 100; i++) {
            if (cursor_shows_pixels(xvfb_.display()) == shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path fixtures_;
};

TEST_F(ProgramInstall, InstallButtonAndDroppedFilesInstallModsListedAtOnce) {
    rest();
    auto run = start(kProgram);
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher(run));
    click(kLauncherMods);
    expect_screen("install_no_mods");

    // A new mod installs without a question and is listed at once.
    answer_file_dialogs({fixtures_ / "alpha.nvm"});
    click(kInstallMods);
    expect_screen("install_alpha_listed");
    EXPECT_EQ(mods_folder(), (std::map<std::string, std::string>{{"alpha.nvm", "=alpha.nvm"}}));

    // A newer version under the same name asks first, then replaces the installed one.
    answer_file_dialogs({fixtures_ / "update" / "alpha.nvm"});
    click(kInstallMods);
    expect_screen("install_overwrite_prompt");
    EXPECT_EQ(mods_folder(),
              (std::map<std::string, std::string>{{"alpha.nvm", "=alpha.nvm"}, {"alpha.nvm.new", "=alpha2.nvm"}}));
    click(kOverwrite);
    expect_screen("install_alpha_updated");
    EXPECT_EQ(mods_folder(), (std::map<std::string, std::string>{{"alpha.nvm", "=alpha2.nvm"}}));

    // A broken archive beside a good one: the error is shown and nothing of either is installed.
    answer_file_dialogs({fixtures_ / "broken.nvm", fixtures_ / "beta.nvm"});
    click(kInstallMods);
    expect_screen("install_error_prompt");
    EXPECT_EQ(mods_folder(), (std::map<std::string, std::string>{{"alpha.nvm", "=alpha2.nvm"}}));
    click(kErrorOk);
    expect_screen("install_alpha_updated");

    // Two archives dropped on the window both install.
    EXPECT_TRUE(
        drop_files_on_window_named(xvfb_.display(), "Quorvan Blocks", {fixtures_ / "beta.nvm", fixtures_ / "tex.pmz"}));
    expect_screen("install_dropped_listed");
    EXPECT_EQ(mods_folder(), (std::map<std::string, std::string>{
                                 {"alpha.nvm", "=alpha2.nvm"}, {"beta.nvm", "=beta.nvm"}, {"tex.pmz", "=tex.pmz"}}));

    // A key hides the cursor, a mouse move (farther than a tremble) shows it again.
    ASSERT_TRUE(xdotool({"mousemove", "300", "300"}));
    EXPECT_TRUE(cursor_becomes(true));
    key("Down");
    EXPECT_TRUE(cursor_becomes(false));
    ASSERT_TRUE(xdotool({"mousemove", "1300", "900"}));
    EXPECT_TRUE(cursor_becomes(true));

    EXPECT_EQ(close_windows_named(xvfb_.display(), "Quorvan Blocks"), 1);
    expect_clean_end(run);
}

TEST_F(ProgramInstall, StartCompletesAnInstallationKilledInItsCommitAndClearsOneKilledBefore) {
    // What a kill leaves: alpha's newer version and its library were ready and journaled, nothing moved yet; beta's
    // installation never reached its journal.
    fs::create_directories(mods());
    fs::copy_file(fixtures_ / "alpha.nvm", mods() / "alpha.nvm");
    fs::copy_file(fixtures_ / "alpha2.nvm", mods() / "alpha.nvm.new");
    qvc::testing::write_file(mods() / "native.dll.new", "MZ native");
    qvc::testing::write_file(mods() / "alpha.nvm.commit", R"(["alpha.nvm", "native.dll"])");
    fs::copy_file(fixtures_ / "beta.nvm", mods() / "beta.nvm.new");

    rest();
    auto run = start(kProgram);
    ASSERT_NO_FATAL_FAILURE(wait_for_launcher(run));
    EXPECT_EQ(mods_folder(),
              (std::map<std::string, std::string>{{"alpha.nvm", "=alpha2.nvm"}, {"native.dll", "MZ native"}}));
    click(kLauncherMods);
    expect_screen("install_alpha_updated");

    EXPECT_EQ(close_windows_named(xvfb_.display(), "Quorvan Blocks"), 1);
    expect_clean_end(run);
}

}  // namespace
