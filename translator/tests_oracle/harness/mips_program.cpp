/*
 * Builds a MIPS executable from test sources with the cross compiler and runs it under QEMU for
 * reference results. build_program writes the sources into the folder, compiles the
 * position-independent ones to objects, then compiles and links the rest with them in one command
 * and indexes the symbols by name. run_qemu hands blocks to that executable through in.bin and
 * takes the results from out.bin in the same folder, so two runs sharing a folder must not
 * overlap.
 */
#include "mips_program.h"

namespace oracle {

namespace fs = std::filesystem;

uint32_t MipsProgram::address_of(const std::string& name) const {
    auto it = symbols.find(name);
    return it == symbols.end() ? 0 : it->second.address;
}

std::optional<MipsProgram> build_program(Abi abi, const std::vector<SourceFile>& sources, const fs::path& dir,
                                         std::string* error, const std::vector<SourceFile>& pic_sources) {
    const fs::path runtime_dir = ORACLE_MIPS_DIR;
    std::vector<std::string> argv = {"mips-linux-gnu-gcc", "-march=vr4300"};
    if (abi == Abi::O32) {
        argv.insert(argv.end(), {"-mabi=32", "-mfp32"});
    } else {
        argv.insert(argv.end(), {"-mabi=n32"});
    }
    std::vector<std::string> objects;
    for (const SourceFile& s : pic_sources) {
        write_text(dir / s.name, s.text);
        std::vector<std::string> pic = argv;
        // The object name is relative, as is the source name, because the compiler runs with `dir`
        // as its working directory; the final link finds the object the same way.
        objects.push_back(s.name + ".o");
        // One section per function lets the linker put each stub directly in front of its function.
        pic.insert(pic.end(), {"-mabicalls", "-fpic", "-ffunction-sections", "-G0", "-O2", "-ffreestanding",
                               "-fno-builtin", "-I" + runtime_dir.string(), "-c", s.name, "-o", objects.back()});
        const ToolResult r = run_tool(pic, dir);
        if (!r.ok) {
            if (error) *error = r.output;
            return std::nullopt;
        }
    }
    // Division traps and calls through $t9 are not what the console's code looks like.
    argv.insert(argv.end(), {"-mno-abicalls", "-fno-pic", "-G0", "-O2", "-nostdlib", "-static", "-ffreestanding",
                             "-fno-builtin", "-mno-check-zero-division", "-I" + runtime_dir.string(),
                             "-Wl,--section-start=.oracle_window=0x30000000", "-Wl,-e,_start", "-o", "program.elf",
                             (runtime_dir / "runtime.c").string(), (runtime_dir / "trampoline.S").string()});
    for (const SourceFile& s : sources) {
        write_text(dir / s.name, s.text);
        argv.push_back(s.name);
    }
    argv.insert(argv.end(), objects.begin(), objects.end());
    const ToolResult r = run_tool(argv, dir);
    if (!r.ok) {
        if (error) *error = r.output;
        return std::nullopt;
    }
    MipsProgram p;
    p.abi = abi;
    p.elf = dir / "program.elf";
    // The map keeps one entry per name, so of several local symbols with the same name the last
    // one nm lists wins.
    for (const ElfSymbol& s : elf_symbols(p.elf, dir)) p.symbols[s.name] = s;
    return p;
}

std::optional<std::vector<Block>> run_qemu(const MipsProgram& program, const std::vector<Block>& blocks,
                                           const fs::path& dir, std::string* error) {
    std::vector<uint8_t> in;
    in.reserve(blocks.size() * (kBlockHeaderSize + kWindowSize));
    for (const Block& b : blocks) append_block(in, b);
    write_bytes(dir / "in.bin", in);
    // An out.bin left by an earlier run in this folder could have the expected size and pass for
    // this run's result.
    fs::remove(dir / "out.bin");
    std::vector<std::string> argv;
    if (program.abi == Abi::O32) {
        argv = {"qemu-mips", program.elf.string()};
    } else {
        argv = {"qemu-mipsn32", "-cpu", "R4000", program.elf.string()};
    }
    const ToolResult r = run_tool(argv, dir);
    const std::vector<uint8_t> out = read_bytes(dir / "out.bin");
    const size_t one = kBlockHeaderSize + kWindowSize;
    // Every input block must come back as one full-size record. With three blocks, out.bin must
    // hold exactly 3 * (kBlockHeaderSize + kWindowSize) bytes; a guest that stopped early fails
    // here, before parse_block could read past the end.
    if (!r.ok || out.size() != blocks.size() * one) {
        if (error) *error = "qemu failed or returned a short result: " + r.output;
        return std::nullopt;
    }
    std::vector<Block> results;
    results.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) results.push_back(parse_block(out.data() + i * one));
    return results;
}

}  // namespace oracle
