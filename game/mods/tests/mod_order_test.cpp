/*
 * Drives a ModContext through opening, ordering, enabling and querying mods, using mod files
 * written to a new temporary folder for each fixture test. The fixture's open() writes a mod.json
 * for each entry and opens the mods in that order; tests then compare ids, positions and the
 * number of list saves counted by the queue. Setting the active game index puts the context in its
 * loaded state, which limits what may change and lets the texture-pack host be called. Table tests
 * clear the open mods before each case, because they open the same ids again. The last test needs
 * no files: it fills a ModHandle by hand and looks up its exports and events.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "console/runtime/game_registry.h"
#include "game/mods/mod_context.h"
#include "game/mods/texture_packs.h"

namespace {

namespace fs = std::filesystem;
using vantic::mods::ModContext;
using vantic::mods::ModOpenError;
using Ids = std::vector<std::string>;

// Counts the mod-list saves asked for; the save thread reads through it as usual.
class CountingQueue final : public vantic::mods::SaveQueue {
public:
    explicit CountingQueue(std::atomic<int>& list_saves) : list_saves_(list_saves) {}
    void push(vantic::mods::ModConfigQueueVariant message) override {
        // Other kinds of message pass through uncounted. The type is read before the move below
        // takes the message. Counting happens in push, so a test can check the number straight
        // after a call without waiting for the save thread.
        if (std::holds_alternative<vantic::mods::ModConfigQueueSave>(message)) ++list_saves_;
        inner_.push(std::move(message));
    }
    vantic::mods::ModConfigQueueVariant wait() override { return inner_.wait(); }
    std::optional<vantic::mods::ModConfigQueueVariant> wait_for(std::chrono::milliseconds timeout) override {
        return inner_.wait_for(timeout);
    }

private:
    vantic::mods::BlockingSaveQueue inner_;
    // This refers to the fixture's counter, which must outlive the context that owns the queue.
    std::atomic<int>& list_saves_;
};

// Tests fill this by position or by designated names, and both depend on the order of the fields,
// so a new field belongs at the end. The strings are pasted into mod.json without escaping, and
// dependencies must be a complete JSON array.
struct ModFixture {
    std::string id;
    std::string version = "1.0.0";
    std::string dependencies = "[]";
    bool enabled_by_default = true;
    std::string game = "qvc";
    bool code = false;
    bool gamemode = false;
};

class ModOrder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qvc_order_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "mod_config");
        vantic::register_config_path(root_);
        context_ = std::make_unique<ModContext>(std::make_unique<CountingQueue>(list_saves_));
        // "qvc" is registered first and so has index 0, the index the tests later pass to
        // set_active_game_index.
        context_->register_game("qvc");
        context_->register_game("other");
        context_->set_mods_config_path(root_ / "mods.json");
        context_->print = [](const std::string&) {};
    }
    void TearDown() override {
        // The context goes first, so that its save thread and open mods are finished with the
        // folder before it is deleted.
        context_.reset();
        fs::remove_all(root_);
    }

    // Opens folder mods in the given order.
    void open(const std::vector<ModFixture>& mods) {
        for (const ModFixture& mod : mods) {
            fs::path folder = root_ / "mods" / mod.id;
            fs::create_directories(folder);
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // on disk before the mod is opened.
            std::ofstream(folder / "mod.json")
                << R"({"game_id":")" << mod.game << R"(","id":")" << mod.id << R"(","display_name":"x","version":")"
                << mod.version << R"(","authors":["a"],"minimum_vantic_version":"0.1.0","dependencies":)"
                << mod.dependencies << R"(,"enabled_by_default":)" << (mod.enabled_by_default ? "true" : "false")
                << R"(,"custom_gamemode":)" << (mod.gamemode ? "true" : "false") << "}";
            // A one-byte mod_syms.bin is enough to make the mod count as carrying code, which
            // means it cannot be toggled while mods are loaded.
            if (mod.code) std::ofstream(folder / "mod_syms.bin") << "x";
            std::string detail;
            // A failed ASSERT returns from open() only; the calling test goes on with the mods
            // opened so far.
            ASSERT_EQ(context_->open_mod_from_path(folder, detail, {}, true), ModOpenError::Good) << detail;
        }
    }

    // The result follows the order of the ids passed in, not the load order, so expected lists can
    // be written in a fixed order.
    Ids enabled(const Ids& ids) {
        Ids result;
        for (const auto& id : ids) {
            if (context_->is_mod_enabled(id)) result.push_back(id);
        }
        return result;
    }
    Ids auto_enabled(const Ids& ids) {
        Ids result;
        for (const auto& id : ids) {
            if (context_->is_mod_auto_enabled(id)) result.push_back(id);
        }
        return result;
    }

    fs::path root_;
    std::atomic<int> list_saves_{0};
    std::unique_ptr<ModContext> context_;
};

// Mods that the file does not list go in front of the listed ones and take their own
// enabled_by_default. Listed mods are enabled only if enabled_mods names them.
TEST_F(ModOrder, ModListFileGivesOrderAndEnables) {
    struct Case {
        const char* file;
        Ids order;
        Ids enabled;
    };
    // In the first row B is not listed, so it comes before C and A and is on by default, while C
    // is listed but not enabled. The 5 in the second row makes the whole file count for nothing,
    // giving the same result as no file. In the third row the unknown "ghost" and the second "A"
    // are skipped.
    const Case cases[] = {
        {R"({"mod_order":["C","A"],"enabled_mods":["A"]})", {"B", "C", "A"}, {"A", "B"}},
        {R"({"mod_order":["A",5]})", {"A", "B", "C"}, {"A", "B"}},
        {R"({"mod_order":["A","ghost","C","A"],"enabled_mods":["C","ghost"]})", {"B", "C", "A"}, {"B", "C"}},
        {nullptr, {"A", "B", "C"}, {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Nothing creates this folder, so the scan finds no mods and leaves the context without
        // those of the previous case.
        context_->scan_mod_folder(root_ / "empty");
        fs::remove(root_ / "mods.json");
        if (c.file) std::ofstream(root_ / "mods.json") << c.file;
        // The mods have to be open before the list is loaded, since the file only arranges and
        // enables mods that are there. C is the one that is off by default.
        open({{"A"}, {"B"}, {"C", "1.0.0", "[]", false}});
        context_->load_mods_config();
        EXPECT_EQ(context_->load_order_ids(), c.order);
        EXPECT_EQ(enabled({"A", "B", "C"}), c.enabled);
        // Applying a list that was just read must not ask for it to be written again.
        EXPECT_EQ(list_saves_.load(), 0);
    }
}

TEST_F(ModOrder, DependenciesAreAutoEnabledAndDropped) {
    // M needs D, and D needs E, so enabling M reaches E in two steps. N needs E directly, and O
    // has no part in it.
    open({{"M", "1.0.0", R"(["D:1.0.0"])"}, {"N", "1.0.0", R"(["E"])"}, {"D", "1.0.0", R"(["E"])"}, {"E"}, {"O"}});
    const Ids all{"M", "N", "D", "E", "O"};
    context_->enable_mod("M", true, true);
    EXPECT_EQ(auto_enabled(all), (Ids{"D", "E"}));
    context_->enable_mod("N", true, true);
    context_->enable_mod("M", false, true);
    // D was there only for M and is dropped with it, while E stays because N still needs it.
    EXPECT_EQ(auto_enabled(all), (Ids{"E"}));
    context_->enable_mod("N", false, true);
    EXPECT_EQ(auto_enabled(all), Ids{});
    context_->enable_mod("N", false, true);  // unchanged, still queues a save
    // The five saves are M on, N on, M off, N off and N off again. The dependencies switched on
    // and off along the way add none.
    EXPECT_EQ(list_saves_.load(), 5);
    context_->enable_mod("ghost", true, true);  // refused: no save
    EXPECT_EQ(list_saves_.load(), 5);
}

// With VersionCausesIssues the given version and older ones are blocked: 1.2.3 and 1.1.9 stay off,
// while 1.2.4 may be enabled. CausesIssues blocks "d" in spite of its high version. Only the
// successful call asks for a save.
TEST_F(ModOrder, DeprecatedModsStayDisabled) {
    open({{"a", "1.2.3"}, {"b", "1.1.9"}, {"c", "1.2.4"}, {"d", "9.9.9"}});
    for (const char* id : {"a", "b", "c"}) {
        context_->register_deprecated_mod(id, vantic::mods::DeprecationStatus::VersionCausesIssues, {1, 2, 3, {}});
    }
    context_->register_deprecated_mod("d", vantic::mods::DeprecationStatus::CausesIssues, {-1, -1, -1, {}});
    for (const char* id : {"a", "b", "c", "d"}) context_->enable_mod(id, true, true);
    EXPECT_EQ(enabled({"a", "b", "c", "d"}), Ids{"c"});
    EXPECT_EQ(list_saves_.load(), 1);
}

// "code" is refused because it carries code, and "foreign" because it belongs to another game.
// Neither refusal asks for a save, so the count is one.
TEST_F(ModOrder, WhileLoadedOnlyToggleableModsOfTheGameChange) {
    open({{"code", "1.0.0", "[]", true, "qvc", true}, {"plain"}, {"foreign", "1.0.0", "[]", true, "other"}});
    context_->set_active_game_index(0);
    for (const char* id : {"code", "plain", "foreign"}) context_->enable_mod(id, true, true);
    // All three fixtures are enabled by default, but opening a mod does not apply that;
    // load_mods_config does, and it is not called here.
    EXPECT_EQ(enabled({"code", "plain", "foreign"}), Ids{"plain"});
    EXPECT_EQ(list_saves_.load(), 1);
}

// The index counts only mods of the named game, or all mods when the game is empty. An unknown
// mod, or one of another game, leaves the order alone.
TEST_F(ModOrder, SetModIndex) {
    struct Case {
        const char* game;
        const char* mod;
        std::uint64_t index;
        Ids order;
    };
    // Each row starts from A, B, C, D, X, where X belongs to "other". Moving A to 2 gives B, C, A,
    // D, since the position is counted with A taken out. Index 99 is past the end and puts B
    // behind everything, X included. X at 0 within "other" does not move, as it is the only mod of
    // that game.
    const Case cases[] = {
        {"qvc", "A", 2, {"B", "C", "A", "D", "X"}},     {"qvc", "D", 1, {"A", "D", "B", "C", "X"}},
        {"qvc", "B", 99, {"A", "C", "D", "X", "B"}},    {"qvc", "A", 0, {"A", "B", "C", "D", "X"}},
        {"qvc", "X", 0, {"A", "B", "C", "D", "X"}},  // a mod of another game: ignored
        {"", "X", 0, {"X", "A", "B", "C", "D"}},        {"other", "X", 0, {"A", "B", "C", "D", "X"}},
        {"qvc", "ghost", 0, {"A", "B", "C", "D", "X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mod) + " to " + std::to_string(c.index));
        context_->scan_mod_folder(root_ / "empty");
        open({{"A"}, {"B"}, {"C"}, {"D"}, {"X", "1.0.0", "[]", true, "other"}});
        context_->set_mod_index(c.game, c.mod, c.index);
        EXPECT_EQ(context_->load_order_ids(), c.order);
    }
}

}  // namespace

namespace {

// What the texture-pack host is told, in order.
struct RecordingHost final : vantic::mods::TexturePackHost {
    void enable_texture_pack(ModContext&, const vantic::mods::ModHandle& mod) override {
        calls.push_back("enable " + mod.manifest.mod_id);
    }
    void disable_texture_pack(const vantic::mods::ModHandle& mod) override {
        calls.push_back("disable " + mod.manifest.mod_id);
    }
    void trigger_texture_pack_update() override { calls.push_back("update"); }
    std::vector<std::string> calls;
};

TEST_F(ModOrder, TexturePacksReachTheirHost) {
    RecordingHost host;
    // The content type is registered before the scan, because mods are matched to content types
    // when they are opened.
    auto type = vantic::mods::register_texture_pack_content(*context_, host);
    fs::create_directories(root_ / "mods");
    for (const char* name : {"p1", "p2"}) {
        // A "pmz" without manifest opens with its file name as id.
        const std::string command =
            "cd '" + root_.string() + "' && echo '{}' > prismo.json && zip -q mods/" + name + ".pmz prismo.json";
        // The packs are built with the system's zip program, so the test fails here on a machine
        // without one.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The scan returns the errors it met, so an empty result means both packs opened.
    EXPECT_TRUE(context_->scan_mod_folder(root_ / "mods").empty());
    ASSERT_NE(context_->find_mod("p1"), nullptr);
    EXPECT_EQ(context_->find_mod("p1")->content_type_ids, (std::vector<std::uint64_t>{type}));
    context_->enable_mod("p1", true, false);  // not loaded: no callback
    context_->set_active_game_index(0);
    context_->enable_mod("p2", true, false);
    context_->set_mod_index("qvc", "p2", 0);
    context_->enable_mod("p1", false, false);
    // Enabling p2 reports the pack, moving it reports only an update, and disabling p1 reports p1.
    // p1 was enabled before the game became active and is not announced later.
    EXPECT_EQ(host.calls, (Ids{"enable p2", "update", "disable p1"}));
}

Ids ids_of(const std::vector<vantic::mods::ModDetails>& details) {
    Ids ids;
    for (const auto& d : details) ids.push_back(d.mod_id);
    return ids;
}

TEST_F(ModOrder, DetailsFollowLoadOrderAndGame) {
    open({{.id = "a"}, {.id = "b", .game = "other", .gamemode = true}, {.id = "c", .code = true, .gamemode = true}});
    EXPECT_EQ(ids_of(context_->get_all_mod_details("")), (Ids{"a", "b", "c"}));
    EXPECT_EQ(ids_of(context_->get_all_mod_details("qvc")), (Ids{"a", "c"}));
    EXPECT_EQ(ids_of(context_->get_all_mod_details("unregistered")), Ids{});
    context_->set_mod_index("", "c", 0);
    EXPECT_EQ(ids_of(context_->get_all_mod_details("")), (Ids{"c", "a", "b"}));
    EXPECT_EQ(context_->get_mod_order_index("c"), 0u);
    // The number is the mod's index by order of opening, not a position. "c" was opened third, so
    // it keeps index 2 although it now loads first.
    EXPECT_EQ(context_->get_mod_order_index(std::uint64_t{2}), 0u);
    // A mod carrying code may not change while mods are loaded; one without content may.
    EXPECT_TRUE(context_->get_details_for_mod("a")->runtime_toggleable);
    EXPECT_FALSE(context_->get_details_for_mod("c")->runtime_toggleable);
    // With true, disabled mods count as well, so both "b" and "c" are included; with false only
    // enabled ones do. "b" belongs to "other" and therefore never counts for "qvc".
    EXPECT_EQ(context_->game_mode_count("", true), 2u);
    EXPECT_EQ(context_->game_mode_count("qvc", true), 1u);
    EXPECT_EQ(context_->game_mode_count("", false), 0u);
    context_->enable_mod("b", true, false);
    EXPECT_EQ(context_->game_mode_count("", false), 1u);
    EXPECT_EQ(context_->game_mode_count("qvc", false), 0u);
}

TEST_F(ModOrder, QueriesAnswerEmptyForUnknownIdsAndIndices) {
    open({{.id = "a"}});
    const auto unknown_version = context_->get_mod_deprecation_version("zz");
    EXPECT_EQ(unknown_version.to_string(), "-1.-1.-1");
    // -5.0.0 is lower than the -1.-1.-1 returned for an unknown id, so comparing versions alone
    // would call it deprecated. The missing record has to decide.
    EXPECT_FALSE(context_->is_mod_deprecated("zz", {-5, 0, 0, {}}));
    EXPECT_EQ(context_->get_mod_deprecation_status("zz"), vantic::mods::DeprecationStatus::NotDeprecated);
    EXPECT_FALSE(context_->get_details_for_mod("zz"));
    EXPECT_TRUE(context_->get_mod_thumbnail("zz").empty());
    EXPECT_EQ(context_->get_mod_order_index("zz"), vantic::mods::no_position);
    EXPECT_EQ(context_->get_mod_filename("zz"), fs::path());
    // The lookup takes the bare file name; the full path of the same mod finds nothing.
    EXPECT_EQ(context_->get_mod_id_from_filename("a"), "a");
    EXPECT_EQ(context_->get_mod_id_from_filename(root_ / "mods" / "a"), "");
    EXPECT_EQ(context_->get_mod_id_from_filename(""), "");
    EXPECT_EQ(context_->get_mod_filename("a"), root_ / "mods" / "a");
    // Only index 0 exists, so 1 is the first index past the end and no_position is the marker
    // value. Both must give the empty answer of each query.
    for (std::uint64_t index : {std::uint64_t{1}, vantic::mods::no_position}) {
        EXPECT_EQ(context_->get_mod_id(index), "");
        EXPECT_EQ(context_->get_mod_display_name(index), "");
        EXPECT_EQ(context_->get_mod_path(index), fs::path());
        EXPECT_EQ(context_->get_mod_order_index(index), vantic::mods::no_position);
        EXPECT_EQ(context_->get_mod_import_info(index, 0), (std::pair<std::string, std::string>{}));
        EXPECT_EQ(context_->is_dependency_met(index, "a"), vantic::mods::DependencyState::NotDeclared);
    }
    EXPECT_EQ(context_->get_mod_id(0), "a");
    EXPECT_EQ(context_->get_mod_version(0).to_string(), "1.0.0");
}

// A loaded version equal to or above the requested one meets the dependency, with no upper limit.
// The label is ignored, so 1.2.0-beta satisfies 1.2.0.
TEST_F(ModOrder, DependencyStateComparesTheLoadedVersion) {
    using vantic::mods::DependencyState;
    const struct {
        const char* loaded_version;
        DependencyState state;
    } cases[] = {{"1.1.9", DependencyState::VersionTooOld},
                 {"1.2.0", DependencyState::Met},
                 {"1.2.0-beta", DependencyState::Met},
                 {"2.0.0", DependencyState::Met}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loaded_version);
        fs::remove_all(root_ / "mods");
        // The ids are the same in each case, so the earlier mods must be closed before lib is
        // opened with another version.
        context_->close_mods();
        open({{.id = "user", .dependencies = R"(["lib:1.2.0"])"}, {.id = "lib", .version = c.loaded_version}});
        // A declared dependency that is open but not loaded is kept apart from one that was never
        // declared.
        EXPECT_EQ(context_->is_dependency_met(0, "lib"), DependencyState::NotLoaded);
        EXPECT_EQ(context_->is_dependency_met(0, "other"), DependencyState::NotDeclared);
        // The map stands in for a real load and gives each id its index by order of opening.
        context_->set_loaded_mod_indices({{"user", 0}, {"lib", 1}});
        EXPECT_EQ(context_->is_dependency_met(0, "lib"), c.state);
        context_->unload_mods();
        EXPECT_EQ(context_->is_dependency_met(0, "lib"), DependencyState::NotLoaded);
    }
}

// Hands out function i as the i-th of a small table and counts events from 100.
class FakeCode final : public vantic::mods::ModCodeHandle {
public:
    bool good() override { return true; }
    std::uint32_t get_api_version() override { return 1; }
    void set_imported_function(std::uint64_t, vantic::mods::GenericFunction) override {}
    vantic::mods::CodeModLoadError populate_reference_symbols(const N64Vantic::Context&, std::string&) override {
        return {};
    }
    std::uint32_t get_base_event_index() override { return 100; }
    void set_local_section_address(std::uint64_t, std::int32_t) override {}
    // The index is not checked, so only 0 to 2 may be asked for.
    vantic::mods::GenericFunction get_function_handle(std::uint64_t index) override { return table[index]; }

    // The three functions are told apart by address and are not called by the test.
    static void f0(std::uint8_t*, vantic_context*) {}
    static void f1(std::uint8_t*, vantic_context*) {}
    static void f2(std::uint8_t*, vantic_context*) {}
    static constexpr vantic_func_t table[] = {f0, f1, f2};
};

TEST(ModHandleRecord, FirstExportAndEventNamesWinAndTranslatedExportsComeFirst) {
    ModContext context;
    vantic::mods::ModHandle mod(context, {}, {}, {}, {}, {});
    EXPECT_TRUE(mod.runtime_toggleable);
    auto& tc = *mod.translator_context;
    // The repeated "draw" has function index 2. It still counts in num_exports, but the name keeps
    // pointing to index 0.
    for (const char* name : {"draw", "update", "draw"}) tc.functions.emplace_back().name = name;
    tc.exported_funcs = {0, 1, 2};
    for (const char* name : {"on_frame", "on_load", "on_frame"}) tc.event_symbols.emplace_back().name = name;
    mod.populate_exports();
    mod.populate_events();
    EXPECT_EQ(mod.num_exports(), 3u);
    EXPECT_EQ(mod.export_indices, (std::map<std::string, std::uint64_t>{{"draw", 0}, {"update", 1}}));
    EXPECT_EQ(mod.event_indices, (std::map<std::string, std::uint64_t>{{"on_frame", 0}, {"on_load", 1}}));
    // Translated exports are fetched through the code handle by function index, so it must be set
    // before the lookups below.
    mod.code_handle = std::make_unique<FakeCode>();
    // This entry has the same name as a translated export but another function, so the lookup
    // shows which one wins: f0, not f2.
    mod.native_exports["draw"] = FakeCode::f2;
    mod.native_exports["native_only"] = FakeCode::f2;
    vantic::mods::GenericFunction found;
    ASSERT_TRUE(mod.get_export_function("draw", found));
    EXPECT_EQ(std::get<vantic_func_t>(found), FakeCode::f0);
    ASSERT_TRUE(mod.get_export_function("native_only", found));
    EXPECT_EQ(std::get<vantic_func_t>(found), FakeCode::f2);
    EXPECT_FALSE(mod.get_export_function("missing", found));
    std::uint64_t event = 0;
    ASSERT_TRUE(mod.get_global_event_index("on_load", event));
    // "on_load" is the mod's event 1, and the code handle's base of 100 is added to it.
    EXPECT_EQ(event, 101u);
    EXPECT_FALSE(mod.get_global_event_index("missing", event));
}

}  // namespace
