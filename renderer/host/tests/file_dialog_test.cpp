// The renderer's file dialogs: the chosen path or nothing, the filters passed through, and the open switch held
// exactly while the platform's dialog runs.
#include "renderer/host/file_dialog.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace PRISMO {
namespace {

namespace fs = std::filesystem;
using platform::DialogResult;

// Answers with `result`, writing `answer` into the path whatever the result, as a failing dialog may.
class ScriptedDialogs final : public platform::FileDialogBackend {
public:
    DialogResult result = DialogResult::Okay;
    fs::path answer = "/packs/chosen.pmz";
    bool throws = false;
    // Holds the filters of the latest open or save call; pick_folder takes none and leaves them as
    // they were.
    std::vector<FileFilter> filters;
    int calls = 0;
    bool openDuringCall = false;

    DialogResult open_file(const std::vector<FileFilter>& given, fs::path& out) override {
        filters = given;
        return answer_with(out);
    }
    // Reaching this marks the running test as failed, since the single-path wrappers have no
    // reason to ask for several files.
    DialogResult open_files(const std::vector<FileFilter>&, std::vector<fs::path>&) override {
        ADD_FAILURE() << "the renderer's dialogs choose one path";
        return DialogResult::Error;
    }
    DialogResult pick_folder(fs::path& out) override { return answer_with(out); }
    DialogResult save_file(const std::vector<FileFilter>& given, fs::path& out) override {
        filters = given;
        return answer_with(out);
    }

private:
    // Counts the call and samples the open switch before it may throw, so both are recorded for a
    // failing dialog as well.
    DialogResult answer_with(fs::path& out) {
        calls++;
        openDuringCall = FileDialog::isOpen.load();
        if (throws) throw std::runtime_error("dialog failed");
        out = answer;
        return result;
    }
};

// Each test gets a fresh fixture and so default dialog answers. The backend is registered by
// address, and TearDown removes it before the dialogs member is destroyed.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override { platform::set_file_dialogs(&dialogs); }
    void TearDown() override { platform::set_file_dialogs(nullptr); }
    ScriptedDialogs dialogs;
};

using Show = fs::path (*)();
// Wrapping the calls in functions without parameters gives all three one signature, so they fit
// the same table of function pointers.
fs::path showOpen() { return FileDialog::getOpenFilename({{"PMZ Files", "pmz"}, {"All", "*"}}); }
fs::path showDirectory() { return FileDialog::getDirectoryPath(); }
fs::path showSave() { return FileDialog::getSaveFilename({{"PMZ Files", "pmz"}, {"All", "*"}}); }

TEST_F(FileDialogTest, ChosenPathOnlyWhenConfirmedAndSwitchHeldDuringTheDialog) {
    struct Case {
        const char* name;
        Show show;
        DialogResult result;
        bool chosen;
    };
    const Case cases[] = {
        {"open, confirmed", showOpen, DialogResult::Okay, true},
        {"open, cancelled", showOpen, DialogResult::Cancelled, false},
        {"open, failed", showOpen, DialogResult::Error, false},
        {"folder, confirmed", showDirectory, DialogResult::Okay, true},
        {"folder, cancelled", showDirectory, DialogResult::Cancelled, false},
        {"folder, failed", showDirectory, DialogResult::Error, false},
        {"save, confirmed", showSave, DialogResult::Okay, true},
        {"save, cancelled", showSave, DialogResult::Cancelled, false},
        {"save, failed", showSave, DialogResult::Error, false},
    };
    for (const Case& c : cases) {
        dialogs.result = c.result;
        // One backend object serves all the cases, so the count and the sampled switch must be
        // reset or an earlier case could satisfy the checks.
        dialogs.calls = 0;
        dialogs.openDuringCall = false;
        const fs::path path = c.show();
        // The backend writes /packs/chosen.pmz even when cancelled or failed, so an empty path
        // here shows that the wrapper looked at the result and not just at the output.
        EXPECT_EQ(path, c.chosen ? dialogs.answer : fs::path()) << c.name;
        EXPECT_EQ(dialogs.calls, 1) << c.name;
        EXPECT_TRUE(dialogs.openDuringCall) << c.name;
        EXPECT_FALSE(FileDialog::isOpen.load()) << c.name;
    }
}

TEST_F(FileDialogTest, FiltersReachThePlatformDialogUnchanged) {
    // The folder dialog is left out because it takes no filters.
    for (const Show show : {showOpen, showSave}) {
        // Without this the save pass could succeed on the filters left by the open pass.
        dialogs.filters.clear();
        show();
        ASSERT_EQ(dialogs.filters.size(), 2u);
        EXPECT_EQ(dialogs.filters[0].name, "PMZ Files");
        EXPECT_EQ(dialogs.filters[0].patterns, "pmz");
        EXPECT_EQ(dialogs.filters[1].name, "All");
    }
}

// The exception must reach the caller, and the switch must be off afterwards. The second call then
// starts from a cleared switch, so its check does not depend on the first.
TEST_F(FileDialogTest, SwitchIsClearedWhenTheDialogThrows) {
    dialogs.throws = true;
    EXPECT_THROW(showOpen(), std::runtime_error);
    EXPECT_FALSE(FileDialog::isOpen.load());
    EXPECT_THROW(showDirectory(), std::runtime_error);
    EXPECT_FALSE(FileDialog::isOpen.load());
}

}  // namespace
}  // namespace PRISMO
