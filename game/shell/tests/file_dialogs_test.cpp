/*
 * Checks the file dialog functions without showing a dialog, by installing a fake backend that
 * answers at once with a preset result. The callbacks run before the call returns, so the tests
 * read what they captured straight afterwards. Covered are the filters passed on, the order of
 * several files, the answer when nothing is chosen, and the explanation logged when a dialog
 * cannot be shown. A last test covers asset paths.
 */
#include "game/shell/file_dialogs.h"

#include <gtest/gtest.h>

#include "base/platform/dialogs.h"
#include "base/platform/log.h"

namespace {

namespace fs = std::filesystem;

// Writes to the output only for Okay, so any other result leaves the caller's path or list as it
// was. With Okay, open_file takes the first entry, so files must not be empty.
class FakeDialogs final : public platform::FileDialogBackend {
public:
    platform::DialogResult result = platform::DialogResult::Cancelled;
    std::vector<fs::path> files;
    std::vector<platform::FileFilter> seen_filters;

    platform::DialogResult open_file(const std::vector<platform::FileFilter>& filters, fs::path& out) override {
        seen_filters = filters;
        if (result == platform::DialogResult::Okay) out = files.front();
        return result;
    }
    platform::DialogResult open_files(const std::vector<platform::FileFilter>& filters,
                                      std::vector<fs::path>& out) override {
        seen_filters = filters;
        if (result == platform::DialogResult::Okay) out = files;
        return result;
    }
    platform::DialogResult pick_folder(fs::path&) override { return result; }
};

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override { platform::set_file_dialogs(&fake_); }
    // The backend is installed as a plain pointer to a member, so it has to be withdrawn before
    // the fixture is destroyed.
    void TearDown() override { platform::set_file_dialogs(nullptr); }
    FakeDialogs fake_;
};

TEST_F(FileDialogs, SingleSelectionFiltersCartridgeImages) {
    int calls = 0;
    fake_.result = platform::DialogResult::Okay;
    fake_.files = {"/roms/game.z64"};
    qvc::open_file_dialog([&](bool chosen, const fs::path& file) {
        ++calls;
        EXPECT_TRUE(chosen);
        EXPECT_EQ(file, "/roms/game.z64");
    });
    ASSERT_EQ(fake_.seen_filters.size(), 1u);
    EXPECT_EQ(fake_.seen_filters[0].name, "Nintendo 64 ROM (*.z64, *.v64, *.n64)");
    EXPECT_EQ(fake_.seen_filters[0].patterns, "z64,v64,n64");

    // The fake still holds a file from the first call, so an empty path shows that a stale
    // selection is not passed on. The callback must run for these results too: one call above and
    // two here make 3.
    for (auto result : {platform::DialogResult::Cancelled, platform::DialogResult::Error}) {
        fake_.result = result;
        qvc::open_file_dialog([&](bool chosen, const fs::path& file) {
            ++calls;
            EXPECT_FALSE(chosen);
            EXPECT_TRUE(file.empty());
        });
    }
    EXPECT_EQ(calls, 3);
}

TEST_F(FileDialogs, MultipleSelectionKeepsTheDialogsOrder) {
    fake_.result = platform::DialogResult::Okay;
    // Deliberately not in alphabetical order, so that sorting anywhere on the way would show.
    fake_.files = {"/m/c.nvm", "/m/a.nvm", "/m/b.pmz"};
    std::list<fs::path> got;
    bool was_chosen = false;
    qvc::open_file_dialog_multiple([&](bool chosen, const std::list<fs::path>& files) {
        was_chosen = chosen;
        got = files;
    });
    EXPECT_TRUE(was_chosen);
    EXPECT_EQ(got, (std::list<fs::path>{"/m/c.nvm", "/m/a.nvm", "/m/b.pmz"}));
    // Selecting several files passes no filter, unlike the single selection.
    EXPECT_TRUE(fake_.seen_filters.empty());

    // The list still holds three files from the first call, so the callback has to deliver an
    // empty one to pass.
    fake_.result = platform::DialogResult::Cancelled;
    qvc::open_file_dialog_multiple([&](bool chosen, const std::list<fs::path>& files) {
        was_chosen = chosen;
        got = files;
    });
    EXPECT_FALSE(was_chosen);
    EXPECT_TRUE(got.empty());
}

// At namespace scope because the log sink below captures nothing. It is cleared before each case,
// so the line counts do not add up across cases.
std::vector<std::string> logged;

// A dialog that cannot be shown is answered as not chosen, and the player is told why in a message box, whose text
// the run log gets too (no display here, so only the log line is seen).
TEST_F(FileDialogs, ADialogThatCannotBeShownIsExplained) {
    const char* display = std::getenv("DISPLAY");
    // With a display, the explanation would open a real message box. This stops the test before
    // the sink is replaced.
    ASSERT_TRUE(display == nullptr || *display == '\0') << "run without a display";
    const platform::log::Sink previous =
        platform::log::set_sink([](std::string_view line) { logged.emplace_back(line); });
    const struct {
        platform::DialogResult result;
        const char* says;  // empty: nothing said
    } cases[] = {
        {platform::DialogResult::Cancelled, ""},
        {platform::DialogResult::Unavailable, "it needs the program \"zenity\", which is not installed"},
        {platform::DialogResult::Error, "the program \"zenity\" did not start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        logged.clear();
        fake_.result = c.result;
        int calls = 0;
        qvc::open_file_dialog([&](bool chosen, const fs::path&) {
            ++calls;
            EXPECT_FALSE(chosen);
        });
        qvc::open_file_dialog_multiple([&](bool chosen, const std::list<fs::path>&) {
            ++calls;
            EXPECT_FALSE(chosen);
        });
        EXPECT_EQ(calls, 2);
        // Cancelling is the player's own choice and needs no explanation. The other results log
        // one line for each of the two dialogs, hence 2.
        if (*c.says == '\0') {
            EXPECT_TRUE(logged.empty());
        } else {
            ASSERT_EQ(logged.size(), 2u);
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(logged[0].rfind("Quorvan Blocks: The file dialog could not be opened: ", 0), 0u) << logged[0];
            EXPECT_NE(logged[0].find(c.says), std::string::npos) << logged[0];
        }
    }
    platform::log::set_sink(previous);
}

// The program path is empty here, so asset paths come out relative, starting at "assets". A name
// with a subfolder is appended as it is.
TEST(AssetPaths, AreRelativeToTheProgramsFolder) {
    EXPECT_TRUE(qvc::get_program_path().empty());
    EXPECT_EQ(qvc::get_asset_path("launcher.rml"), fs::path("assets") / "launcher.rml");
    EXPECT_EQ(qvc::get_asset_path("fonts/sans.ttf"), fs::path("assets/fonts/sans.ttf"));
}

}  // namespace
