/*
 * Drives the mod installer on real temporary folders and compares whole folder snapshots, so a
 * stray write or a lost file shows up wherever it happens. A Python script builds the archives
 * once for the suite, and each test gets a fresh root with a mods folder in it. The tests follow
 * the installer's two phases: start_mod_installation stages files as ".new" and fills a Result,
 * and that same Result then goes to finish, which commits it, or to cancel, which removes what was
 * staged. The failure tests pass counting hooks that make chosen file steps fail.
 */
#include "game/mods/mod_installer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <set>

#include "folder_tree.h"
#include "game/mods/install_journal.h"

namespace {

namespace fs = std::filesystem;
using qvc_mods_tests::read_all;
using qvc_mods_tests::tree;
using vanticui::ModInstaller;

// "id|display|version|file|extra files|confirm" of one prepared installation, paths relative to the mods folder.
std::string describe(const ModInstaller::Installation& i, const fs::path& mods) {
    // The relative path is worked out from the text alone, so the target need not exist yet, and
    // the random temporary folder stays out of the expected strings.
    std::string text = i.mod_id + "|" + i.display_name + "|" + i.version.to_string() + "|" +
                       i.mod_file.lexically_relative(mods).string() + "|";
    for (const fs::path& file : i.additional_files) text += file.lexically_relative(mods).string() + ",";
    return text + (i.needs_overwrite_confirmation ? "|confirm" : "|new");
}

// The tests only read the archives, which the suite shares through a static path; what a test
// changes lies under its own root_, which TearDown deletes.
class Installer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern holds the
        // real folder name afterwards.
        std::string pattern = (fs::path(testing::TempDir()) / "install_fixtures_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fixtures_ = pattern;
        std::string command = std::string("/usr/bin/python3 ") + QVC_INSTALL_FIXTURES + " " + fixtures_.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { fs::remove_all(fixtures_); }

    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "install_root_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        mods_ = root_ / "mods";
        fs::create_directories(mods_);
        // This file lies beside the mods folder, so snapshots of root_ reveal a write that climbs
        // out of it. The link test also uses it as the place its links point to.
        std::ofstream(root_ / "outside.nvm") << "outside";
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::list<fs::path> files(const std::vector<const char*>& names) {
        std::list<fs::path> out;
        for (const char* name : names) out.push_back(fixtures_ / name);
        return out;
    }
    std::vector<std::string> prepared(const ModInstaller::Result& result) const {
        std::vector<std::string> out;
        for (const auto& i : result.pending_installations) out.push_back(describe(i, mods_));
        return out;
    }

    static fs::path fixtures_;
    fs::path root_;
    fs::path mods_;
};
fs::path Installer::fixtures_;

// Both lists are compared whole and in order, so an empty list means that nothing of that kind may
// appear. A row can have both.
struct InstallCase {
    const char* name;
    std::vector<const char*> dropped;
    std::vector<std::string> errors;    // "@" stands for the fixture folder
    std::vector<std::string> prepared;  // describe() of every pending installation
};

// Replaces the first "@" only, which is enough for messages that name one path; text without it
// comes back unchanged.
std::string expand(std::string text, const fs::path& fixtures) {
    if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, fixtures.string());
    return text;
}

// The rows share one mods folder that is not cleared between them. This works because cancelling
// must bring back the exact snapshot, so the next row starts from the empty folder again.
TEST_F(Installer, PreparesOrRefusesEachDropAndCancelLeavesTheFolderAsItWas) {
    // A dropped library refuses the whole drop, even the alpha.nvm beside it, while a duplicate
    // mod costs only itself: in "same id twice" the first file stays pending. A pack without a
    // manifest takes its id and name from the file name and 0.0.0 as its version, so tex.pmz
    // becomes "tex|tex|0.0.0".
    const std::vector<InstallCase> cases = {
        {"container", {"alpha.nvm"}, {}, {"alpha|ALPHA|1.2.0|alpha.nvm||new"}},
        {"dll among the files",
         {"alpha.nvm", "lib.dll"},
         {"The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP "
          "file(s) directly."},
         {}},
        {"manifest that does not parse", {"broken.nvm"}, {"@/broken.nvm is not a mod."}, {}},
        {"pack without manifest", {"tex.pmz"}, {}, {"tex|tex|0.0.0|tex.pmz||new"}},
        {"pack with neither file", {"nothing.pmz"}, {"@/nothing.pmz is not a mod."}, {}},
        {"no archive", {"plain.nvm"}, {"plain.nvm is not a valid zip or mod."}, {}},
        {"same id twice in one drop",
         {"alpha.nvm", "alpha2.nvm"},
         {"Unable to install alpha2.nvm to mod directory."},
         {"alpha|ALPHA|1.2.0|alpha.nvm||new"}},
        {"package",
         {"bundle.zip"},
         {},
         {"beta|BETA|1.2.0|beta.nvm|native.dll,|new", "alpha|ALPHA|1.2.0|alpha.nvm||new",
          "tex|tex|0.0.0|tex.pmz||new"}},
        {"package made by the zip tool", {"tool.zip"}, {}, {"beta|BETA|1.2.0|gamma.nvm||new"}},
        {"library only", {"libonly.zip"}, {"No mods found in libonly.zip."}, {}},
        {"broken container inside", {"invalid_inside.zip"}, {"Invalid mod (bad.nvm) in invalid_inside.zip."}, {}},
        {"duplicate id inside",
         {"dup_ids.zip"},
         {"Invalid mod (beta_again.nvm) in dup_ids.zip."},
         {"beta|BETA|1.2.0|beta.nvm||new"}},
        {"parent folder", {"dotdot.zip"}, {"Invalid mod (../x.nvm) in dotdot.zip."}, {}},
        {"absolute name", {"absolute.zip"}, {"Invalid mod (/abs.nvm) in absolute.zip."}, {}},
        {"backslash", {"backslash.zip"}, {"Invalid mod (a\\b.nvm) in backslash.zip."}, {}},
        {"folder part", {"folder.zip"}, {"Invalid mod (x/y.nvm) in folder.zip."}, {}},
        {"climbing folder part", {"deep.zip"}, {"Invalid mod (sub/../../z.nvm) in deep.zip."}, {}},
        {"link entry", {"link.zip"}, {"Invalid mod (link.nvm) in link.zip."}, {}},
        {"link stored by the zip tool", {"toollink.zip"}, {"Invalid mod (evil.nvm) in toollink.zip."}, {}},
        {"size above the cap", {"oversized.zip"}, {"Failed to install oversized.zip to mod directory."}, {}},
        {"size below the data", {"truncated.zip"}, {"Failed to install truncated.zip to mod directory."}, {}},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = tree(root_);
        ModInstaller installer(mods_);
        ModInstaller::Result result;
        installer.start_mod_installation(files(c.dropped), {}, result);
        std::vector<std::string> errors;
        for (const std::string& e : c.errors) errors.push_back(expand(e, fixtures_));
        EXPECT_EQ(result.error_messages, errors);
        EXPECT_EQ(prepared(result), c.prepared);
        // Only ".new" files appear, and only inside the mods folder.
        for (const auto& [name, content] : tree(root_)) {
            if (before.count(name) == 0) {
                // The parent must equal "mods" exactly, so a staged file in a subfolder fails as
                // well as one outside.
                EXPECT_EQ(fs::path(name).parent_path(), "mods") << name;
                EXPECT_EQ(fs::path(name).extension(), ".new") << name;
            }
        }
        // The old entry shows that cancel clears the list it is given instead of adding to it.
        std::vector<std::string> cancel_errors{"stale"};
        installer.cancel_mod_installation(result, cancel_errors);
        EXPECT_TRUE(cancel_errors.empty());
        EXPECT_EQ(tree(root_), before);
    }
}

TEST_F(Installer, FinishingReplacesInstalledFilesAndKeepsNoNewOrOldFile) {
    std::ofstream(mods_ / "alpha.nvm") << "old alpha";
    ModInstaller installer(mods_);
    ModInstaller::Result result;
    installer.start_mod_installation(files({"bundle.zip"}), {}, result);
    ASSERT_TRUE(result.error_messages.empty());
    EXPECT_EQ(prepared(result),
              (std::vector<std::string>{"beta|BETA|1.2.0|beta.nvm|native.dll,|new",
                                        "alpha|ALPHA|1.2.0|alpha.nvm||confirm", "tex|tex|0.0.0|tex.pmz||new"}));
    std::vector<std::string> errors;
    // finish replaces alpha.nvm although its entry asks for confirmation: the flag only informs
    // the caller, who has to act on it before this call.
    installer.finish_mod_installation(result, errors);
    EXPECT_TRUE(errors.empty());
    const auto after = tree(mods_);
    // The exact count proves that no ".new" file, ".old" file or journal is left beside the three
    // mods and the library.
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(after.at("alpha.nvm"), read_all(fixtures_ / "alpha.nvm"));
    EXPECT_EQ(after.at("beta.nvm"), read_all(fixtures_ / "beta.nvm"));
    EXPECT_EQ(after.at("tex.pmz"), read_all(fixtures_ / "tex.pmz"));
    EXPECT_EQ(after.at("native.dll"), "MZ native");
}

TEST_F(Installer, ALeftoverNewFileIsNeitherReplacedNorRemoved) {
    std::ofstream(mods_ / "alpha.nvm.new") << "leftover";
    std::ofstream(mods_ / "beta.nvm.new") << "leftover";
    ModInstaller installer(mods_);
    ModInstaller::Result result;
    // beta.nvm cannot be staged because of the leftover, so it does not claim its id, and
    // beta_again.nvm with the same id is accepted. Without the leftover it is the other way round,
    // as the "duplicate id inside" row shows.
    installer.start_mod_installation(files({"alpha.nvm", "dup_ids.zip"}), {}, result);
    EXPECT_EQ(result.error_messages, (std::vector<std::string>{"Unable to install alpha.nvm to mod directory.",
                                                               "Unable to write to mod directory."}));
    EXPECT_EQ(prepared(result), std::vector<std::string>{"beta|BETA|1.2.0|beta_again.nvm||new"});
    std::vector<std::string> errors;
    installer.cancel_mod_installation(result, errors);
    EXPECT_EQ(read_all(mods_ / "alpha.nvm.new"), "leftover");
    EXPECT_EQ(read_all(mods_ / "beta.nvm.new"), "leftover");
    // Two files remain because cancel removed beta_again.nvm.new, the only one this installer had
    // staged.
    EXPECT_EQ(tree(mods_).size(), 2u);
}

TEST_F(Installer, ALinkAtTheTargetIsReplacedNotFollowed) {
    // Both names that the commit touches are links to the outside file: the target itself and the
    // ".old" name the previous file is moved to. Writing through either would change outside.nvm.
    fs::create_symlink(root_ / "outside.nvm", mods_ / "alpha.nvm");
    fs::create_symlink(root_ / "outside.nvm", mods_ / "alpha.nvm.old");
    ModInstaller installer(mods_);
    ModInstaller::Result result;
    installer.start_mod_installation(files({"alpha.nvm"}), {}, result);
    ASSERT_EQ(prepared(result), std::vector<std::string>{"alpha|ALPHA|1.2.0|alpha.nvm||confirm"});
    std::vector<std::string> errors;
    installer.finish_mod_installation(result, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(read_all(root_ / "outside.nvm"), "outside");
    EXPECT_FALSE(fs::is_symlink(mods_ / "alpha.nvm"));
    EXPECT_EQ(read_all(mods_ / "alpha.nvm"), read_all(fixtures_ / "alpha.nvm"));
    EXPECT_EQ(tree(mods_).size(), 1u);
}

// Fails the n-th call of one file step (counting from 1) with EIO.
struct FailAt {
    int n;
    // The call operator is const and a hook may be copied, so the count lives behind a shared
    // pointer and all copies advance the same number.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // Returns the error code to report, or 0 to let the real step run. With n = 2 the calls give
    // 0, EIO, 0, so the clean-up after the failure is not disturbed.
    int operator()(const fs::path&) const { return ++*calls == n ? EIO : 0; }
};

TEST_F(Installer, AFailedFileStepLeavesTheInstalledFilesAndNoNewOrOldFile) {
    struct Step {
        const char* name;
        // The lambdas below capture nothing, which lets them convert to this plain function
        // pointer; each fills one hook and leaves the other two empty.
        ModInstaller::FileStepHooks (*hooks)(int n);
    };
    const Step steps[] = {
        {"create",
         [](int n) {
             return ModInstaller::FileStepHooks{FailAt{n}, {}, {}};
         }},
        {"extract",
         [](int n) {
             return ModInstaller::FileStepHooks{{}, FailAt{n}, {}};
         }},
        {"rename",
         [](int n) {
             return ModInstaller::FileStepHooks{{}, {}, FailAt{n}};
         }},
    };
    for (const Step& step : steps) {
        // The drop below takes four files (three containers, one library) and up to six renames.
        for (int n = 1; n <= 6; ++n) {
            // When n exceeds the number of calls a step gets, nothing fails and the round is a
            // plain successful installation.
            SCOPED_TRACE(std::string(step.name) + " " + std::to_string(n));
            fs::remove_all(mods_);
            fs::create_directories(mods_);
            // With these two present, bundle.zip needs six renames: one each for beta.nvm and
            // tex.pmz, and two each, away and in, for alpha.nvm and native.dll.
            std::ofstream(mods_ / "alpha.nvm") << "old alpha";
            std::ofstream(mods_ / "native.dll") << "old native";
            const auto before = tree(mods_);
            ModInstaller installer(mods_, step.hooks(n));
            ModInstaller::Result result;
            installer.start_mod_installation(files({"bundle.zip"}), {}, result);
            std::vector<std::string> errors;
            if (result.error_messages.empty()) {
                installer.finish_mod_installation(result, errors);
            } else {
                installer.cancel_mod_installation(result, errors);
                EXPECT_EQ(tree(mods_), before);
            }
            for (const auto& [name, content] : tree(mods_)) {
                const fs::path ext = fs::path(name).extension();
                EXPECT_TRUE(ext != ".new" && ext != ".old") << name;
            }
            // A file whose commit failed keeps its old content; every committed one is new.
            const auto after = tree(mods_);
            // alpha.nvm and native.dll belong to different mods, so each is judged alone: one may
            // be old while the other is new.
            EXPECT_TRUE(after.at("alpha.nvm") == "old alpha" ||
                        after.at("alpha.nvm") == read_all(fixtures_ / "alpha.nvm"));
            EXPECT_TRUE(after.at("native.dll") == "old native" || after.at("native.dll") == "MZ native");
            if (!errors.empty()) {
                // One failed call yields one message: the undo after it succeeds, so no "Unable to
                // restore" line joins it.
                EXPECT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0].rfind("Unable to rename ", 0), 0u) << errors[0];
            }
        }
    }
}

// Fails the listed calls of one file step (counting from 1) with EIO.
struct FailCalls {
    std::set<int> failing;
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    int operator()(const fs::path&) const { return failing.count(++*calls) ? EIO : 0; }
};

// A code mod with three libraries committed together, over an installed version of the mod, its first and its
// last library (the second is new). Its commit renames, in order: beta.nvm away (1) and in (2), one.dll away (3)
// and in (4), two.dll in (5), three.dll away (6) and in (7); an undo puts back beta.nvm, one.dll and three.dll in
// that order with the renames after the failing one. Whatever fails, the mod is entirely old or entirely new, byte
// for byte, once the installer has returned, and stays so through what the next start does.
TEST_F(Installer, AnErrorHalfWayThroughACommitPutsEveryOldFileBack) {
    using Tree = std::map<std::string, std::string>;
    // two.dll is missing here, so an undo must also remove it, not only put the other files back.
    const Tree old_mod{{"beta.nvm", "old beta"}, {"one.dll", "old one"}, {"three.dll", "old three"}};
    const Tree new_mod{{"beta.nvm", read_all(fixtures_ / "beta.nvm")},
                       {"one.dll", "MZ one"},
                       {"two.dll", "MZ two"},
                       {"three.dll", "MZ three"}};
    const struct {
        const char* name;
        std::set<int> creates;  // journal writes: the journal (1), the record of the undo (2)
        std::set<int> renames;
        std::vector<std::string> errors;
        bool undo_left;  // an old file could not be put back: the start that follows does it
    } cases[] = {
        {"no failure", {}, {}, {}, false},
        {"the journal", {1}, {}, {"Unable to rename beta.nvm."}, false},
        {"the mod file away", {}, {1}, {"Unable to rename beta.nvm."}, false},
        {"the mod file in", {}, {2}, {"Unable to rename beta.nvm."}, false},
        {"the first library away", {}, {3}, {"Unable to rename one.dll."}, false},
        {"the first library in", {}, {4}, {"Unable to rename one.dll."}, false},
        {"the added library in", {}, {5}, {"Unable to rename two.dll."}, false},
        {"the last library away", {}, {6}, {"Unable to rename three.dll."}, false},
        {"the last library in", {}, {7}, {"Unable to rename three.dll."}, false},
        {"the record of the undo", {2}, {7}, {"Unable to rename three.dll."}, false},
        {"putting back the mod file", {}, {7, 8}, {"Unable to rename three.dll.", "Unable to restore beta.nvm."}, true},
        {"putting back the last library",
         {},
         {7, 10},
         {"Unable to rename three.dll.", "Unable to restore three.dll."},
         true},
        {"putting back two files",
         {},
         {4, 5, 6},
         {"Unable to rename one.dll.", "Unable to restore beta.nvm.", "Unable to restore one.dll."},
         true},
    };
    // With {7, 8}, moving three.dll in fails, then the undo's first rename (8, beta.nvm) fails
    // too, while 9 and 10 restore one.dll and three.dll. With {4, 5, 6} the commit stops at
    // one.dll, both undo renames fail, and three.dll was never touched. A failing journal write
    // (1) is reported under the mod file's name; a failing undo record (2) neither hinders the
    // undo nor adds a message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mods_);
        qvc_mods_tests::make_tree(mods_, old_mod);
        ModInstaller::Result result;
        // Staging uses its own installer without hooks, so the counters below start at the commit.
        // It also shows that the Result carries what a second installer needs to finish.
        ModInstaller(mods_).start_mod_installation(files({"libs.zip"}), {}, result);
        ASSERT_EQ(prepared(result),
                  std::vector<std::string>{"beta|BETA|1.2.0|beta.nvm|one.dll,two.dll,three.dll,|confirm"});
        ModInstaller installer(mods_, {FailCalls{c.creates}, {}, FailCalls{c.renames}});
        std::vector<std::string> errors;
        installer.finish_mod_installation(result, errors);
        EXPECT_EQ(errors, c.errors);
        const Tree expected = c.errors.empty() ? new_mod : old_mod;
        if (c.undo_left) {
            EXPECT_TRUE(fs::is_regular_file(mods_ / "beta.nvm.commit"));
        } else {
            EXPECT_EQ(tree(mods_), expected);
        }
        // These calls complete an undo that was left half done. In the other rows they must change
        // nothing.
        vanticui::finish_interrupted_installations(mods_);
        vanticui::remove_abandoned_installation_files(mods_);
        EXPECT_EQ(tree(mods_), expected);
    }
}

TEST(PlainFileNames, OnlyOneNameWithoutSeparatorsPasses) {
    const struct {
        // The explicit length matters for the name with a NUL inside: read as a C string it would
        // shrink to "a", which is allowed.
        std::string_view name;
        bool plain;
    } cases[] = {{"a.nvm", true},      {"A B.pmz", true},  {"", false},     {".", false},
                 {"..", false},        {"x/y.nvm", false}, {"a\\b", false}, {"c:x", false},
                 {{"a\0b", 3}, false}, {"..x", true},      {"/abs", false}};
    // Only the whole names "." and ".." are refused for their dots, so "..x" passes, while a
    // slash, backslash, colon or NUL refuses the name.
    for (const auto& c : cases) EXPECT_EQ(vanticui::is_plain_file_name(c.name), c.plain) << c.name;
}

}  // namespace
