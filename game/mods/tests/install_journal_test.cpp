#include "game/mods/install_journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>

#include "folder_tree.h"

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using qvc_mods_tests::make_tree;
using qvc_mods_tests::tree;

class Journal : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(testing::TempDir()) / "install_journal_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        mods_ = root_ / "mods";
        fs::create_directories(mods_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
    fs::path mods_;
};

// The mods folder as a kill at each point of committing "a.nvm" with its library "a.dll", or of undoing that
// commit after an error, leaves it, as the next scan leaves it, and as the start-up after that leaves it: each mod
// is old or new, never a mix.
TEST_F(Journal, EveryInterruptedCommitEndsOldOrNew) {
    const std::string journal = R"(["a.nvm","a.dll"])";
    // What an error half-way turns the journal into: the old files go back, an added one goes.
    const std::string undo = R"({"remove":[],"restore":["a.nvm","a.dll"]})";
    const std::string undo_added = R"({"remove":["a.dll"],"restore":["a.nvm"]})";
    const Tree old_mod{{"a.nvm", "old"}, {"a.dll", "old lib"}};
    const Tree new_mod{{"a.nvm", "new"}, {"a.dll", "new lib"}};
    const Tree prepared{{"a.nvm", "old"}, {"a.nvm.new", "new"}, {"a.dll", "old lib"}, {"a.dll.new", "new lib"}};
    auto with = [](Tree tree, const Tree& more) {
        for (const auto& [name, content] : more) tree[name] = content;
        return tree;
    };
    const struct {
        const char* name;
        Tree before;
        Tree after_scan;
        Tree after_start_up;
    } cases[] = {
        {"before the journal", prepared, prepared, old_mod},
        {"inside the journal's write", with(prepared, {{"a.nvm.commit.77-0.temp", "[\"a.nv"}}),
         with(prepared, {{"a.nvm.commit.77-0.temp", "[\"a.nv"}}), old_mod},
        {"after the journal", with(prepared, {{"a.nvm.commit", journal}}), new_mod, new_mod},
        {"between the moves",
         {{"a.nvm", "new"}, {"a.dll", "old lib"}, {"a.dll.new", "new lib"}, {"a.nvm.commit", journal}},
         new_mod,
         new_mod},
        {"before the journal went", with(new_mod, {{"a.nvm.commit", journal}}), new_mod, new_mod},
        {"a fresh mod after the journal",
         {{"a.nvm.new", "new"}, {"a.dll.new", "new lib"}, {"a.nvm.commit", journal}},
         new_mod,
         new_mod},
        {"between renaming the old file away and the new one in",
         {{"a.nvm.old", "old"}, {"a.nvm.new", "new"}},
         {{"a.nvm.old", "old"}, {"a.nvm.new", "new"}},
         {{"a.nvm", "old"}}},
        {"before the old copy went",
         {{"a.nvm", "new"}, {"a.nvm.old", "old"}},
         {{"a.nvm", "new"}, {"a.nvm.old", "old"}},
         {{"a.nvm", "new"}}},
        {"a journal of foreign text", with(prepared, {{"a.nvm.commit", "{\"a.nvm\": 1}"}}), prepared, old_mod},
        {"an undo after the first move",
         {{"a.nvm", "new"},
          {"a.nvm.old", "old"},
          {"a.dll", "old lib"},
          {"a.dll.new", "new lib"},
          {"a.nvm.commit", undo}},
         old_mod,
         old_mod},
        {"an undo between the renames",
         {{"a.nvm.old", "old"},
          {"a.nvm.new", "new"},
          {"a.dll", "old lib"},
          {"a.dll.new", "new lib"},
          {"a.nvm.commit", undo}},
         old_mod,
         old_mod},
        {"an undo half done",
         {{"a.nvm", "old"}, {"a.dll", "new lib"}, {"a.dll.old", "old lib"}, {"a.nvm.commit", undo}},
         old_mod,
         old_mod},
        {"an undo of an added file",
         {{"a.nvm", "new"}, {"a.nvm.old", "old"}, {"a.dll", "new lib"}, {"a.nvm.commit", undo_added}},
         {{"a.nvm", "old"}},
         {{"a.nvm", "old"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mods_);
        fs::create_directories(mods_);
        make_tree(mods_, c.before);
        vanticui::finish_interrupted_installations(mods_);
        EXPECT_EQ(tree(mods_), c.after_scan);
        vanticui::finish_interrupted_installations(mods_);
        vanticui::remove_abandoned_installation_files(mods_);
        EXPECT_EQ(tree(mods_), c.after_start_up);
    }
}

TEST_F(Journal, LeavesWhatTheInstallerDidNotMake) {
    const Tree mine{{"notes.new", "player's"},
                    {"readme.old", "player's"},
                    {"x.nvm", "installed"},
                    {"sub/", ""},
                    {"sub/y.nvm.new", "deeper"}};
    make_tree(mods_, mine);
    vanticui::finish_interrupted_installations(mods_);
    vanticui::remove_abandoned_installation_files(mods_);
    EXPECT_EQ(tree(mods_), mine);
}

// A file that cannot take its place (a folder holds the name) keeps its journal and its ".new" file for a later
// start, while the other file of the mod has moved.
TEST_F(Journal, AMoveThatFailsKeepsTheJournal) {
    make_tree(mods_, {{"a.nvm.new", "new"},
                      {"a.dll/", ""},
                      {"a.dll/x", "x"},
                      {"a.dll.new", "new lib"},
                      {"a.nvm.commit", R"(["a.nvm","a.dll"])"}});
    EXPECT_EQ(vanticui::finish_interrupted_installations(mods_), std::vector<fs::path>{mods_ / "a.nvm"});
    vanticui::remove_abandoned_installation_files(mods_);
    EXPECT_EQ(tree(mods_), (Tree{{"a.nvm", "new"},
                                 {"a.dll/", ""},
                                 {"a.dll/x", "x"},
                                 {"a.dll.new", "new lib"},
                                 {"a.nvm.commit", R"(["a.nvm","a.dll"])"}}));
}

// A journal names files of its own folder only, and a link under a ".new" name is never moved into place.
TEST_F(Journal, NothingLeavesOrEntersTheFolder) {
    make_tree(root_, {{"out.nvm.new", "outside"},
                      {"mods/a.nvm.commit", R"(["../out.nvm"])"},
                      {"mods/l.nvm.commit", R"(["l.nvm"])"},
                      {"mods/l.nvm.new", "-> ../out.nvm.new"}});
    EXPECT_TRUE(vanticui::finish_interrupted_installations(mods_).empty());
    vanticui::remove_abandoned_installation_files(mods_);
    EXPECT_EQ(tree(root_), (Tree{{"out.nvm.new", "outside"}, {"mods/", ""}}));
}

// An old copy that cannot go back (a folder holds the name) keeps the record of the undo and the copy for a later
// start, while the other file is back.
TEST_F(Journal, AnUndoThatFailsKeepsItsRecordAndTheOldCopy) {
    const std::string undo = R"({"remove":[],"restore":["a.nvm","a.dll"]})";
    make_tree(mods_, {{"a.nvm/", ""},
                      {"a.nvm/x", "x"},
                      {"a.nvm.old", "old"},
                      {"a.dll", "new lib"},
                      {"a.dll.old", "old lib"},
                      {"a.nvm.commit", undo}});
    EXPECT_EQ(vanticui::finish_interrupted_installations(mods_), std::vector<fs::path>{mods_ / "a.dll"});
    vanticui::remove_abandoned_installation_files(mods_);
    EXPECT_EQ(
        tree(mods_),
        (Tree{{"a.nvm/", ""}, {"a.nvm/x", "x"}, {"a.nvm.old", "old"}, {"a.dll", "old lib"}, {"a.nvm.commit", undo}}));
}

TEST_F(Journal, WrittenJournalIsFinishedByTheScan) {
    make_tree(mods_, {{"a.nvm.new", "new"}, {"a.dll.new", "new lib"}, {"b.dll.new", "new lib 2"}});
    const std::vector<fs::path> files{mods_ / "a.nvm", mods_ / "a.dll", mods_ / "b.dll"};
    ASSERT_EQ(vanticui::write_install_journal(files), 0);
    EXPECT_TRUE(fs::is_regular_file(vanticui::install_journal_path(mods_ / "a.nvm")));
    EXPECT_EQ(vanticui::finish_interrupted_installations(mods_), files);
    EXPECT_EQ(tree(mods_), (Tree{{"a.nvm", "new"}, {"a.dll", "new lib"}, {"b.dll", "new lib 2"}}));
    EXPECT_EQ(vanticui::remove_install_journal(mods_ / "a.nvm"), ENOENT);
}

TEST_F(Journal, RefusesFilesOutsideOneFolder) {
    const std::vector<std::vector<fs::path>> refused{
        {},
        {mods_ / "a.nvm", root_ / "a.dll"},
        {mods_ / "a.nvm", mods_ / ".."},
        {mods_ / "a.nvm", mods_ / "x" / "a.dll"},
    };
    for (const auto& files : refused) EXPECT_EQ(vanticui::write_install_journal(files), EINVAL) << files.size();
    EXPECT_EQ(tree(mods_), Tree{});
}

}  // namespace
