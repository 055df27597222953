// Dropped files against recording fakes of the prompts, the installer and the mod list.
#include <gtest/gtest.h>

#include "ui/framework/ui_drop_files.h"
#include "ui_fixture.h"

namespace vanticui::test {
namespace {

using Installation = ModInstaller::Installation;

// Every fake appends a text line to the one `calls` list, so a test checks what was called and in
// which order across prompts, installer and mod list. The lambdas in services() capture `this`:
// the recorder must outlive the installed services, and assigning a new value to it is fine
// because its address stays the same.
struct Recorder {
    std::vector<std::string> calls;
    std::function<void()> confirm, cancel;
    ModInstaller::Result prepared;
    std::vector<std::string> commit_errors;
    bool game_started = false;
    ContextId config = ContextId::null();

    DropFileServices services() {
        DropFileServices s;
        s.is_game_started = [this] { return game_started; };
        s.set_config_tab = [this](int tab) { calls.push_back("tab " + std::to_string(tab)); };
        s.config_context_id = [this] { return config; };
        s.open_notification = [this](const std::string& t, const std::string& x) { calls.push_back(t + ": " + x); };
        s.close_prompt = [this] { calls.push_back("close prompt"); };
        s.open_info_prompt = [this](const std::string& t, const std::string& x, const std::string& b) {
            calls.push_back(t + ": " + x + " [" + b + "]");
        };
        // Both callbacks are kept and neither is run, so the flow stops at the question until a
        // test calls `confirm` or `cancel` itself.
        s.open_choice_prompt = [this](const std::string& t, const std::string& x, std::function<void()> yes,
                                      std::function<void()> no) {
            calls.push_back(t + ": " + x);
            confirm = yes;
            cancel = no;
        };
        // The dropped paths are ignored; the outcome comes from `prepared` and is there before the
        // call returns. That is why one drop() runs all the way to a prompt or to the finished
        // installation.
        s.start_installation = [this](const std::list<std::filesystem::path>&, ModInstaller::Result& r) {
            r = prepared;
        };
        s.cancel_installation = [this](const ModInstaller::Result& r) {
            calls.push_back("cancel " + std::to_string(r.pending_installations.size()));
        };
        // `commit_errors` is read when the commit happens, not when the files are dropped, so a
        // test can set it while the overwrite prompt is still waiting.
        s.finish_installation = [this](const ModInstaller::Result& r) {
            calls.push_back("finish " + std::to_string(r.pending_installations.size()));
            return commit_errors;
        };
        // The match is on the bare name, while installation() stores a path such as
        // mods/alpha.nvm, so the code under test has to strip the folder first. Only alpha.nvm has
        // an owner here.
        s.mod_id_from_filename = [](const std::string& file) { return file == "alpha.nvm" ? "alpha" : ""; };
        // Any id gets the installed version 1.0.0, which is the old version on the left of "1.0.0
        // -> 1.1.0" in the prompt text.
        s.details_for_mod = [](const std::string& id) {
            vantic::mods::ModDetails details;
            details.mod_id = id;
            details.display_name = "Alpha";
            details.version = {1, 0, 0, {}};
            return std::optional(details);
        };
        s.close_mods = [this] { calls.push_back("close mods"); };
        s.update_mod_list = [this](bool rescan) { calls.push_back(rescan ? "rescan" : "refresh"); };
        return s;
    }
};

// `exists` is the switch between the two flows: when false the installation is committed straight
// away, when true the overwrite prompt opens first.
Installation installation(const char* id, const char* name, vantic::Version version, const char* file, bool exists) {
    Installation i;
    i.mod_id = id;
    i.display_name = name;
    i.version = version;
    i.mod_file = std::filesystem::path("mods") / file;
    i.needs_overwrite_confirmation = exists;
    return i;
}

class DropFilesTest : public UiTest {
protected:
    void TearDown() override {
        // The installed lambdas point into `recorder`, which is destroyed with the fixture, so
        // they are replaced before that happens.
        set_drop_file_services({});
        UiTest::TearDown();
    }
    // The services are installed again on each drop. The two names only start the flow, since the
    // fake installer answers from `prepared`.
    void drop() {
        set_drop_file_services(recorder.services());
        drop_files({"a.nvm", "b.nvm"});
    }
    Recorder recorder;
};

TEST_F(DropFilesTest, Scenarios) {
    // These three lines come first in every case below: the tab switch, the waiting notice, and
    // the closing of that notice once preparation is done. What follows them depends on the
    // prepared result.
    const std::vector<std::string> start = {"tab 4", "Installing Mods: Please Wait", "close prompt"};
    auto with_start = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = start;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // The cases fix how a result is handled. One bad file cancels the whole drop, so the valid
    // a.nvm is cancelled too ("cancel 1"). A failed commit still rescans the mod list, and only
    // then shows its errors, joined by line breaks in one prompt. An overwrite question ends the
    // recorded calls, because nothing may be installed before the answer.
    struct Case {
        const char* what;
        ModInstaller::Result prepared;
        std::vector<std::string> commit_errors;
        std::vector<std::string> calls;
    } cases[] = {
        {"one invalid file of two",
         {{"b.nvm is not a mod"}, {installation("a", "A", {1, 0, 0, {}}, "a.nvm", false)}},
         {},
         with_start({"Error Installing Mods: b.nvm is not a mod [OK]", "cancel 1"})},
        {"new mods only",
         {{}, {installation("a", "A", {1, 0, 0, {}}, "a.nvm", false)}},
         {},
         with_start({"finish 1", "rescan"})},
        {"a commit that failed, one old file not put back",
         {{},
          {installation("a", "A", {1, 0, 0, {}}, "a.nvm", false),
           installation("b", "B", {1, 0, 0, {}}, "b.nvm", false)}},
         {"Unable to rename a.nvm.", "Unable to rename b.nvm.", "Unable to restore b.nvm."},
         with_start({"finish 2", "rescan",
                     "Error Installing Mods: Unable to rename a.nvm.\nUnable to rename b.nvm.\nUnable to restore "
                     "b.nvm. [OK]"})},
        {"a newer Alpha",
         {{}, {installation("alpha", "Alpha", {1, 1, 0, {}}, "alpha.nvm", true)}},
         {},
         with_start({"Overwrite Mods?: Alpha (1.0.0 -> 1.1.0)"})},
        {"a file no known mod owns",
         {{}, {installation("beta", "Beta", {1, 0, 0, {}}, "other.nvm", true)}},
         {},
         with_start({"Overwrite Mods?: ? (0.0.0) -> Beta (1.0.0)"})},
    };
    for (const Case& c : cases) {
        // Clears the calls, errors and callbacks of the previous case, so that a leftover line
        // cannot satisfy or spoil the next comparison.
        recorder = {};
        recorder.prepared = c.prepared;
        recorder.commit_errors = c.commit_errors;
        drop();
        EXPECT_EQ(recorder.calls, c.calls) << c.what;
    }
}

TEST_F(DropFilesTest, OverwritePromptActions) {
    recorder.prepared = {{}, {installation("alpha", "Alpha", {1, 1, 0, {}}, "alpha.nvm", true)}};
    drop();
    // Drops the start lines and the prompt itself, leaving only what the callback does.
    recorder.calls.clear();
    recorder.cancel();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"cancel 1"}));
    recorder.calls.clear();
    // The test runs both answers of the same prompt. "finish 1" after the cancel shows that the
    // confirm callback still has its pending installation and does not depend on the cancel
    // callback.
    recorder.confirm();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"close mods", "finish 1", "rescan"}));

    drop();
    recorder.calls.clear();
    // Set after the drop and before the confirm, so the failure belongs to the commit alone. The
    // mods page is closed and the list rescanned as on success, and the error comes last.
    recorder.commit_errors = {"Unable to rename alpha.nvm."};
    recorder.confirm();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"close mods", "finish 1", "rescan",
                                                        "Error Installing Mods: Unable to rename alpha.nvm. [OK]"}));
}

TEST_F(DropFilesTest, IgnoredWhileTheGameRunsAndTheSettingsMenuReplacesTheLauncher) {
    recorder.game_started = true;
    drop();
    // A running game stops the drop before its first step; not even the tab switch is recorded.
    EXPECT_TRUE(recorder.calls.empty());

    const ContextId launcher = create_context();
    // The reset also clears `game_started`. It must come before `config` is assigned, or it would
    // set the context id back to null.
    recorder = {};
    recorder.config = create_context();
    show_context(launcher);
    drop();
    EXPECT_FALSE(is_context_shown(launcher));
    EXPECT_TRUE(is_context_shown(recorder.config));
}

}  // namespace
}  // namespace vanticui::test
