/*
 * Prints a MIPS program's functions as C, compiles them into a shared library and calls them in
 * this process. build goes from the program image through translated.c and translated.so to a
 * table of guest addresses and host pointers, then reserves the guest memory. Each run resets that
 * one memory and enters the library through oracle_enter, so runs of the same object must not
 * overlap. translated_differences puts the same blocks through QEMU and this path and reports
 * where they differ.
 */
#include "translated.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "base/platform/dynlib.h"
#include "program_image.h"
#include "translator/cgenerator/cgenerator.h"

namespace oracle {

namespace fs = std::filesystem;

using EnterFn = int (*)(vantic_func_t, uint8_t*, vantic_context*);
using MessageFn = const char* (*)();

// Holds what must outlive build. The entry, the message hook and the function table all point into
// the loaded library, so they are usable only while `lib` stays open.
struct TranslatedProgram::Impl {
    Abi abi = Abi::O32;
    platform::DynamicLibrary lib;
    EnterFn enter = nullptr;
    MessageFn message = nullptr;
    FunctionTable functions;
    std::vector<LoadedSection> sections;
    GuestMemory memory;
};

std::unique_ptr<TranslatedProgram> TranslatedProgram::build(const MipsProgram& program, const fs::path& dir,
                                                            std::string* error, const std::vector<std::string>& flags,
                                                            const std::string& compiler) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<TranslatedProgram>();
    };
    std::unique_ptr<TranslatedProgram> self(new TranslatedProgram());
    self->impl_ = std::make_unique<Impl>();
    Impl& impl = *self->impl_;
    impl.abi = program.abi;
    ProgramImage image;
    if (!image.load(program, dir, error)) return nullptr;
    // The sections are kept because each run writes their initial bytes again; the context stays
    // with the local image and is needed only until build ends.
    impl.sections = std::move(image.sections);
    N64Vantic::Context& context = image.context;
    // Prefixed so no translated name meets one of the host's C library; compiler clones carry dots.
    for (N64Vantic::Function& f : context.functions) {
        // A clone named "foo.part.0" becomes "mips_foo_part_0". The new name serves both as the C
        // identifier and for the symbol lookup after loading.
        f.name = "mips_" + f.name;
        std::replace_if(
            f.name.begin(), f.name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    }

    std::ostringstream c;
    c << "#include \"vantic_translated.h\"\n\n";
    // All prototypes come first so that a function can call one printed after it.
    for (const auto& f : context.functions) c << "void " << f.name << "(uint8_t* rdram, vantic_context* ctx);\n";
    // One list for the single section. After translation it must be empty: an entry is a call
    // target at which no known function starts, and the printed C would have no body for it.
    std::vector<std::vector<uint32_t>> statics(1);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream one;
        if (!N64Vantic::vanticile_function(context, i, one, statics, false)) {
            return fail("translation failed for " + context.functions[i].name);
        }
        c << "\n" << one.str();
    }
    if (!statics[0].empty()) return fail(fmt::format("call into the middle of a function at 0x{:08X}", statics[0][0]));
    // The two arrays share one order, so index i pairs an address with its function. The closing 0
    // keeps them non-empty even for a program without functions and is not counted: two functions
    // give three elements and a count of 2.
    c << "\nconst uint32_t oracle_function_vrams[] = {";
    for (const auto& f : context.functions) c << fmt::format("0x{:08X}u, ", f.vram);
    c << "0};\nvantic_func_t const oracle_function_ptrs[] = {";
    for (const auto& f : context.functions) c << f.name << ", ";
    c << "0};\nconst int oracle_function_count = " << context.functions.size() << ";\n";
    self->c_text_ = c.str();
    write_text(dir / "translated.c", self->c_text_);

    std::vector<std::string> argv = {compiler};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(),
                {"-shared", "-fPIC", "-w", std::string("-I") + ORACLE_RUNTIME_DIR, std::string("-I") + ORACLE_ABI_DIR,
                 "translated.c", ORACLE_HOST_C, "-o", "translated.so", "-lm"});
    const ToolResult cc = run_tool(argv, dir);
    if (!cc.ok) return fail("host compiler: " + cc.output);
    if (!impl.lib.open(dir / "translated.so")) return fail(impl.lib.error());
    impl.enter = reinterpret_cast<EnterFn>(impl.lib.symbol("oracle_enter"));
    impl.message = reinterpret_cast<MessageFn>(impl.lib.symbol("oracle_last_message"));
    if (!impl.enter || !impl.message) return fail("translated library lacks its entry");
    // Each function is looked up by its adjusted name but filed under its guest address, which is
    // what a block's `func` holds.
    for (const auto& f : context.functions) {
        auto fn = reinterpret_cast<vantic_func_t>(impl.lib.symbol(f.name.c_str()));
        if (!fn) return fail("missing " + f.name);
        impl.functions.emplace_back(f.vram, fn);
    }

    if (!impl.memory.reserve(impl.sections, error)) return nullptr;
    return self;
}

TranslatedProgram::~TranslatedProgram() = default;

Block TranslatedProgram::run(const Block& input, uint32_t ra, double* call_seconds) {
    Impl& impl = *impl_;
    const vantic_func_t fn = find_function(impl.functions, input.func);
    // Memory is reset before the context is built and the call made, so a run that ended early
    // leaves nothing behind for the next one.
    load_block(impl.memory, impl.sections, input);
    vantic_context ctx;
    enter_context(input, impl.abi, ra, ctx);
    // A hook that ends the guest program comes back as a nonzero code from oracle_enter, not as an
    // exception, so call_rounded still restores the rounding mode before the throw below.
    const int code = call_rounded(input.fcsr, call_seconds, [&] { return impl.enter(fn, impl.memory.rdram(), &ctx); });
    if (code != 0) throw std::runtime_error(impl.message());
    return leave_context(input, ra, ctx, impl.memory);
}

std::vector<std::string> translated_differences(Abi abi, const std::vector<SourceFile>& sources,
                                                const std::vector<CaseRun>& runs, const std::string& tag) {
    ScratchDir dir(tag);
    std::string error;
    // From here on the prepared runs and blocks are used, not `runs`, because results are matched
    // to them by index.
    auto prepared = prepare_runs(abi, sources, runs, dir.path(), &error);
    if (!prepared) return {"the program did not build: " + error};
    auto expected = run_qemu(prepared->program, prepared->blocks, dir.path(), &error);
    if (!expected) return {"QEMU did not run it: " + error};
    auto translated = TranslatedProgram::build(prepared->program, dir.path(), &error);
    if (!translated) return {"the translation did not build: " + error};
    std::vector<std::string> reports;
    // The loop stops at the report limit, so later cases may not have been run as translated C,
    // although QEMU has already run them all.
    for (size_t i = 0; i < prepared->runs.size() && reports.size() < size_t(kMaxReported); ++i) {
        std::string diff;
        try {
            // The return address comes from QEMU's result, so both sides see the same value in
            // register 31 and it causes no difference by itself.
            diff = diff_blocks((*expected)[i], translated->run(prepared->blocks[i], (*expected)[i].ra), abi);
        } catch (const std::exception& e) {
            // A guest program that ended early counts as this case's difference, and the remaining
            // cases still run.
            diff = e.what();
        }
        if (!diff.empty()) reports.push_back(case_report(prepared->runs[i], i, prepared->blocks[i], diff));
    }
    return reports;
}

}  // namespace oracle
