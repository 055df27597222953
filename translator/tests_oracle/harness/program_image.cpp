/*
 * Turns a linked MIPS program into what a runner needs: its sections, a translator context and a
 * guest address space. ProgramImage::load reads the sections through the cross tools, lays them
 * out as one image starting at .text and registers each accepted function with its instruction
 * words. For a run, GuestMemory must first be reserved from the same sections; then load_block
 * resets the memory, enter_context builds the registers, and leave_context collects both after the
 * call. Guest bytes keep their own order in the image but are stored word-swapped in guest memory.
 */
#include "program_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "base/platform/vmem.h"

namespace oracle {

namespace fs = std::filesystem;

namespace {

// The allocated sections of the program outside the window, as objdump lists them.
std::vector<LoadedSection> allocated_sections(const fs::path& elf, const fs::path& dir) {
    std::vector<LoadedSection> out;
    const ToolResult h = run_tool({"mips-linux-gnu-objdump", "-h", elf.string()}, dir);
    std::istringstream lines(h.output);
    std::string line, flags;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string idx, name, size, vma;
        // A section takes two lines in the listing: a row starting with its number, then a row of
        // flags. Titles and column headings fail the digit test and are skipped.
        if (!(f >> idx >> name >> size >> vma) || idx.empty() || !std::isdigit(static_cast<unsigned char>(idx[0]))) {
            continue;
        }
        if (!std::getline(lines, flags)) break;
        if (flags.find("ALLOC") == std::string::npos || name == ".oracle_window") continue;
        LoadedSection s;
        s.name = name;
        // Sizes and addresses are printed in hexadecimal without a prefix, so the base must be
        // given: "00000120" means 288 bytes.
        s.size = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
        s.address = static_cast<uint32_t>(std::stoul(vma, nullptr, 16));
        s.contents = flags.find("CONTENTS") != std::string::npos;
        // This starts further tools that replace tool.log in the same folder, which is harmless
        // because the listing is already held in memory.
        if (s.contents) s.bytes = elf_section(elf, name, dir).bytes;
        // A section without file contents, such as .bss, becomes a run of zeros here, so
        // load_block clears it before every run just as it restores initialised data.
        s.bytes.resize(s.size);
        out.push_back(std::move(s));
    }
    return out;
}

bool is_harness_symbol(const std::string& name) { return name == "_start" || name.rfind("oracle_", 0) == 0; }

uint64_t host_offset(uint32_t addr) { return VANTIC_HOST_OFFSET(addr); }

}  // namespace

bool ProgramImage::load(const MipsProgram& program, const fs::path& dir, std::string* error) {
    sections = allocated_sections(program.elf, dir);
    auto text =
        std::find_if(sections.begin(), sections.end(), [](const LoadedSection& s) { return s.name == ".text"; });
    if (text == sections.end()) {
        if (error) *error = "no .text section";
        return false;
    }

    // The image reaches to the end of the last section with contents that starts less than 16 MiB
    // above .text. With .text at 0x400000 of size 0x1000 and read-only data at 0x401000 of size
    // 0x200, image_end is 0x401200 and the image holds 0x1200 bytes. The address test comes first
    // because the unsigned subtraction would wrap for a section below .text.
    uint32_t image_end = text->address + text->size;
    for (const LoadedSection& s : sections) {
        if (s.contents && s.address >= text->address && s.address - text->address < 0x1000000) {
            image_end = std::max(image_end, s.address + s.size);
        }
    }
    // Gaps between sections stay zero, which keeps an image offset equal to the address minus the
    // start of .text.
    context.rom.assign(image_end - text->address, 0);
    for (const LoadedSection& s : sections) {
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
    // This list runs parallel to context.sections, so its entry 0 belongs to the section just
    // added.
    context.section_functions.emplace_back();

    std::vector<ElfSymbol> funcs;
    for (const auto& [name, sym] : program.symbols) {
        // nm marks global code with T and local code with t. Symbols without a size are left out
        // because the size decides how many instruction words are copied.
        if ((sym.kind == 'T' || sym.kind == 't') && sym.size > 0 && sym.address >= text->address &&
            sym.address + sym.size <= text->address + text->size && !is_harness_symbol(name)) {
            funcs.push_back(sym);
        }
    }
    // The symbol map is ordered by name; sorting gives the functions indices in address order.
    std::sort(funcs.begin(), funcs.end(), [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
    for (const ElfSymbol& sym : funcs) {
        N64Vantic::Function f;
        f.vram = sym.address;
        f.rom = sym.address - text->address;
        f.name = sym.name;
        f.section_index = 0;
        f.words.resize(sym.size / 4);
        // The words are raw copies of the image, so their bytes stay in guest order.
        std::memcpy(f.words.data(), context.rom.data() + f.rom, f.words.size() * 4);
        // The size before the push is the index the function is about to get. Two names for one
        // address give two functions, both listed under that address.
        context.functions_by_vram[f.vram].push_back(context.functions.size());
        context.section_functions[0].push_back(context.functions.size());
        context.functions.push_back(std::move(f));
    }
    return true;
}

GuestMemory::~GuestMemory() {
    if (rdram_) platform::release_memory(rdram_, VANTIC_RESERVATION_SIZE);
}

bool GuestMemory::reserve(const std::vector<LoadedSection>& sections, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    rdram_ = static_cast<uint8_t*>(platform::reserve_memory(VANTIC_RESERVATION_SIZE));
    if (!rdram_) return fail("could not reserve the guest address space");
    for (const LoadedSection& s : sections) {
        if (!map(s.address, s.size)) return fail("could not map " + s.name);
    }
    if (!map(kWindowAddr, kWindowSize)) return fail("could not map the window");
    return true;
}

bool GuestMemory::map(uint32_t addr, uint32_t size) {
    const size_t page = platform::page_size();
    // Protection works on whole pages, so the start is rounded down and the end up. With 4096-byte
    // pages, offset 0x1234 and size 0x100 give begin 0x1000 and end 0x2000. Neighbouring sections
    // may share a page, which is then simply made writable twice.
    const uint64_t begin = host_offset(addr) & ~uint64_t(page - 1);
    const uint64_t end = (host_offset(addr) + size + page - 1) & ~uint64_t(page - 1);
    return platform::protect_memory(rdram_ + begin, end - begin, platform::PageAccess::ReadWrite);
}

void GuestMemory::store_guest(uint32_t addr, const std::vector<uint8_t>& bytes) {
    // Flipping the low two address bits reverses the bytes within each aligned word. Guest bytes
    // 12 34 56 78 lie in memory as 78 56 34 12, which a little-endian host loads as the word
    // 0x12345678.
    for (size_t i = 0; i < bytes.size(); ++i) rdram_[host_offset((addr + uint32_t(i)) ^ 3)] = bytes[i];
}

void GuestMemory::load_guest(uint32_t addr, std::vector<uint8_t>& bytes) const {
    // The vector's size on entry sets how many bytes are read; an empty one reads nothing.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = rdram_[host_offset((addr + uint32_t(i)) ^ 3)];
}

vantic_func_t find_function(const FunctionTable& functions, uint32_t vram) {
    auto it = std::find_if(functions.begin(), functions.end(), [&](const auto& f) { return f.first == vram; });
    if (it == functions.end()) throw std::runtime_error(fmt::format("no function at 0x{:08X}", vram));
    return it->second;
}

void load_block(GuestMemory& memory, const std::vector<LoadedSection>& sections, const Block& input) {
    // Sections are rewritten for every block so that globals changed by one run cannot influence
    // the next.
    for (const LoadedSection& s : sections) memory.store_guest(s.address, s.bytes);
    memory.store_guest(kWindowAddr, input.window);
}

void enter_context(const Block& input, Abi abi, uint32_t ra, vantic_context& ctx) {
    // N32 takes the block's registers unchanged, while O32 takes the normalised copy.
    const bool fr = abi == Abi::N32;
    const Block in = normalise(input, abi);
    ctx = vantic_context{};
    // The register files are indexed from their first member, so the context must keep r0 to r31
    // and f0 to f31 contiguous and in order.
    gpr* regs = &ctx.r0;
    fpr* fregs = &ctx.f0;
    for (int i = 0; i < 32; ++i) regs[i] = fr ? input.gpr[i] : in.gpr[i];
    // Register 0 reads as zero on MIPS whatever the block holds, and the return address replaces
    // the block's own register 31. It is sign-extended as a 32-bit address: 0x80001000 becomes
    // 0xFFFFFFFF80001000.
    regs[0] = 0;
    regs[31] = uint64_t(int64_t(int32_t(ra)));
    for (int i = 0; i < 32; ++i) fregs[i].u64 = fr ? input.fpr[i] : in.fpr[i];
    ctx.fr_mode = fr ? 1 : 0;
    ctx.cop0_status = fr ? VANTIC_STATUS_FR : 0;
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) +
                                            (fr ? VANTIC_F_ODD_OFFSET_MODE1 : VANTIC_F_ODD_OFFSET_MODE0));
}

Block leave_context(const Block& input, uint32_t ra, const vantic_context& ctx, const GuestMemory& memory) {
    const gpr* regs = &ctx.r0;
    const fpr* fregs = &ctx.f0;
    // Starting from the input keeps the fields a run does not produce and gives the window the
    // size load_guest relies on.
    Block out = input;
    out.ra = ra;
    for (int i = 0; i < 32; ++i) out.gpr[i] = regs[i];
    for (int i = 0; i < 32; ++i) out.fpr[i] = fregs[i].u64;
    memory.load_guest(kWindowAddr, out.window);
    return out;
}

}  // namespace oracle
