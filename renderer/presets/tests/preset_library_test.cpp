// The library file: merging and replacing loads that change nothing unless the whole file was read, saves that keep
// the previous file as ".bak", the empty library that loads again, and the editor's name rules.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform/log.h"
#include "renderer/presets/preset_editing.h"
#include "renderer/presets/scene_presets.h"

namespace {

using namespace PRISMO;
namespace fs = std::filesystem;

std::vector<std::string> gLines;
void keepLine(std::string_view line) { gLines.emplace_back(line); }

class PresetLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(testing::TempDir()) / ("presets_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        gLines.clear();
        previousSink = platform::log::set_sink(keepLine);
    }
    void TearDown() override {
        platform::log::set_sink(previousSink);
        fs::remove_all(folder);
    }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    static std::string read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static PresetSceneLibrary named(std::initializer_list<const char*> names) {
        PresetSceneLibrary library;
        for (const char* name : names) library.presets[name].tonemapBlack = 1.0f;
        return library;
    }
    static std::string names(const PresetSceneLibrary& library) {
        std::string text;
        for (const auto& [name, preset] : library.presets) text += name + (preset.enabled ? "+" : "-") + " ";
        return text;
    }

    fs::path folder;
    platform::log::Sink previousSink = nullptr;
};

TEST_F(PresetLibraryTest, DocumentsReadAsTheTableSays) {
    struct Case {
        const char* document;
        const char* names;
    };
    const Case cases[] = {
        // The later of two entries with one name wins; a missing "enabled" reads as disabled.
        {R"({"presets": [{"name": "A", "enabled": true, "tonemapBlack": 1}, {"name": "A"}]})", "A- "},
        // An empty name is skipped, the other entries still read.
        {R"({"presets": [{"name": ""}, {"name": "B", "enabled": true}]})", "B+ "},
        // An object's member values in name order, null as none.
        {R"({"presets": {"z": {"name": "Z", "enabled": true}, "a": {"name": "A"}}})", "A- Z+ "},
        {R"({"presets": null})", ""},
        {R"({"presets": []})", ""},
        // An empty library saved by older versions.
        {"null", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        PresetSceneLibrary library;
        EXPECT_TRUE(library.load(write("table.json", c.document)));
        EXPECT_EQ(names(library), c.names);
    }
}

TEST_F(PresetLibraryTest, AFileThatCannotBeReadChangesNothing) {
    const char* broken[] = {
        "{\"presets\": [",                                                // not JSON
        "[1, 2]",                                                         // not an object
        "{}",                                                             // no "presets"
        R"({"presets": [{"name": "Y", "enabled": true}, {"name": 5}]})",  // a name that is not a string
        R"({"presets": [{"name": "Y"}, {"enabled": true}]})",             // an entry without a name
        R"({"presets": [{"name": "Y", "ambientBaseColor": [1, 2]}]})",    // a short vector
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        PresetSceneLibrary library = named({"X"});
        gLines.clear();
        EXPECT_FALSE(library.load(write("broken.json", text)));
        EXPECT_FALSE(library.replaceFrom(folder / "broken.json"));
        EXPECT_EQ(names(library), "X+ ");
        ASSERT_EQ(gLines.size(), 2u);
        EXPECT_EQ(gLines[0].rfind("Unable to read presets from " + (folder / "broken.json").string() + ": ", 0), 0u)
            << gLines[0];
    }
    PresetSceneLibrary library = named({"X"});
    gLines.clear();
    const fs::path missing = folder / "n\xC3\xA4me.json";
    EXPECT_FALSE(library.load(missing));
    EXPECT_EQ(names(library), "X+ ");
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "Unable to open file at " + folder.string() + "/n\xC3\xA4me.json.\n");
}

TEST_F(PresetLibraryTest, LoadMergesAndTheEditorsLoadReplaces) {
    const fs::path file = folder / "yz.json";
    PresetSceneLibrary yz = named({"Y", "Z"});
    yz.presets["Y"].tonemapWhite = 7.0f;
    ASSERT_TRUE(yz.save(file));

    PresetSceneLibrary merged = named({"X", "Y"});
    ASSERT_TRUE(merged.load(file));
    EXPECT_EQ(names(merged), "X+ Y+ Z+ ");
    EXPECT_EQ(merged.presets["Y"].tonemapWhite, 7.0f);

    PresetSceneLibrary replaced = named({"X", "Y"});
    ASSERT_TRUE(replaced.replaceFrom(file));
    EXPECT_EQ(names(replaced), "Y+ Z+ ");
}

TEST_F(PresetLibraryTest, SavesInNameOrderKeepThePreviousFileAndAnEmptyLibraryLoadsAgain) {
    const fs::path file = folder / "library.json";
    ASSERT_TRUE(PresetSceneLibrary().save(file));
    EXPECT_EQ(read(file), "{\n    \"presets\": []\n}\n");
    EXPECT_FALSE(fs::exists(folder / "library.json.bak"));
    PresetSceneLibrary empty = named({"X"});
    EXPECT_TRUE(empty.replaceFrom(file));
    EXPECT_TRUE(empty.presets.empty());

    const std::string first = read(file);
    ASSERT_TRUE(named({"B", "A"}).save(file));
    const std::string second = read(file);
    EXPECT_LT(second.find("\"name\": \"A\""), second.find("\"name\": \"B\""));
    EXPECT_EQ(second.back(), '\n');
    EXPECT_EQ(second[second.size() - 2], '}');
    EXPECT_EQ(read(folder / "library.json.bak"), first);
    ASSERT_TRUE(named({"C"}).save(file));
    EXPECT_EQ(read(folder / "library.json.bak"), second);
    // Nothing but the file and its backup is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    gLines.clear();
    EXPECT_FALSE(named({"C"}).save(folder / "no_folder" / "x.json"));
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].rfind("Unable to save file to " + (folder / "no_folder" / "x.json").string(), 0), 0u);
}

TEST_F(PresetLibraryTest, NamePopupRenameAndDeleteRules) {
    PresetSceneLibrary library = named({"A", "B"});
    PresetEditState state;
    PresetScene templ;
    templ.tonemapBlack = 0.5f;

    struct Case {
        const char* selected;
        const char* name;
        PresetNameCheck check;
        bool changed;
        const char* after;
        const char* selectedAfter;
    };
    const Case cases[] = {
        {"", "", PresetNameCheck::Empty, false, "A+ B+ ", ""},           // "Please enter a valid name."
        {"", "A", PresetNameCheck::Taken, false, "A+ B+ ", ""},          // "That name is already being used."
        {"", "C", PresetNameCheck::Accepted, true, "A+ B+ C+ ", ""},     // new, from the template, not selected
        {"A", "A", PresetNameCheck::Accepted, false, "A+ B+ C+ ", "A"},  // own name: closes, no change
        {"A", "B", PresetNameCheck::Taken, false, "A+ B+ C+ ", "A"},     // another preset's name is refused
        {"A", "D", PresetNameCheck::Accepted, true, "B+ C+ D+ ", "D"},   // rename keeps the value, selection follows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selected) + " -> " + c.name);
        state.selectedPresetName = c.selected;
        EXPECT_EQ(checkPresetName(library, state, c.name), c.check);
        EXPECT_EQ(confirmPresetName(library, state, c.name, templ), c.changed);
        EXPECT_EQ(names(library), c.after);
        EXPECT_EQ(state.selectedPresetName, c.selectedAfter);
    }
    EXPECT_EQ(library.presets["C"].tonemapBlack, 0.5f);
    EXPECT_EQ(library.presets["D"].tonemapBlack, 1.0f);

    // Deleting another preset keeps the selection; deleting the selected one clears it.
    EXPECT_FALSE(applyPendingDelete(library, state));
    state.pendingDeleteName = "B";
    EXPECT_TRUE(applyPendingDelete(library, state));
    EXPECT_EQ(state.selectedPresetName, "D");
    state.pendingDeleteName = "D";
    EXPECT_TRUE(applyPendingDelete(library, state));
    EXPECT_EQ(state.selectedPresetName, "");
    EXPECT_TRUE(state.pendingDeleteName.empty());
    EXPECT_EQ(names(library), "C+ ");
}

}  // namespace
