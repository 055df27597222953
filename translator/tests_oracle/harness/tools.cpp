/*
 * Runs external programs and exchanges files with them, and parses what the binutils print about
 * an ELF file. run_tool is the base: it captures a program's output through tool.log in the
 * working folder, and the ELF readers call it and pick fields from the text. Since each call
 * replaces that log, tools must not run at the same time in one folder. ScratchDir provides a
 * separate folder and removes it at the end.
 */
#include "tools.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "base/platform/process.h"

namespace oracle {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& tag) {
    // A random name per folder keeps parallel test processes apart.
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("qvc-oracle-" + tag + "-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // The error-code overload keeps a failed removal from throwing out of the destructor. Setting
    // the variable to anything, even an empty value, keeps the folder for inspection.
    std::error_code ec;
    if (!std::getenv("QVC_KEEP_ORACLE_DIRS")) fs::remove_all(path_, ec);
}

ToolResult run_tool(const std::vector<std::string>& argv, const fs::path& dir) {
    ToolResult r;
    std::vector<std::string> args = argv;
    if (args.empty()) return r;
    // Only a bare name is searched for; an argument with a slash is used as the path it is. A
    // missing tool is reported through the output with `ok` still false.
    if (args[0].find('/') == std::string::npos) {
        const fs::path found = platform::find_program(args[0]);
        if (found.empty()) {
            r.output = "not found on PATH: " + args[0];
            return r;
        }
        args[0] = found.string();
    }
    const fs::path log = dir / "tool.log";
    // If the child never starts, the output must not show what the previous tool wrote.
    fs::remove(log);
    const platform::ChildResult c = platform::run_child(args, log, dir);
    r.output = fs::exists(log) ? read_text(log) : std::string();
    if (!c.started) r.output += c.error;
    r.ok = c.started && c.exit_code == 0;
    return r;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
    const std::string s = read_text(p);
    return {s.begin(), s.end()};
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<ElfSymbol> elf_symbols(const fs::path& elf, const fs::path& dir) {
    std::vector<ElfSymbol> out;
    const ToolResult r = run_tool({"mips-linux-gnu-nm", "-S", "--defined-only", elf.string()}, dir);
    if (!r.ok) return out;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string a, b, c, d;
        // With -S, nm prints four fields for a symbol of known size, "00400100 00000040 T foo",
        // and three otherwise, "00400100 T foo". Whether a fourth field can be read decides if the
        // second is the size or the kind; without one the size stays 0.
        f >> a >> b >> c;
        ElfSymbol s;
        s.address = static_cast<uint32_t>(std::stoul(a, nullptr, 16));
        if (f >> d) {
            s.size = static_cast<uint32_t>(std::stoul(b, nullptr, 16));
            s.kind = c.empty() ? 0 : c[0];
            s.name = d;
        } else {
            s.kind = b.empty() ? 0 : b[0];
            s.name = c;
        }
        out.push_back(s);
    }
    return out;
}

ElfSection elf_section(const fs::path& elf, const std::string& name, const fs::path& dir) {
    ElfSection s;
    // The leading dot is dropped from the file name, so ".text" is extracted to text.section.bin.
    const fs::path bin = dir / (name.substr(1) + ".section.bin");
    if (!run_tool({"mips-linux-gnu-objcopy", "-O", "binary", "--only-section=" + name, elf.string(), bin.string()}, dir)
             .ok) {
        return s;
    }
    // objcopy's raw output carries no addresses, so the section's address has to come from a
    // separate objdump listing. It stays 0 when no row has the name.
    s.bytes = read_bytes(bin);
    const ToolResult h = run_tool({"mips-linux-gnu-objdump", "-h", elf.string()}, dir);
    std::istringstream lines(h.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string idx, sname, size, vma;
        f >> idx >> sname >> size >> vma;
        if (sname == name) {
            s.address = static_cast<uint32_t>(std::stoul(vma, nullptr, 16));
            break;
        }
    }
    return s;
}

}  // namespace oracle
