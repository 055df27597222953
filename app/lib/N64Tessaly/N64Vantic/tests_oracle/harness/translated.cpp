/*
 * Translates the functions of a MIPS program to C, compiles them into a shared library and runs
 * them on the host, one call per input block. build does the slow work once: it reads the
 * sections, fills a translation context from .text, writes and compiles translated.c, loads the
 * result and reserves guest memory. run then rewrites the sections and the window, loads the
 * registers, enters the function and returns registers and window as a new block. Both share one
 * Impl, and each run writes to its guest memory, so two runs of one program must not overlap.
 */
#include "translated.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <chrono>
#include <cstring>
#include <sstream>

#include "N64Vantic/cgenerator.h"
#include "N64Vantic/context.h"
#include "platform/dynlib.h"
#include "platform/vmem.h"
#include "vantic_abi.h"

namespace oracle {

namespace fs = std::filesystem;

namespace {

// bytes is filled up with zeros to size, so a section without contents, such as .bss, is held as
// zeros and cleared again when it is stored.
struct LoadedSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    bool contents = false;
    std::vector<uint8_t> bytes;  // guest byte order
};

// The allocated sections of the program outside the window, as objdump lists them.
std::vector<LoadedSection> allocated_sections(const fs::path& elf, const fs::path& dir) {
    std::vector<LoadedSection> out;
    const ToolResult h = run_tool({"mips-linux-gnu-objdump", "-h", elf.string()}, dir);
    std::istringstream lines(h.output);
    std::string line, flags;
    while (std::getline(lines, line)) {
        // objdump prints two lines for a section: index, name, size and addresses first, then the
        // flags. Headings do not start with a digit and are skipped.
        std::istringstream f(line);
        std::string idx, name, size, vma;
        if (!(f >> idx >> name >> size >> vma) || idx.empty() || !std::isdigit(static_cast<unsigned char>(idx[0]))) {
            continue;
        }
        if (!std::getline(lines, flags)) break;
        // The window is left out because build maps it by its fixed address and run fills it from
        // the input block.
        if (flags.find("ALLOC") == std::string::npos || name == ".oracle_window") continue;
        LoadedSection s;
        s.name = name;
        s.size = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
        s.address = static_cast<uint32_t>(std::stoul(vma, nullptr, 16));
        s.contents = flags.find("CONTENTS") != std::string::npos;
        if (s.contents) s.bytes = elf_section(elf, name, dir).bytes;
        s.bytes.resize(s.size);
        out.push_back(std::move(s));
    }
    return out;
}

bool is_harness_symbol(const std::string& name) { return name == "_start" || name.rfind("oracle_", 0) == 0; }

uint64_t host_offset(uint32_t addr) { return VANTIC_HOST_OFFSET(addr); }

}  // namespace

using EnterFn = int (*)(vantic_func_t, uint8_t*, vantic_context*);
using MessageFn = const char* (*)();

// The entry points and the function list point into lib, so they are usable only while it stays
// loaded.
struct TranslatedProgram::Impl {
    Abi abi = Abi::O32;
    platform::DynamicLibrary lib;
    EnterFn enter = nullptr;
    MessageFn message = nullptr;
    std::vector<std::pair<uint32_t, vantic_func_t>> functions;
    std::vector<LoadedSection> sections;
    uint8_t* rdram = nullptr;

    ~Impl() {
        // rdram is still null when build fails before the reservation, and there is nothing to
        // release then.
        if (rdram) platform::release_memory(rdram, VANTIC_RESERVATION_SIZE);
    }

    // Gives read and write access to the whole pages that hold the range. With 4096-byte pages,
    // offset 0x1F00 and size 0x200 give begin 0x1000 and end 0x3000, so two pages are opened.
    bool map(uint32_t addr, uint32_t size) {
        const size_t page = platform::page_size();
        const uint64_t begin = host_offset(addr) & ~uint64_t(page - 1);
        const uint64_t end = (host_offset(addr) + size + page - 1) & ~uint64_t(page - 1);
        return platform::protect_memory(rdram + begin, end - begin, platform::PageAccess::ReadWrite);
    }

    // Guest bytes into the window's host layout: each aligned word in host order.
    void store_guest(uint32_t addr, const std::vector<uint8_t>& bytes) {
        // The ^ 3 reverses the bytes within each aligned word: the byte for guest address
        // 0x80000400 goes to the place of 0x80000403. It acts on the full address, so a range may
        // start or end inside a word.
        for (size_t i = 0; i < bytes.size(); ++i) rdram[host_offset((addr + uint32_t(i)) ^ 3)] = bytes[i];
    }
    void load_guest(uint32_t addr, std::vector<uint8_t>& bytes) const {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = rdram[host_offset((addr + uint32_t(i)) ^ 3)];
    }
};

// Returns null on failure and puts the reason in error, if one was given. The generated source and
// the library are left in dir.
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
    impl.sections = allocated_sections(program.elf, dir);
    auto text = std::find_if(impl.sections.begin(), impl.sections.end(),
                             [](const LoadedSection& s) { return s.name == ".text"; });
    if (text == impl.sections.end()) return fail("no .text section");

    // The image covers the program from the start of .text, so jump tables in read-only data can be read.
    N64Vantic::Context context;
    uint32_t image_end = text->address + text->size;
    for (const LoadedSection& s : impl.sections) {
        // The distance limit of 16 MiB keeps a far section from blowing up the image. Sections
        // left out here, or lying below .text, are still mapped and stored in guest memory.
        if (s.contents && s.address >= text->address && s.address - text->address < 0x1000000) {
            image_end = std::max(image_end, s.address + s.size);
        }
    }
    context.rom.assign(image_end - text->address, 0);
    for (const LoadedSection& s : impl.sections) {
        if (s.contents && s.address >= text->address && s.address + s.size <= image_end) {
            std::copy(s.bytes.begin(), s.bytes.end(), context.rom.begin() + (s.address - text->address));
        }
    }
    N64Vantic::Section section;
    section.rom_addr = 0;
    section.ram_addr = text->address;
    section.size = text->size;
    section.name = ".text";
    context.sections.push_back(section);
    context.section_functions.emplace_back();

    std::vector<ElfSymbol> funcs;
    for (const auto& [name, sym] : program.symbols) {
        // Only code symbols with a size that lie wholly inside .text are translated, so the copy
        // of their words below stays within the image.
        if ((sym.kind == 'T' || sym.kind == 't') && sym.size > 0 && sym.address >= text->address &&
            sym.address + sym.size <= text->address + text->size && !is_harness_symbol(name)) {
            funcs.push_back(sym);
        }
    }
    // Address order fixes the order of the generated code and tables. Two names for one address
    // both stay in the list.
    std::sort(funcs.begin(), funcs.end(), [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
    for (const ElfSymbol& sym : funcs) {
        N64Vantic::Function f;
        f.vram = sym.address;
        f.rom = sym.address - text->address;
        // Prefixed so no translated name meets one of the host's C library; compiler clones carry dots.
        f.name = "mips_" + sym.name;
        std::replace_if(
            f.name.begin(), f.name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        f.section_index = 0;
        // The words are copied without a byte swap, so they keep the guest's byte order in memory.
        f.words.resize(sym.size / 4);
        std::memcpy(f.words.data(), context.rom.data() + f.rom, f.words.size() * 4);
        // The index is taken before the function is appended, so the current count is its own
        // index.
        context.functions_by_vram[f.vram].push_back(context.functions.size());
        context.section_functions[0].push_back(context.functions.size());
        context.functions.push_back(std::move(f));
    }

    std::ostringstream c;
    c << "#include \"vantic_translated.h\"\n\n";
    // All prototypes come first, so a function can call one that is defined later.
    for (const auto& f : context.functions) c << "void " << f.name << "(uint8_t* rdram, vantic_context* ctx);\n";
    // One list for the single section. The translator reports call targets here that match no
    // function start, and any entry makes the build fail below.
    std::vector<std::vector<uint32_t>> statics(1);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream one;
        if (!N64Vantic::vanticile_function(context, i, one, statics, false)) {
            return fail("translation failed for " + context.functions[i].name);
        }
        c << "\n" << one.str();
    }
    if (!statics[0].empty()) return fail(fmt::format("call into the middle of a function at 0x{:08X}", statics[0][0]));
    // Both tables follow the order of context.functions, so equal indexes belong together. The
    // closing 0 keeps them from being empty and is not part of the count.
    c << "\nconst uint32_t oracle_function_vrams[] = {";
    for (const auto& f : context.functions) c << fmt::format("0x{:08X}u, ", f.vram);
    c << "0};\nvantic_func_t const oracle_function_ptrs[] = {";
    for (const auto& f : context.functions) c << f.name << ", ";
    c << "0};\nconst int oracle_function_count = " << context.functions.size() << ";\n";
    self->c_text_ = c.str();
    write_text(dir / "translated.c", self->c_text_);

    std::vector<std::string> argv = {compiler};
    argv.insert(argv.end(), flags.begin(), flags.end());
    // The tool runs in dir, so the bare file names refer to the files there. Both sources go into
    // one library, from which the entry points and the functions are looked up.
    argv.insert(argv.end(), {"-shared", "-fPIC", "-w", "-I" ORACLE_RUNTIME_DIR, "-I" ORACLE_ABI_DIR, "translated.c",
                             ORACLE_HOST_C, "-o", "translated.so", "-lm"});
    const ToolResult cc = run_tool(argv, dir);
    if (!cc.ok) return fail("host compiler: " + cc.output);
    if (!impl.lib.open(dir / "translated.so")) return fail(impl.lib.error());
    impl.enter = reinterpret_cast<EnterFn>(impl.lib.symbol("oracle_enter"));
    impl.message = reinterpret_cast<MessageFn>(impl.lib.symbol("oracle_last_message"));
    if (!impl.enter || !impl.message) return fail("translated library lacks its entry");
    for (const auto& f : context.functions) {
        auto fn = reinterpret_cast<vantic_func_t>(impl.lib.symbol(f.name.c_str()));
        if (!fn) return fail("missing " + f.name);
        impl.functions.emplace_back(f.vram, fn);
    }

    impl.rdram = static_cast<uint8_t*>(platform::reserve_memory(VANTIC_RESERVATION_SIZE));
    if (!impl.rdram) return fail("could not reserve the guest address space");
    // The reservation covers the whole guest range, but only the sections and the window are
    // opened for access.
    for (const LoadedSection& s : impl.sections) {
        if (!impl.map(s.address, s.size)) return fail("could not map " + s.name);
    }
    if (!impl.map(kWindowAddr, kWindowSize)) return fail("could not map the window");
    return self;
}

TranslatedProgram::~TranslatedProgram() = default;

// Throws if input.func is not the start of a translated function or if the call reports an error.
// call_seconds, when given, covers only the call and not the setup.
Block TranslatedProgram::run(const Block& input, uint32_t ra, double* call_seconds) {
    Impl& impl = *impl_;
    auto it = std::find_if(impl.functions.begin(), impl.functions.end(),
                           [&](const auto& f) { return f.first == input.func; });
    if (it == impl.functions.end()) throw std::runtime_error(fmt::format("no function at 0x{:08X}", input.func));
    // Storing every section again undoes what an earlier call wrote to the program's data, so runs
    // do not depend on each other.
    for (const LoadedSection& s : impl.sections) impl.store_guest(s.address, s.bytes);
    impl.store_guest(kWindowAddr, input.window);

    const bool fr = impl.abi == Abi::N32;
    const Block in = normalise(input, impl.abi);
    vantic_context ctx{};
    // The registers are reached as arrays from r0 and f0, which needs the 32 of each to lie one
    // after another in the context.
    gpr* regs = &ctx.r0;
    fpr* fregs = &ctx.f0;
    for (int i = 0; i < 32; ++i) regs[i] = input.gpr[i];
    if (!fr) {
        for (int i = 0; i < 32; ++i) regs[i] = in.gpr[i];
    }
    // Register 0 reads as zero on MIPS, whatever the input block holds.
    regs[0] = 0;
    // A 32-bit address is sign-extended in a 64-bit register: 0x80001000 becomes
    // 0xFFFFFFFF80001000.
    regs[31] = uint64_t(int64_t(int32_t(ra)));
    for (int i = 0; i < 32; ++i) fregs[i].u64 = fr ? input.fpr[i] : in.fpr[i];
    ctx.fr_mode = fr ? 1 : 0;
    ctx.cop0_status = fr ? VANTIC_STATUS_FR : 0;
    // f_odd points into ctx itself, so ctx must not be copied or moved after this. The offset
    // depends on the register mode chosen above.
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) +
                                            (fr ? VANTIC_F_ODD_OFFSET_MODE1 : VANTIC_F_ODD_OFFSET_MODE0));

    // The low two bits of fcsr select the rounding: 0 nearest, 1 towards zero, 2 up, 3 down. The
    // table is needed because the host's constants have other values.
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(modes[input.fcsr & 3]);
    const auto start = std::chrono::steady_clock::now();
    const int code = impl.enter(it->second, impl.rdram, &ctx);
    if (call_seconds) *call_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Rounding is reset before the result is checked, so the throw below does not leave the thread
    // in the guest's mode.
    std::fesetround(FE_TONEAREST);
    if (code != 0) throw std::runtime_error(impl.message());

    // Starting from a copy keeps the fields that are not set below, such as func and fcsr, as they
    // were given. It also gives the window the size that load_guest reads back.
    Block out = input;
    out.ra = ra;
    for (int i = 0; i < 32; ++i) out.gpr[i] = regs[i];
    for (int i = 0; i < 32; ++i) out.fpr[i] = fregs[i].u64;
    impl.load_guest(kWindowAddr, out.window);
    return out;
}

}  // namespace oracle
