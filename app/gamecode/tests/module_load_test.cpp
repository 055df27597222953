/*
 * Tests how the host takes in a built game module: refusals and their texts, the tables both sides
 * exchange, the stamp that marks a module as current, and the callbacks for threads and microcode.
 * The glue fixture opens a real shared object, whose exported probes report the host table as the
 * module sees it, to be compared with the host's own addresses. Tests that need a changed table
 * copy the fixture's imports and run qvc_game_init again with the copy before they call a probe.
 * The stamp tests need no module, only small files in a temporary folder.
 */
#include "module_load.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "app/startup/game_callbacks.h"
#include "base/contracts/console_records.h"
#include "base/platform/dynlib.h"
#include "console/runtime/abi_services.h"
#include "console/runtime/io_library_calls.h"
#include "console/runtime/library_calls.h"
#include "gamecode_test_support.h"
#include "host_table.h"

namespace qvc::gamecode::testing {
namespace {

const fs::path modules = QVC_TEST_MODULE_DIR;

// One module file that must be refused, and the whole error text expected for it.
struct LoadCase {
    const char* file;
    const char* expected;
};

TEST(GamecodeOpenModule, ReportsEveryRefusalWithItsText) {
    // A non-zero answer from the initialiser appears in the text with its sign, while the
    // different stamp faults share one text.
    const LoadCase cases[] = {
        {"code_minus7.so", "The game module does not match this version (code -7)."},
        {"code_12.so", "The game module does not match this version (code 12)."},
        {"null_stamp.so", "The game module is from another version."},
        {"other_stamp.so", "The game module is from another version."},
        {"longer_stamp.so", "The game module is from another version."},
        {"no_init.so", "The game module is invalid (no qvc_game_init)."},
    };
    const HostImports imports = make_host_imports();
    for (const LoadCase& c : cases) {
        // Fresh for each case, so no error text or loaded library carries over from the one
        // before.
        ModuleExports exports{};
        platform::DynamicLibrary library;
        std::string error;
        EXPECT_FALSE(detail::open_module(modules / c.file, "test-stamp", imports, exports, library, error)) << c.file;
        EXPECT_EQ(error, c.expected) << c.file;
    }
    ModuleExports exports{};
    platform::DynamicLibrary library;
    std::string error;
    // The counterpart to the refusals: the same call with the same stamp succeeds, so the cases
    // above fail because of their module and not the set-up.
    EXPECT_TRUE(detail::open_module(modules / "good_stamp.so", "test-stamp", imports, exports, library, error))
        << error;
}

TEST(GamecodeOpenModule, FileThatIsNoModuleCannotBeLoaded) {
    TempFolder dir;
    write_text(dir.path() / "qvc_game.so", "not a shared object");
    ModuleExports exports{};
    platform::DynamicLibrary library;
    std::string error;
    EXPECT_FALSE(detail::open_module(dir.path() / "qvc_game.so", "s", make_host_imports(), exports, library, error));
    // Only the start and the end of the text are compared, because the error value between them
    // comes from the platform.
    const std::string prefix = "Could not load " + detail::path_u8(dir.path() / "qvc_game.so") + " (error ";
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" check.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_EQ(error.substr(error.size() - 2), ").");
}

// The glue built as the pipeline builds it, read from its own side.
class GamecodeGlueModule : public ::testing::Test {
protected:
    void SetUp() override {
        imports = make_host_imports();
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can
        // count on a module that is open and initialised.
        ASSERT_TRUE(detail::open_module(modules / "glue_probe.so", "test-stamp", imports, exports, library, error))
            << error;
    }
    template <typename T>
    T probe(const char* name) {
        // Nothing checks T against the symbol: it has to be the exact pointer type of the exported
        // function, or the call is undefined.
        return reinterpret_cast<T>(library.symbol(name));
    }
    HostImports imports{};
    ModuleExports exports{};
    // exports holds pointers into this library, so they are good only while it stays loaded.
    platform::DynamicLibrary library;
};

// Pairs each name with the host's function address and asks the module what it finds under that
// name. If the two sides disagreed on the order of slots, a name would come back with another
// function's address.
TEST_F(GamecodeGlueModule, SeesEveryHostTableSlotUnderItsOwnName) {
    std::map<std::string, const void*> host;
// HOST_ENTRY(osSendMesg) stores the address of osSendMesg_vantic under the key "osSendMesg", the
// spelling the module's list uses.
#define HOST_ENTRY(name) host[#name] = reinterpret_cast<const void*>(&name##_vantic);
    // clang-format off
    HOST_ENTRY(__osDisableInt)
    HOST_ENTRY(__osMotorAccess)
    HOST_ENTRY(__osRestoreInt)
    HOST_ENTRY(__osSetFpcCsr)
    HOST_ENTRY(__osSpSetPc)
    HOST_ENTRY(osAiGetLength)
    HOST_ENTRY(osAiGetStatus)
    HOST_ENTRY(osAiSetFrequency)
    HOST_ENTRY(osAiSetNextBuffer)
    HOST_ENTRY(osContGetReadData)
    HOST_ENTRY(osContInit)
    HOST_ENTRY(osContStartReadData)
    HOST_ENTRY(osCreateMesgQueue)
    HOST_ENTRY(osCreatePiManager)
    HOST_ENTRY(osCreateThread)
    HOST_ENTRY(osCreateViManager)
    HOST_ENTRY(osDestroyThread)
    HOST_ENTRY(osEPiRawStartDma)
    HOST_ENTRY(osGetCount)
    HOST_ENTRY(osGetThreadPri)
    HOST_ENTRY(osGetTime)
    HOST_ENTRY(osInitialize)
    HOST_ENTRY(osInvalDCache)
    HOST_ENTRY(osInvalICache)
    HOST_ENTRY(osJamMesg)
    HOST_ENTRY(osMotorInit)
    HOST_ENTRY(osPiStartDma)
    HOST_ENTRY(osRecvMesg)
    HOST_ENTRY(osSendMesg)
    HOST_ENTRY(osSetEventMesg)
    HOST_ENTRY(osSetIntMask)
    HOST_ENTRY(osSetThreadPri)
    HOST_ENTRY(osSetTimer)
    HOST_ENTRY(osSpTaskLoad)
    HOST_ENTRY(osSpTaskStartGo)
    HOST_ENTRY(osSpTaskYield)
    HOST_ENTRY(osSpTaskYielded)
    HOST_ENTRY(osStartThread)
    HOST_ENTRY(osStopThread)
    HOST_ENTRY(osUnmapTLBAll)
    HOST_ENTRY(osViBlack)
    HOST_ENTRY(osViGetCurrentFramebuffer)
    HOST_ENTRY(osViGetNextFramebuffer)
    HOST_ENTRY(osViSetEvent)
    HOST_ENTRY(osViSetMode)
    HOST_ENTRY(osViSetSpecialFeatures)
    HOST_ENTRY(osViSetYScale)
    HOST_ENTRY(osViSwapBuffer)
    HOST_ENTRY(osVirtualToPhysical)
    HOST_ENTRY(osWritebackDCacheAll)
    HOST_ENTRY(osWritebackDCache)
    // clang-format on
#undef HOST_ENTRY
    auto name_of = probe<const char* (*)(int)>("probe_library_name");
    auto entry_of = probe<const void* (*)(const char*)>("probe_library_entry");
    ASSERT_TRUE(name_of && entry_of);
    int count = 0;
    // Walks the module's list until the probe answers null; count then equals the number of names
    // seen.
    for (const char* name = name_of(0); name != nullptr; name = name_of(++count)) {
        // Checked before host[name] is read, since operator[] would quietly add a null entry for
        // an unknown name.
        ASSERT_TRUE(host.contains(name)) << name;
        EXPECT_EQ(entry_of(name), host[name]) << name;
    }
    // Matches the 51 HOST_ENTRY lines above, so a list that ends early is noticed as well.
    EXPECT_EQ(count, 51);

    auto field = probe<const void* (*)(const char*)>("probe_host_function");
    // The left side is the module's field name. Where the host's field is called differently, as
    // exe_cop0_w is for cop0_w, equal addresses show that both names mean the same place in the
    // table.
    const std::pair<const char*, const void*> functions[] = {
        {"cop0_w", reinterpret_cast<const void*>(imports.exe_cop0_w)},
        {"cop0_r", reinterpret_cast<const void*>(imports.exe_cop0_r)},
        {"switch_error", reinterpret_cast<const void*>(imports.exe_switch_error)},
        {"do_break", reinterpret_cast<const void*>(imports.exe_do_break)},
        {"get_function", reinterpret_cast<const void*>(imports.exe_get_function)},
        {"syscall", reinterpret_cast<const void*>(imports.exe_syscall)},
        {"pause_self", reinterpret_cast<const void*>(imports.exe_pause_self)},
        {"ws_on_bg_load", reinterpret_cast<const void*>(&qvc_ws_on_bg_load)},
        {"memcpy", reinterpret_cast<const void*>(&exe_memcpy)},
        {"memmove", reinterpret_cast<const void*>(&exe_memmove)},
        {"memset", reinterpret_cast<const void*>(&exe_memset)},
        {"memcmp", reinterpret_cast<const void*>(&exe_memcmp)},
        {"vprintf", reinterpret_cast<const void*>(&exe_vprintf)},
        {"fegetround", reinterpret_cast<const void*>(&exe_fegetround)},
        {"fesetround", reinterpret_cast<const void*>(&exe_fesetround)},
        {"sqrtf", reinterpret_cast<const void*>(&exe_sqrtf)},
        {"sqrt", reinterpret_cast<const void*>(&exe_sqrt)},
        {"abort", reinterpret_cast<const void*>(&exe_abort)},
    };
    for (const auto& [name, expected] : functions) {
        EXPECT_EQ(field(name), expected) << name;
    }
}

TEST_F(GamecodeGlueModule, FillsTheExportsRecord) {
    ASSERT_NE(exports.stamp, nullptr);
    EXPECT_STREQ(exports.stamp, "test-stamp");
    EXPECT_EQ(exports.sections.num_code_sections, 2u);
    EXPECT_EQ(exports.sections.total_num_sections, 2u);
    EXPECT_EQ(exports.overlays.len, 2u);
    ASSERT_NE(exports.boot_entry, nullptr);
    vantic_context ctx{};
    exports.boot_entry(nullptr, &ctx);
    // The first boot call in this library gives 1. The other translated function would give 7, so
    // this also shows that the right one was exported.
    EXPECT_EQ(ctx.r2, 1u);
    ASSERT_NE(exports.dmem, nullptr);
    // The microcode adds one to its own dmem[0], so reading 42 back proves that the exported
    // pointer and the microcode share one buffer. The return value is 1 because the address passed
    // is 0.
    exports.dmem[0] = 41;
    EXPECT_EQ(exports.audio_microcode(nullptr, 0), 1u);
    EXPECT_EQ(exports.dmem[0], 42);
}

// The host reorders the section table it is given; the module hands over storage that may be written.
TEST_F(GamecodeGlueModule, SectionTableIsWritable) {
    SectionTableEntry* table = exports.sections.code_sections;
    ASSERT_NE(table, nullptr);
    // The fake table starts with ROM address 0x2000, then 0x1000. The swap writes both entries and
    // would crash if the table lay in read-only memory.
    std::swap(table[0], table[1]);
    EXPECT_EQ(table[0].rom_addr, 0x1000u);
    EXPECT_EQ(table[1].rom_addr, 0x2000u);
}

TEST_F(GamecodeGlueModule, ForwardsThroughTheTable) {
    // Static because a lambda without captures is needed to convert to a plain function pointer,
    // and such a lambda can still reach static variables.
    static int sends = 0;
    static int memsets = 0;
    // A copy of the real table: the entries that are not replaced below keep working, as the
    // square root at the end shows.
    HostImports fake = imports;
    // Slot 28 is osSendMesg, the 29th name in the list above, counted from zero. Adding r4 shows
    // that the caller's context arrives and not just that a call was made.
    fake.library[28] = [](std::uint8_t*, vantic_context* ctx) { sends += static_cast<int>(ctx->r4); };
    fake.exe_memset = [](void* to, int value, std::size_t count) {
        ++memsets;
        return std::memset(to, value, count);
    };
    auto init = probe<GameInitFunction>("qvc_game_init");
    ModuleExports again{};
    // Has to be set before the call: the initialiser compares it with its own record size and
    // answers 4 on a mismatch.
    again.size = sizeof(ModuleExports);
    // Runs the initialiser of a module that is already set up, so that its forwarders use the
    // replaced entries from here on.
    ASSERT_EQ(init(&fake, &again), 0);
    vantic_context ctx{};
    ctx.r4 = 5;
    probe<void (*)(std::uint8_t*, vantic_context*)>("probe_send_mesg")(nullptr, &ctx);
    EXPECT_EQ(sends, 5);
    char buffer[4] = {};
    // Fills three of the four zeroed bytes; the last one stays as the terminator that the string
    // comparison needs.
    probe<void* (*)(void*, int, std::size_t)>("probe_memset")(buffer, 'x', 3);
    EXPECT_EQ(memsets, 1);
    EXPECT_STREQ(buffer, "xxx");
    EXPECT_EQ(probe<double (*)(double)>("probe_sqrt")(9.0), 3.0);
}

// Translated code calls the border hook by name with the cartridge offset in a1, sign-extended like every 32-bit
// value in a register; the host function at 0x1D8 receives its 32 bits.
TEST_F(GamecodeGlueModule, TranslatedBorderHookCallReachesTheHostFunction) {
    static std::vector<std::uint32_t> offsets;
    HostImports fake = imports;
    fake.ws_on_bg_load = [](const void*, std::uint32_t offset) { offsets.push_back(offset); };
    auto init = probe<GameInitFunction>("qvc_game_init");
    ModuleExports again{};
    again.size = sizeof(ModuleExports);
    ASSERT_EQ(init(&fake, &again), 0);
    auto call = probe<void (*)(std::uint8_t*, vantic_context*)>("probe_bg_load");
    // The first value fits in 32 bits. The second is 0x80000004 sign-extended to 64 bits, and its
    // upper half must be dropped on the way.
    for (const gpr a1 : {gpr{0xBD3C0}, gpr{0xFFFFFFFF80000004ull}}) {
        vantic_context ctx{};
        // A different value in r4, so a forwarder that passed the wrong register would show up in
        // offsets.
        ctx.r4 = 0x1234;
        ctx.r5 = a1;
        call(nullptr, &ctx);
    }
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0xBD3C0, 0x80000004}));
}

TEST_F(GamecodeGlueModule, RefusesATableOfAnotherLayout) {
    auto init = probe<GameInitFunction>("qvc_game_init");
    // Each case spoils one field of an otherwise valid pair, so the code returned tells which
    // check refused: 2 for the ABI version, 3 for the size of the host table, 4 for the size of
    // the exports record.
    const std::pair<std::function<void(HostImports&, ModuleExports&)>, int> cases[] = {
        {[](HostImports& t, ModuleExports&) { t.abi_version = 2; }, 2},
        {[](HostImports& t, ModuleExports&) { t.size = 552; }, 3},
        {[](HostImports&, ModuleExports& e) { e.size = 72; }, 4},
    };
    for (const auto& [change, code] : cases) {
        // Taken anew for each case, so the change made by one does not reach the next.
        HostImports t = imports;
        ModuleExports e{};
        e.size = sizeof(ModuleExports);
        change(t, e);
        EXPECT_EQ(init(&t, &e), code);
    }
}

TEST(GamecodeHostFunctions, SquareRootsTakeTheInstructionOrTheLibrary) {
    EXPECT_EQ(exe_sqrtf(4.0f), 2.0f);
    // NaN compares unequal even to itself, so the result for a negative input can only be checked
    // with isnan.
    EXPECT_TRUE(std::isnan(exe_sqrtf(-1.0f)));
    // 2.25 and 1.5 are exact in binary, which allows a comparison without tolerance.
    EXPECT_EQ(exe_sqrt(2.25), 1.5);
    EXPECT_TRUE(std::isnan(exe_sqrt(-1.0)));
    EXPECT_TRUE(std::isnan(exe_sqrt(NAN)));
}

// Expects a process for which no module has been prepared; load must then give its reason in error
// and leave nothing loaded.
TEST(GamecodeLoad, NothingPreparedMeansNotCurrent) {
    std::string error;
    EXPECT_FALSE(qvc::gamecode::module_is_current());
    EXPECT_FALSE(qvc::gamecode::load(error));
    EXPECT_EQ(error, "The game has not been prepared yet.");
    EXPECT_FALSE(qvc::gamecode::is_loaded());
    EXPECT_FALSE(qvc::gamecode::is_static());
}

TEST(GamecodeLoad, StampWithALineEndIsNotCurrent) {
    TempFolder dir;
    // The content does not matter to this check: a plain text file is enough as long as the stamp
    // beside it matches.
    write_text(dir.path() / "qvc_game.so", "module");
    write_text(dir.path() / "stamp.txt", "stamp\n");
    // The stamp is compared byte for byte, so one trailing line end already makes the module out
    // of date.
    EXPECT_FALSE(detail::module_is_current_in(dir.path(), "stamp"));
    write_text(dir.path() / "stamp.txt", "stamp");
    EXPECT_TRUE(detail::module_is_current_in(dir.path(), "stamp"));
    // expected_stamp_for answers with an empty text when the image is missing or is not the
    // expected one, and that must not pass as current.
    EXPECT_FALSE(detail::module_is_current_in(dir.path(), ""));
    // A matching stamp without the module file beside it is not enough.
    fs::remove(dir.path() / "qvc_game.so");
    EXPECT_FALSE(detail::module_is_current_in(dir.path(), "stamp"));
}

TEST(GamecodeLoad, ExpectedStampNamesVersionImageAndTranslator) {
    TempFolder dir;
    write_text(dir.path() / "image.z64", "abc");
    // SHA-1 of the three bytes "abc" written above.
    const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    std::string digits;
    // The last argument is optional: given a string, it receives the digest found in the image;
    // the calls below pass null.
    EXPECT_EQ(detail::expected_stamp_for(dir.path() / "image.z64", sha1, QVC_PROGRAM_VERSION, &digits),
              "qvc-gamecode abi=1 app=" QVC_PROGRAM_VERSION " rom=" + sha1 + " gen=n64vantic-ffb39cd");
    EXPECT_EQ(digits, sha1);
    // An image whose digest is not the expected one gets an empty stamp, and so does a missing
    // image.
    EXPECT_EQ(detail::expected_stamp_for(dir.path() / "image.z64", std::string(40, '0'), QVC_PROGRAM_VERSION, nullptr),
              "");
    EXPECT_EQ(detail::expected_stamp_for(dir.path() / "missing.z64", sha1, QVC_PROGRAM_VERSION, nullptr), "");
}

// The image's digest is kept between calls; an image rewritten in place, even to the same size, is hashed again.
TEST(GamecodeLoad, ExpectedStampFollowsAnImageRewrittenInPlace) {
    TempFolder dir;
    const fs::path image = dir.path() / "image.z64";
    const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d",
                      abd = "cb4cc28df0fdbe0ecf9d9662e294b118092a5735";
    write_text(image, "abc");
    // The first call hashes "abc", which gives the later calls a kept digest that could go stale.
    EXPECT_NE(detail::expected_stamp_for(image, abc, QVC_PROGRAM_VERSION, nullptr), "");
    const fs::file_time_type written = fs::last_write_time(image);
    write_text(image, "abd");
    // Coarse file times could leave the rewrite at the same time; the installer's copy is always later.
    fs::last_write_time(image, written + std::chrono::seconds(1));
    std::string digits;
    // The file now holds "abd". A digest left over from the first call would still match abc here
    // and wrongly give a stamp.
    EXPECT_EQ(detail::expected_stamp_for(image, abc, QVC_PROGRAM_VERSION, &digits), "");
    EXPECT_NE(detail::expected_stamp_for(image, abd, QVC_PROGRAM_VERSION, &digits), "");
    EXPECT_EQ(digits, abd);
    fs::remove(image);
    // A kept digest must not stand in for a file that is gone.
    EXPECT_EQ(detail::expected_stamp_for(image, abd, QVC_PROGRAM_VERSION, nullptr), "");
}

TEST(GamecodeBootEntryDeathTest, WithoutAModuleTheProgramEnds) {
    // The call runs in a child process, so its exit with code 1 does not end the test program. The
    // text is a regular expression matched against what the child wrote to stderr.
    EXPECT_EXIT(qvc_gamecode_entrypoint(nullptr, nullptr), ::testing::ExitedWithCode(1),
                "The game has not been prepared yet. Start it from the launcher.");
}

TEST(GamecodeGameCallbacks, ThreadNamesAndMicrocode) {
    // Id 0 does not settle the name: priority 254 gives VIMGR, 150 gives PIMGR, and 10 falls back
    // to the number. Ids 1, 3, 17, 18 and 19 have names of their own, while 2 and -1 are shown as
    // numbers.
    struct Case {
        std::int32_t id;
        std::int32_t priority;
        const char* expected;
    } cases[] = {
        {0, 254, "[Game] VIMGR"},    {0, 150, "[Game] PIMGR"},        {0, 10, "[Game] 0"},
        {1, 0, "[Game] IDLE"},       {3, 10, "[Game] MAIN"},          {17, 1, "[Game] SCHED_AUDIO"},
        {18, 1, "[Game] SCHED_GFX"}, {19, 1, "[Game] SCHED_RETRACE"}, {2, 1, "[Game] 2"},
        {-1, 1, "[Game] -1"},
    };
    for (const Case& c : cases) {
        OSThread thread{};
        thread.id = c.id;
        thread.priority = c.priority;
        EXPECT_EQ(qvc::get_game_thread_name(&thread), c.expected);
    }
    OSTask task{};
    task.type = 2;
    EXPECT_NE(qvc::get_rsp_microcode(&task), nullptr);
    task.type = 7;
    ::testing::internal::CaptureStderr();
    // An unknown type is answered with null and one line on stderr, which is captured only around
    // this call.
    EXPECT_EQ(qvc::get_rsp_microcode(&task), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown task: 7\n");
    // This is 0x80000400 read as a signed 32-bit number: -2147483648 + 1024.
    EXPECT_EQ(qvc::get_entrypoint_address(), -2147482624);
}

}  // namespace
}  // namespace qvc::gamecode::testing
