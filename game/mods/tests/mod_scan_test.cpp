/*
 * Scans temporary folders of mods and checks what the mod context, the facade around it and the
 * runtime's free functions report about them. A Python script fills the folder anew for each
 * ModScan test; the test then registers the game and content types, scans, and compares opened
 * mods, failures, configuration values or printed lines. Registrations have to come before the
 * scan that relies on them. Later tests put a facade in front of the context and reach it through
 * a callback, or install the facade as the backend of the runtime functions and take it out again
 * before the facade ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "console/runtime/game_registry.h"
#include "game/mods/mod_context.h"
#include "game/mods/mod_facade.h"

namespace {

namespace fs = std::filesystem;
using vantic::config::ConfigValue;
using vantic::mods::ModContext;
using vantic::mods::ModOpenError;

class ModScan : public ::testing::Test {
protected:
    // A fatal assertion here makes googletest skip the test body but still run TearDown, so a
    // half-built folder is removed as well.
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array,
        // and root_ can be taken from it only after the call.
        char pattern[] = "/tmp/qvc_scan_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "mods");
        // Output streams do not create missing folders, so this one must exist before a test
        // writes a configuration file into it.
        fs::create_directories(root_ / "mod_config");
        // The path is registered through a free function, not on a context, so it is pointed at
        // this test's root before the body makes a context.
        vantic::register_config_path(root_);
        const std::string command =
            std::string("/usr/bin/python3 ") + QVC_SCAN_FIXTURES + " " + (root_ / "mods").string();
        // Zero means that both the shell and the script succeeded; the tests name individual
        // fixture mods, so going on with an incomplete set would only give misleading failures.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The program's registrations: the game and the texture-pack container without manifest.
    void set_up(ModContext& context) {
        context.register_game("qvc");
        // The container registration below takes the id returned here, so the content type has to
        // be registered first.
        texture_type_ = context.register_content_type({"prismo.json", true, {}, {}, {}});
        ASSERT_TRUE(context.register_container_type("pmz", {texture_type_}, false));
        // The callback keeps a pointer to the fixture. That holds because contexts are locals of
        // the test body and end before the fixture does.
        context.print = [this](const std::string& line) { printed_.push_back(line); };
    }

    fs::path root_;
    // Given by the context in set_up, so it is valid only after that call. The ids 0 and 1 belong
    // to mod_syms.bin and patch.bps.
    std::uint64_t texture_type_ = 0;
    std::vector<std::string> printed_;
};

// Every "Opening mod" line must end in an opened mod or in a failure: twelve stems are expected,
// of which four open and eight are listed as failed.
TEST_F(ModScan, OpensGoodModsAndListsEveryFailure) {
    // Written before the scan so that a starts with a stored value: speed then reads 7, while
    // without this file it reads 3. The temporary stream closes at the end of the statement, so
    // the text is on disk by then.
    std::ofstream(root_ / "mod_config" / "a.json") << R"({"mod_id":"a","storage":{"speed":7}})";
    ModContext context;
    set_up(context);
    auto failures = context.scan_mod_folder(root_ / "mods");

    // Listing order is the file system's, so lines and failures are compared as sets.
    std::vector<std::string> expected_lines = {"Skipping non-mod b.txt\n"};
    for (const char* stem : {"a", "c", "d", "e", "dup", "wrong", "bad", "empty", "trunc", "notzip", "caps", "z"}) {
        expected_lines.push_back(std::string("Opening mod ") + stem + "\n");
    }
    std::sort(expected_lines.begin(), expected_lines.end());
    std::sort(printed_.begin(), printed_.end());
    EXPECT_EQ(printed_, expected_lines);

    // Keyed by file name because the paths contain the random root, and because the order of
    // failures depends on the directory listing.
    std::map<std::string, std::pair<ModOpenError, std::string>> got;
    for (const auto& failure : failures) got[failure.mod_path.filename().string()] = {failure.error, failure.detail};
    // Both a.nvm and dup.nvm carry the id "a", so whichever is listed second is refused. If a.nvm
    // is among the failures, dup.nvm came first; the detail is "a" either way.
    const std::string duplicate = got.count("a.nvm") ? "a.nvm" : "dup.nvm";
    const std::map<std::string, std::pair<ModOpenError, std::string>> expected = {
        {"d", {ModOpenError::NoManifest, ""}},
        {duplicate, {ModOpenError::DuplicateMod, "a"}},
        {"wrong.nvm", {ModOpenError::WrongGame, "other"}},
        {"bad.nvm", {ModOpenError::InvalidManifestSchema, "id"}},
        {"empty.nvm", {ModOpenError::InvalidZip, ""}},
        {"trunc.nvm", {ModOpenError::InvalidZip, ""}},
        {"notzip.nvm", {ModOpenError::InvalidZip, ""}},
        {"caps.nvm", {ModOpenError::NoManifest, ""}},
    };
    EXPECT_EQ(got, expected);

    ASSERT_EQ(context.num_opened_mods(), 4u);
    auto order = context.load_order_ids();
    std::sort(order.begin(), order.end());
    // The last id ends in the two UTF-8 bytes of U+00E9, although its file stem is plain "z": the
    // id comes from the manifest, not from the file name.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "e", "z\xC3\xA9"}));

    const auto* a = context.find_mod("a");
    ASSERT_NE(a, nullptr);
    // Thumbnails are kept as raw bytes; the fixtures use readable text in place of an image so
    // that they can be compared as strings.
    EXPECT_EQ(std::string(a->thumbnail.begin(), a->thumbnail.end()), "DDS thumb");
    EXPECT_EQ(a->content_type_ids, (std::vector<std::uint64_t>{1}));  // patch.bps
    // The file holds the integer 7, yet the value comes back as a double, so the comparison is
    // with 7.0.
    EXPECT_EQ(context.get_mod_config_value("a", "speed"), ConfigValue(7.0));
    const auto* c = context.find_mod("c");
    EXPECT_EQ(std::string(c->thumbnail.begin(), c->thumbnail.end()), "PNG only");
    EXPECT_EQ(c->content_type_ids, (std::vector<std::uint64_t>{0}));  // mod_syms.bin
    // This mod is the pmz container, registered as needing no manifest. Its manifest is filled
    // with defaults: an unknown author, version 0.0.0, the registered game's id, and enabled.
    const auto* e = context.find_mod("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->manifest.authors, (std::vector<std::string>{"Unknown"}));
    EXPECT_EQ(e->manifest.version.to_string(), "0.0.0");
    EXPECT_EQ(e->manifest.mod_game_ids, (std::vector<std::string>{"qvc"}));
    EXPECT_TRUE(e->manifest.enabled_by_default);
    EXPECT_EQ(e->content_type_ids, (std::vector<std::uint64_t>{texture_type_}));
}

TEST_F(ModScan, RegistriesAndSingleOpens) {
    ModContext context;
    set_up(context);
    // Three refusals with different causes: an extension the mods here already use, an extension
    // with a dot in it, and a content type id that was not registered.
    EXPECT_FALSE(context.register_container_type("nvm", {}, true));
    EXPECT_FALSE(context.register_container_type("a.b", {}, true));
    EXPECT_FALSE(context.register_container_type("x", {texture_type_ + 1}, true));
    // Starts non-empty so that the check for "" shows the call clears the detail, even for an
    // error that has nothing to add.
    std::string detail = "x";
    EXPECT_EQ(context.open_mod_from_path(root_ / "missing", detail, {}, true), ModOpenError::DoesNotExist);
    EXPECT_EQ(detail, "");
    // The device exists but is neither a regular file nor a folder, which sets it apart from the
    // missing path above.
    EXPECT_EQ(context.open_mod_from_path("/dev/null", detail, {}, true), ModOpenError::NotAFileOrFolder);
    EXPECT_EQ(context.open_mod_from_path(root_ / "mods" / "a.nvm", detail, {}, true), ModOpenError::Good);
    // The same file again: its id is already open, and the detail names that id rather than the
    // path.
    EXPECT_EQ(context.open_mod_from_path(root_ / "mods" / "a.nvm", detail, {}, true), ModOpenError::DuplicateMod);
    EXPECT_EQ(detail, "a");
    const std::uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(context.open_mod_from_memory(junk, detail, {}, true), ModOpenError::InvalidZip);
    // A missing folder scans to nothing.
    EXPECT_TRUE(context.scan_mod_folder(root_ / "nothing").empty());
    // One mod was open before the scan, from the single opens above. A scan therefore closes what
    // was open, even when its folder does not exist.
    EXPECT_EQ(context.num_opened_mods(), 0u);
}

// Values go through the context; the save thread writes them, at the latest when the context ends.
TEST_F(ModScan, ValuesAreSavedAndWrongTypesRefused) {
    {
        // The inner scope ends the context, so anything due to be saved is on disk before the file
        // check that follows it.
        ModContext context;
        set_up(context);
        context.scan_mod_folder(root_ / "mods");
        context.set_mod_config_value("a", "speed", std::string("fast"));  // wrong type: refused
        context.set_mod_config_value("nobody", "speed", 1.0);
        // With no stored file and the string refused, speed still has its default of 3.
        EXPECT_EQ(context.get_mod_config_value("a", "speed"), ConfigValue(3.0));
        // An index past the opened mods gives an empty value instead of an error, and the unknown
        // id below gives an empty schema in the same way.
        EXPECT_EQ(context.get_mod_config_value(99, "speed"), ConfigValue());
        EXPECT_TRUE(context.get_mod_config_schema("nobody").options.empty());
    }
    // The context has ended, so a pending write would have happened by now. No file means that
    // refused values do not cause a save.
    EXPECT_FALSE(fs::exists(root_ / "mod_config" / "a.json"));
    {
        ModContext context;
        set_up(context);
        context.scan_mod_folder(root_ / "mods");
        // This value is still waiting to be written when the rescan replaces the configuration it
        // belongs to; the final file must hold the later 8, not this 9.
        context.set_mod_config_value("a", "speed", 9.0);
        // A rescan while the batch is open frees the mod's configuration and opens it anew.
        context.scan_mod_folder(root_ / "mods");
        context.set_mod_config_value("a", "speed", 8.0);
    }
    std::ifstream in(root_ / "mod_config" / "a.json");
    // With exceptions switched off, a malformed file gives a discarded value, and the lookups
    // below then fail the test.
    auto document = vantic::config::json::parse(in, nullptr, false);
    // The stored value was the double 8.0; JSON numbers compare by value, so it equals the integer
    // 8.
    EXPECT_EQ(document["storage"]["speed"], 8);
    EXPECT_EQ(document["mod_id"], "a");
    EXPECT_EQ(document["mod_version"], "1.2.0");
}

}  // namespace

namespace {

TEST_F(ModScan, FacadePrintsFailuresAndAppliesTheModList) {
    // The list names c before a and enables only c; e and the z mod are in neither array, which
    // the checks at the end rely on.
    std::ofstream(root_ / "mods.json") << R"({"mod_order":["c","a"],"enabled_mods":["c"]})";
    vantic::mods::ModFacade facade;
    std::vector<std::string> lines;
    facade.print = [&](const std::string& line) { lines.push_back(line); };
    facade.with_context([&](ModContext& context) {
        set_up(context);
        // Replaces the callback from set_up. The facade has its own print, so the lines collected
        // here are the facade's alone.
        context.print = [](const std::string&) {};
    });
    facade.initialize_mods(root_);
    facade.scan_mods();
    const std::string mods = (root_ / "mods").string();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Error opening mod " + mods + "/wrong.nvm: Mod is for a different game (other)\n"),
              lines.end());
    // The printed form keeps its brackets when there is no detail, unlike the reasons in the
    // broken mod list, which must not contain an empty pair.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Error opening mod " + mods + "/empty.nvm: Mod is an invalid zip file ()\n"),
              lines.end());
    // One line for each of the eight mods that fail; the four that open add none.
    EXPECT_EQ(lines.size(), 8u);
    facade.with_context([](ModContext& context) {
        auto order = context.load_order_ids();
        ASSERT_EQ(order.size(), 4u);
        // Mods missing from the list come first, in positions 0 and 1, and the listed ones follow
        // in the order of the file: c, then a.
        EXPECT_EQ(order[2], "c");
        EXPECT_EQ(order[3], "a");
        EXPECT_TRUE(context.is_mod_enabled("c"));
        // Being listed in mod_order without being in enabled_mods turns a mod off. A mod in
        // neither array, such as e below, stays on, as its manifest defaults say.
        EXPECT_FALSE(context.is_mod_enabled("a"));
        EXPECT_TRUE(context.is_mod_enabled("e"));
    });
}

}  // namespace

namespace {

// The start clears what an installation cut short left and completes a journaled one; a scan in the session
// completes journals only, since an installation may be waiting for the player's answer.
TEST_F(ModScan, FacadeCompletesInterruptedInstallations) {
    const fs::path mods = root_ / "mods";
    // Builds the state of an installation stopped halfway: both files still have their .new names,
    // and the journal lists the final names they are to get.
    fs::rename(mods / "a.nvm", mods / "a.nvm.new");
    std::ofstream(mods / "a.dll.new") << "MZ";
    std::ofstream(mods / "a.nvm.commit") << R"(["a.nvm","a.dll"])";
    // Has no journal, so there is nothing to complete and the start deletes it.
    std::ofstream(mods / "gone.nvm.new") << "cut short before its journal";
    vantic::mods::ModFacade facade;
    facade.print = [](const std::string&) {};
    facade.with_context([&](ModContext& context) {
        set_up(context);
        context.print = [](const std::string&) {};
    });
    facade.initialize_mods(root_);
    EXPECT_TRUE(fs::exists(mods / "a.nvm"));
    EXPECT_TRUE(fs::exists(mods / "a.dll"));
    // The journal goes once its files are in place, so a later start does not repeat the work.
    EXPECT_FALSE(fs::exists(mods / "a.nvm.commit"));
    EXPECT_FALSE(fs::exists(mods / "gone.nvm.new"));

    fs::rename(mods / "e.pmz", mods / "e.pmz.new");
    std::ofstream(mods / "e.pmz.commit") << R"(["e.pmz"])";
    // The same state as gone.nvm.new, a staged file without a journal, but made after the start:
    // this one must survive the scan.
    std::ofstream(mods / "pending.nvm.new") << "waiting for the player";
    facade.scan_mods();
    EXPECT_TRUE(fs::exists(mods / "pending.nvm.new"));
    EXPECT_FALSE(fs::exists(mods / "e.pmz.commit"));
    facade.with_context([](ModContext& context) {
        const auto order = context.load_order_ids();
        EXPECT_NE(std::find(order.begin(), order.end(), "a"), order.end());
        // The file did not have its final name when the scan began, so finding e shows that
        // journals are completed before the folder is listed.
        EXPECT_NE(std::find(order.begin(), order.end(), "e"), order.end());
    });
}

}  // namespace

namespace {

// Each broken manifest is listed with the reason that names what is wrong in it, never an empty one.
TEST(BrokenMods, ListedWithTheParserOrSchemaReason) {
    char pattern[] = "/tmp/qvc_broken_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    // Left open on purpose: each case adds its own fields and the closing brace. It has no id,
    // which is what the "noid" case depends on.
    const std::string head = R"({"game_id": "qvc", "display_name": "X", "version": "1.0.0", )"
                             R"("minimum_vantic_version": "1.0.0", )";
    struct Case {
        const char* folder;
        std::string manifest;  // none written when empty
        const char* reason;    // the whole reason, or its start when `where` is given
        const char* where;
    };
    const Case cases[] = {
        {"comma", "{\n  \"game_id\": \"qvc\",\n  \"id\": \"comma\"\n  \"display_name\": \"X\"\n}",
         "Failed to parse mod's mod.json (parse error at line 4", "expected '}'"},
        {"empty", " ", "Failed to parse mod's mod.json (parse error at line 1", "unexpected end of input"},
        {"noid", head + R"("authors": ["A"]})", "Missing required field in mod.json (id)", nullptr},
        {"authors", head + R"("id": "authors", "authors": "A"})", "Incorrect type for field in mod.json (authors)",
         nullptr},
        {"enabled", head + R"("id": "enabled", "authors": [], "enabled_by_default": "yes"})",
         "Incorrect type for field in mod.json (enabled_by_default)", nullptr},
        {"version", R"({"game_id": "qvc", "id": "version", "display_name": "X", "version": "1.0"})",
         "Invalid version string in mod.json (1.0)", nullptr},
        {"list", "[1, 2]", "Mod's mod.json has an invalid schema", nullptr},
        {"nomanifest", "", "Mod is missing a mod.json", nullptr},
    };
    for (const Case& c : cases) {
        fs::create_directories(root / "mods" / c.folder);
        // A single space still writes a file, so "empty" tests the parser's end of input while
        // "nomanifest" tests a folder without the file.
        if (!c.manifest.empty()) std::ofstream(root / "mods" / c.folder / "mod.json") << c.manifest;
    }
    vantic::mods::ModFacade facade;
    facade.print = [](const std::string&) {};
    facade.with_context([](ModContext& context) {
        context.register_game("qvc");
        context.print = [](const std::string&) {};
    });
    facade.initialize_mods(root);
    facade.scan_mods();
    const std::vector<vantic::mods::BrokenMod> broken = facade.broken_mods();
    std::map<std::string, std::string> reasons;
    // The entries are named after the folders, so each case can find its own reason whatever order
    // they come in.
    for (const auto& mod : broken) reasons[mod.name] = mod.reason;
    EXPECT_EQ(reasons.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(reasons.count(c.folder));
        const std::string& reason = reasons[c.folder];
        EXPECT_EQ(reason.find("()"), std::string::npos) << reason;
        if (c.where == nullptr) {
            EXPECT_EQ(reason, c.reason);
        } else {
            EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
            EXPECT_NE(reason.find(c.where), std::string::npos) << reason;
        }
    }
    // The list is ordered by name, not by the file system, so it looks the same on every machine.
    EXPECT_TRUE(
        std::is_sorted(broken.begin(), broken.end(), [](const auto& a, const auto& b) { return a.name < b.name; }));

    // The runtime's function reaches the same list through the backend; a good scan empties it.
    vantic::mods::set_mods_backend(vantic::mods::make_mods_backend(facade));
    EXPECT_EQ(vantic::mods::get_broken_mods().size(), std::size(cases));
    fs::remove_all(root / "mods");
    // The folder is made again, now empty, so the scan has nothing to report and must drop the
    // earlier entries instead of keeping them.
    fs::create_directories(root / "mods");
    facade.scan_mods();
    EXPECT_TRUE(vantic::mods::get_broken_mods().empty());
    // Taken out while the facade is still alive, so that no runtime call can reach it after this
    // test.
    vantic::mods::set_mods_backend({});
    fs::remove_all(root);
}

// Every runtime query of an opened mod reaches the mod context through the facade: for each opened mod, one index
// past the last and an unknown id, the runtime's answer is the context's own. Registrations made through the
// runtime change what the context answers.
TEST_F(ModScan, RuntimeQueriesAnswerWhatTheModContextAnswers) {
    using namespace vantic::mods;
    ModFacade facade;
    facade.print = [](const std::string&) {};
    facade.with_context([this](ModContext& context) { set_up(context); });
    facade.initialize_mods(root_);
    // Must come before the two registrations below: they are runtime functions and get to the
    // context through this backend.
    set_mods_backend(make_mods_backend(facade));
    // Static, so the bytes stay valid however long the registration refers to them.
    static const std::uint8_t embedded[] = {0};
    register_embedded_mod("embedded", embedded);  // not a zip: the scan lists it as broken
    register_deprecated_mod("c", DeprecationStatus::VersionCausesIssues, vantic::Version{1, 0, 0, {}});
    facade.scan_mods();

    const std::uint64_t opened = facade.with_context([](ModContext& context) { return context.num_opened_mods(); });
    ASSERT_EQ(opened, 4u);
    // Versions are compared as text, which also lets every row return a string and a failed check
    // print something readable.
    const auto text = [](const vantic::Version& v) { return v.to_string(); };
    using ByIndex = std::function<std::string(std::uint64_t, ModContext*)>;
    using ById = std::function<std::string(const std::string&, ModContext*)>;
    // Each row asks the runtime (null context) or the context itself (under its lock) the same question.
    const std::pair<const char*, ByIndex> by_index[] = {
        {"get_mod_id", [](std::uint64_t i, ModContext* c) { return c ? c->get_mod_id(i) : get_mod_id(i); }},
        {"get_mod_display_name",
         [](std::uint64_t i, ModContext* c) { return c ? c->get_mod_display_name(i) : get_mod_display_name(i); }},
        {"get_mod_path",
         [](std::uint64_t i, ModContext* c) { return (c ? c->get_mod_path(i) : get_mod_path(i)).string(); }},
        {"get_mod_version",
         [&](std::uint64_t i, ModContext* c) { return text(c ? c->get_mod_version(i) : get_mod_version(i)); }},
        {"get_mod_order_index",
         [](std::uint64_t i, ModContext* c) {
             return std::to_string(c ? c->get_mod_order_index(i) : get_mod_order_index(i));
         }},
        {"get_mod_import_info",
         [](std::uint64_t i, ModContext* c) {
             auto [dependency, name] = c ? c->get_mod_import_info(i, 0) : get_mod_import_info(i, 0);
             return dependency + "/" + name;
         }},
        {"is_dependency_met",
         [](std::uint64_t i, ModContext* c) {
             return std::to_string(static_cast<int>(c ? c->is_dependency_met(i, "a") : is_dependency_met(i, "a")));
         }},
    };
    const std::pair<const char*, ById> by_id[] = {
        {"get_mod_filename",
         [](const std::string& id, ModContext* c) {
             return (c ? c->get_mod_filename(id) : get_mod_filename(id)).string();
         }},
        {"get_mod_order_index",
         [](const std::string& id, ModContext* c) {
             return std::to_string(c ? c->get_mod_order_index(id) : get_mod_order_index(id));
         }},
        {"get_mod_deprecation_status",
         [](const std::string& id, ModContext* c) {
             return std::to_string(
                 static_cast<int>(c ? c->get_mod_deprecation_status(id) : get_mod_deprecation_status(id)));
         }},
        {"get_mod_deprecation_version",
         [&](const std::string& id, ModContext* c) {
             return text(c ? c->get_mod_deprecation_version(id) : get_mod_deprecation_version(id));
         }},
        {"is_mod_deprecated",
         [](const std::string& id, ModContext* c) {
             // Lower than the 1.0.0 registered for c, so the row for c answers true and the other
             // ids answer false.
             const vantic::Version v{0, 9, 0, {}};
             return std::to_string(c ? c->is_mod_deprecated(id, v) : is_mod_deprecated(id, v));
         }},
        {"game_mode_count",
         [](const std::string& id, ModContext* c) {
             return std::to_string(c ? c->game_mode_count(id, true) : game_mode_count(id, true));
         }},
    };
    std::vector<std::string> ids;
    // Runs one past the last index on purpose: with four mods open, index 4 must get the same
    // out-of-range answers from both sides.
    for (std::uint64_t i = 0; i <= opened; ++i) {
        for (const auto& [name, ask] : by_index) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(i));
            // The two questions are separate arguments, so the runtime's own way through the
            // facade does not run inside the callback that holds the context's lock.
            EXPECT_EQ(ask(i, nullptr), facade.with_context([&](ModContext& context) { return ask(i, &context); }));
        }
        if (i < opened) ids.push_back(get_mod_id(i));
    }
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"a", "c", "e", "z\xC3\xA9"}));
    for (std::uint64_t i = 0; i < opened; ++i) {
        // Agreement alone would also hold if both sides answered with blanks, so these checks make
        // sure that real values come back.
        EXPECT_FALSE(get_mod_display_name(i).empty()) << i;
        EXPECT_EQ(get_mod_path(i).parent_path(), root_ / "mods") << i;
        EXPECT_EQ(get_mod_filename(get_mod_id(i)), get_mod_path(i)) << i;
    }
    EXPECT_EQ(get_mod_order_index(opened), no_mod_position);
    // Three ids that no opened mod has, among them the game's own id, so the answers for unknown
    // mods are compared as well.
    ids.insert(ids.end(), {"unknown", "qvc", ""});
    for (const std::string& id : ids) {
        for (const auto& [name, ask] : by_id) {
            SCOPED_TRACE(std::string(name) + " " + id);
            EXPECT_EQ(ask(id, nullptr), facade.with_context([&](ModContext& context) { return ask(id, &context); }));
        }
    }
    // What the registrations through the runtime did, in the context's words.
    EXPECT_EQ(get_mod_deprecation_status("c"), DeprecationStatus::VersionCausesIssues);
    // The registered version is an upper limit: 0.9.0 lies below 1.0.0 and counts as deprecated,
    // while 1.1.0 does not.
    EXPECT_TRUE(is_mod_deprecated("c", vantic::Version{0, 9, 0, {}}));
    EXPECT_FALSE(is_mod_deprecated("c", vantic::Version{1, 1, 0, {}}));
    EXPECT_EQ(get_mod_deprecation_version("a").to_string(), vantic::Version().to_string());
    const std::vector<BrokenMod> broken = get_broken_mods();
    // The bytes have no file name, so the entry goes by the name given at registration.
    EXPECT_TRUE(std::any_of(broken.begin(), broken.end(), [](const BrokenMod& b) { return b.name == "embedded"; }))
        << "the embedded mod was not scanned";
    set_mods_backend({});
}

}  // namespace
