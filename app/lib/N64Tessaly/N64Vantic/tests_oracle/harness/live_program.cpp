/*
 * Translates the functions of a linked MIPS program into host code in memory and runs them one
 * call at a time on a register and memory image. build reads the allocated sections through
 * objdump, lays them out as one flat image, feeds each program function to the live generator,
 * then reserves and maps guest memory. run reloads that memory, fills a context, calls the
 * generated function and copies registers and window back. Callbacks that end the guest program
 * leave through a longjmp to enter, which run turns into an exception. The jump target, message
 * buffer and function table are per thread.
 */
#include "live_program.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <chrono>
#include <csetjmp>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "N64Vantic/context.h"
#include "N64Vantic/live_generator.h"
#include "platform/vmem.h"
#include "vantic_abi.h"

namespace oracle {

namespace fs = std::filesystem;

namespace {

struct LoadedSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;  // guest byte order
};

// The allocated sections of the program outside the window, as objdump lists them.
std::vector<LoadedSection> allocated_sections(const fs::path& elf, const fs::path& dir) {
    std::vector<LoadedSection> out;
    const ToolResult h = run_tool({"mips-linux-gnu-objdump", "-h", elf.string()}, dir);
    std::istringstream lines(h.output);
    std::string line, flags;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string idx, name, size, vma;
        // objdump prints two lines per section: index, name, size and address first, then the
        // flags. Titles and column headings are skipped here because their first word does not
        // begin with a digit.
        if (!(f >> idx >> name >> size >> vma) || idx.empty() || !std::isdigit(static_cast<unsigned char>(idx[0]))) {
            continue;
        }
        if (!std::getline(lines, flags)) break;
        if (flags.find("ALLOC") == std::string::npos || name == ".oracle_window") continue;
        LoadedSection s;
        s.name = name;
        s.size = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
        s.address = static_cast<uint32_t>(std::stoul(vma, nullptr, 16));
        if (flags.find("CONTENTS") != std::string::npos) s.bytes = elf_section(elf, name, dir).bytes;
        // A section without CONTENTS, such as .bss, gets size zero bytes here, so storing the
        // sections before a run also clears it.
        s.bytes.resize(s.size);
        out.push_back(std::move(s));
    }
    return out;
}

bool is_harness_symbol(const std::string& name) { return name == "_start" || name.rfind("oracle_", 0) == 0; }

// Runtime services of the harness. Those that end the guest program jump back to the entry with a message.
thread_local std::jmp_buf* exit_point = nullptr;
thread_local char last_message[256];
thread_local const std::vector<std::pair<uint32_t, vantic_func_t>>* live_functions = nullptr;

// The code must not be 0, since enter takes 0 to mean that the function returned normally; the
// callbacks use 2 to 6. The jump runs no destructors, so the frames it crosses must hold no object
// that needs one.
[[noreturn]] void stop(int code) { std::longjmp(*exit_point, code); }

// Resolves a guest address to generated code by exact match on a function's first address. run
// must have set live_functions beforehand.
vantic_func_t host_get_function(int32_t vram) {
    for (const auto& [address, fn] : *live_functions) {
        if (address == uint32_t(vram)) return fn;
    }
    std::snprintf(last_message, sizeof last_message, "Failed to find function at 0x%08X", uint32_t(vram));
    stop(2);
}

void host_cop0_status_write(vantic_context* ctx, uint32_t value) {
    // The XOR leaves the FR bit set only when the write changes it. fr_mode and f_odd have to
    // change together, and f_odd points into the context itself, so a context must not be copied
    // to another place while in use.
    if ((value ^ ctx->cop0_status) & VANTIC_STATUS_FR) {
        ctx->fr_mode = (value & VANTIC_STATUS_FR) != 0;
        ctx->f_odd = reinterpret_cast<uint32_t*>(
            reinterpret_cast<uint8_t*>(ctx) + (ctx->fr_mode ? VANTIC_F_ODD_OFFSET_MODE1 : VANTIC_F_ODD_OFFSET_MODE0));
    }
    ctx->cop0_status = value;
}

// Widens the 32-bit status with its sign, so 0x80000000 reads as 0xFFFFFFFF80000000.
gpr host_cop0_status_read(vantic_context* ctx) { return gpr(int64_t(int32_t(ctx->cop0_status))); }

void host_switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::snprintf(last_message, sizeof last_message,
                  "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X", func, vram, jtbl);
    stop(3);
}

void host_do_break(uint32_t vram) {
    std::snprintf(last_message, sizeof last_message, "Encountered break at original vram 0x%08X", vram);
    stop(4);
}

void host_pause_self(uint8_t*) {
    std::snprintf(last_message, sizeof last_message, "pause_self");
    stop(5);
}

void host_syscall(uint8_t*, vantic_context*, int32_t vram) {
    std::snprintf(last_message, sizeof last_message, "syscall at 0x%08X", uint32_t(vram));
    stop(6);
}

// Unlike the callbacks above, this one returns, so the guest program carries on after an event.
void host_trigger_event(uint8_t*, vantic_context*, uint32_t) {}

// Kept apart from C++ objects: a longjmp out of generated code lands here.
int enter(vantic_func_t fn, uint8_t* rdram, vantic_context* ctx) {
    std::jmp_buf here;
    // The previous target is put back on both ways out, so calls to enter can nest. This local is
    // set before setjmp and not changed afterwards, which keeps its value defined after a longjmp.
    std::jmp_buf* saved = exit_point;
    exit_point = &here;
    int code = setjmp(here);
    if (code == 0) fn(rdram, ctx);
    exit_point = saved;
    return code;
}

}  // namespace

struct LiveProgram::Impl {
    Abi abi = Abi::O32;
    std::vector<LoadedSection> sections;
    std::vector<std::pair<uint32_t, vantic_func_t>> functions;
    N64Vantic::LiveGeneratorOutput output;
    // The generator receives a pointer to this array. Impl lives on the heap, so the address stays
    // the same when the owning LiveProgram pointer is moved.
    int32_t section_addresses[1] = {0};
    uint8_t* rdram = nullptr;
    size_t instructions = 0;
    double translate_seconds = 0;

    ~Impl() {
        // rdram is still null when build fails before the reservation; a failure while mapping
        // releases the whole range here.
        if (rdram) platform::release_memory(rdram, VANTIC_RESERVATION_SIZE);
    }

    // Opens whole pages around the range. With 4096-byte pages, host offset 0x1234 and size 0x100
    // give begin 0x1000 and end 0x2000. The masks need a page size that is a power of two.
    bool map(uint32_t addr, uint32_t size) {
        const size_t page = platform::page_size();
        const uint64_t begin = VANTIC_HOST_OFFSET(addr) & ~uint64_t(page - 1);
        const uint64_t end = (VANTIC_HOST_OFFSET(addr) + size + page - 1) & ~uint64_t(page - 1);
        return platform::protect_memory(rdram + begin, end - begin, platform::PageAccess::ReadWrite);
    }
    void store_guest(uint32_t addr, const std::vector<uint8_t>& bytes) {
        // Guest words are kept in host order, so the byte index is flipped within each word. Bytes
        // 12 34 56 78 at an aligned address land at offsets 3, 2, 1, 0, and a little-endian host
        // load reads 0x12345678.
        for (size_t i = 0; i < bytes.size(); ++i) rdram[VANTIC_HOST_OFFSET((addr + uint32_t(i)) ^ 3)] = bytes[i];
    }
    void load_guest(uint32_t addr, std::vector<uint8_t>& bytes) const {
        // The caller's vector sets how many bytes are read, so it must be sized beforehand.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = rdram[VANTIC_HOST_OFFSET((addr + uint32_t(i)) ^ 3)];
    }
};

// On failure this returns null and fills error if one was given; the partly built object is freed
// on the way out.
std::unique_ptr<LiveProgram> LiveProgram::build(const MipsProgram& program, const fs::path& dir, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<LiveProgram>();
    };
    std::unique_ptr<LiveProgram> self(new LiveProgram());
    self->impl_ = std::make_unique<Impl>();
    Impl& impl = *self->impl_;
    impl.abi = program.abi;
    impl.sections = allocated_sections(program.elf, dir);
    auto text = std::find_if(impl.sections.begin(), impl.sections.end(),
                             [](const LoadedSection& s) { return s.name == ".text"; });
    if (text == impl.sections.end()) return fail("no .text section");

    // The same context the C side builds: one section from the start of .text, every program function.
    N64Vantic::Context context;
    uint32_t image_end = text->address + text->size;
    for (const LoadedSection& s : impl.sections) {
        // The lower bound is tested first because the subtraction is unsigned and would wrap for a
        // section below .text. A section that starts 0x1000000 or more past .text does not extend
        // the image.
        if (!s.bytes.empty() && s.address >= text->address && s.address - text->address < 0x1000000) {
            image_end = std::max(image_end, s.address + s.size);
        }
    }
    // Gaps between sections stay zero.
    context.rom.assign(image_end - text->address, 0);
    for (const LoadedSection& s : impl.sections) {
        if (s.address >= text->address && s.address + s.size <= image_end) {
            std::copy(s.bytes.begin(), s.bytes.end(), context.rom.begin() + (s.address - text->address));
        }
    }
    N64Vantic::Section section;
    section.ram_addr = text->address;
    section.size = text->size;
    section.name = ".text";
    context.sections.push_back(section);
    context.section_functions.emplace_back();
    std::vector<ElfSymbol> funcs;
    for (const auto& [name, sym] : program.symbols) {
        // Keeps global and local text symbols that have a size and lie wholly inside .text, which
        // drops bare labels.
        if ((sym.kind == 'T' || sym.kind == 't') && sym.size > 0 && sym.address >= text->address &&
            sym.address + sym.size <= text->address + text->size && !is_harness_symbol(name)) {
            funcs.push_back(sym);
        }
    }
    // Address order fixes the function indices, which later pair each guest address with its entry
    // in the generator output.
    std::sort(funcs.begin(), funcs.end(), [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
    for (const ElfSymbol& sym : funcs) {
        N64Vantic::Function f;
        f.vram = sym.address;
        // The image starts at .text, so with .text at 0x80001000 a function at 0x80001040 has
        // offset 0x40.
        f.rom = sym.address - text->address;
        f.name = sym.name;
        f.words.resize(sym.size / 4);
        std::memcpy(f.words.data(), context.rom.data() + f.rom, f.words.size() * 4);
        // The size before the push_back below is the index this function is about to get.
        context.functions_by_vram[f.vram].push_back(context.functions.size());
        context.section_functions[0].push_back(context.functions.size());
        context.functions.push_back(std::move(f));
    }

    N64Vantic::LiveGeneratorInputs inputs;
    inputs.cop0_status_write = &host_cop0_status_write;
    inputs.cop0_status_read = &host_cop0_status_read;
    inputs.switch_error = &host_switch_error;
    inputs.do_break = &host_do_break;
    inputs.get_function = &host_get_function;
    inputs.syscall_handler = &host_syscall;
    inputs.pause_self = &host_pause_self;
    inputs.trigger_event = &host_trigger_event;
    inputs.reference_section_addresses = impl.section_addresses;
    inputs.section_addresses = impl.section_addresses;
    N64Vantic::live_vanticiler_init();
    const auto start = std::chrono::steady_clock::now();
    N64Vantic::LiveGenerator generator(context.functions.size(), inputs);
    std::vector<std::vector<uint32_t>> statics(1);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text_out;
        if (!N64Vantic::vanticile_function_live(generator, context, i, text_out, statics, false)) {
            return fail("translation failed for " + context.functions[i].name);
        }
        impl.instructions += context.functions[i].words.size();
    }
    // An address collected here during translation rejects the whole program, and the first one is
    // named in the error.
    if (!statics[0].empty()) return fail(fmt::format("call into the middle of a function at 0x{:08X}", statics[0][0]));
    impl.output = generator.finish();
    // The time covers generator setup, translation and finishing, but not objdump or memory
    // mapping.
    impl.translate_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!impl.output.good) return fail("the live block is not good");
    for (size_t i = 0; i < context.functions.size(); ++i) {
        impl.functions.emplace_back(context.functions[i].vram, impl.output.functions[i]);
    }

    impl.rdram = static_cast<uint8_t*>(platform::reserve_memory(VANTIC_RESERVATION_SIZE));
    if (!impl.rdram) return fail("could not reserve the guest address space");
    // Only the pages of the sections and of the window are made readable and writable here, not
    // the whole reservation.
    for (const LoadedSection& s : impl.sections) {
        if (!impl.map(s.address, s.size)) return fail("could not map " + s.name);
    }
    if (!impl.map(kWindowAddr, kWindowSize)) return fail("could not map the window");
    return self;
}

// Defined here because destroying impl_ needs the complete Impl type.
LiveProgram::~LiveProgram() = default;

size_t LiveProgram::instruction_count() const { return impl_->instructions; }
double LiveProgram::translate_seconds() const { return impl_->translate_seconds; }

Block LiveProgram::run(const Block& input, uint32_t ra, double* call_seconds) {
    Impl& impl = *impl_;
    auto it = std::find_if(impl.functions.begin(), impl.functions.end(),
                           [&](const auto& f) { return f.first == input.func; });
    if (it == impl.functions.end()) throw std::runtime_error(fmt::format("no function at 0x{:08X}", input.func));
    // Reloading each section undoes what an earlier call wrote to globals, so runs do not depend
    // on their order. Guest memory is shared by all runs of this object, so two must not overlap.
    for (const LoadedSection& s : impl.sections) impl.store_guest(s.address, s.bytes);
    impl.store_guest(kWindowAddr, input.window);

    const bool fr = impl.abi == Abi::N32;
    const Block in = normalise(input, impl.abi);
    vantic_context ctx{};
    // Indexing from r0 and f0 relies on the context holding its 32 registers of each kind one
    // after another.
    gpr* regs = &ctx.r0;
    fpr* fregs = &ctx.f0;
    for (int i = 0; i < 32; ++i) regs[i] = fr ? input.gpr[i] : in.gpr[i];
    regs[0] = 0;
    // The return address is sign-extended like any 32-bit address in a 64-bit register: 0x80001000
    // becomes 0xFFFFFFFF80001000.
    regs[31] = uint64_t(int64_t(int32_t(ra)));
    for (int i = 0; i < 32; ++i) fregs[i].u64 = fr ? input.fpr[i] : in.fpr[i];
    ctx.fr_mode = fr ? 1 : 0;
    ctx.cop0_status = fr ? VANTIC_STATUS_FR : 0;
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) +
                                            (fr ? VANTIC_F_ODD_OFFSET_MODE1 : VANTIC_F_ODD_OFFSET_MODE0));

    // Indexed by the low two bits of fcsr, the MIPS rounding mode: 0 nearest, 1 toward zero, 2 up,
    // 3 down.
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    live_functions = &impl.functions;
    std::fesetround(modes[input.fcsr & 3]);
    const auto start = std::chrono::steady_clock::now();
    const int code = enter(it->second, impl.rdram, &ctx);
    if (call_seconds) *call_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // enter returns here even after a stop, so the host rounding mode is reset before the
    // exception below is thrown.
    std::fesetround(FE_TONEAREST);
    live_functions = nullptr;
    if (code != 0) throw std::runtime_error(last_message);

    // Starting from the input keeps the fields not overwritten below and gives out.window the
    // length that load_guest reads.
    Block out = input;
    out.ra = ra;
    for (int i = 0; i < 32; ++i) out.gpr[i] = regs[i];
    for (int i = 0; i < 32; ++i) out.fpr[i] = fregs[i].u64;
    impl.load_guest(kWindowAddr, out.window);
    return out;
}

}  // namespace oracle
