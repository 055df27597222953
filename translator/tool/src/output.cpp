#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "translator/cgenerator/cgenerator.h"
#include "translator/tool/static_translator.h"

namespace N64Vantic {

namespace {

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

struct Batch {
    std::vector<size_t> functions;
    std::string file_name;
};

// Translates the batches on worker threads; each worker writes whole files, and the addresses of new static
// functions are gathered per worker and merged afterwards.
bool translate_batches(const Context& context, const std::vector<Batch>& batches, const std::filesystem::path& dir,
                       unsigned threads, std::vector<std::vector<uint32_t>>& statics, std::string& error) {
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::vector<std::string> errors;
    auto worker = [&] {
        std::vector<std::vector<uint32_t>> local(context.sections.size());
        for (size_t b = next++; b < batches.size(); b = next++) {
            std::ostringstream out;
            out << "#include \"vantic_translated.h\"\n#include \"funcs.h\"\n\n";
            for (size_t index : batches[b].functions) {
                const Function& func = context.functions[index];
                std::ostringstream text;
                if (!vanticile_function(context, index, text, local, false)) {
                    std::lock_guard lock(mutex);
                    errors.push_back(fmt::format("Failed to translate {} at 0x{:08X}", func.name, func.vram));
                    continue;
                }
                out << text.str() << "\n";
            }
            if (!write_file(dir / batches[b].file_name, out.str())) {
                std::lock_guard lock(mutex);
                errors.push_back(fmt::format("Could not write {}", (dir / batches[b].file_name).string()));
            }
        }
        std::lock_guard lock(mutex);
        for (size_t s = 0; s < local.size(); s++) statics[s].insert(statics[s].end(), local[s].begin(), local[s].end());
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        for (const auto& e : errors) error += e + "\n";
        return false;
    }
    return true;
}

// A function for each address that a jal reached inside a section where none started, running up to the next
// known function or the end of the section.
std::vector<size_t> add_static_functions(Context& context, const std::vector<std::vector<uint32_t>>& statics) {
    std::vector<size_t> added;
    for (size_t s = 0; s < statics.size(); s++) {
        std::set<uint32_t> addresses(statics[s].begin(), statics[s].end());
        const Section& section = context.sections[s];
        for (uint32_t vram : addresses) {
            bool known = false;
            uint32_t end = section.ram_addr + section.size;
            for (size_t index : context.section_functions[s]) {
                const Function& f = context.functions[index];
                if (f.vram == vram) known = true;
                if (f.vram > vram) end = std::min(end, f.vram);
            }
            if (known || vram % 4 != 0) continue;
            Function func;
            func.vram = vram;
            func.rom = section.rom_addr + (vram - section.ram_addr);
            func.section_index = uint16_t(s);
            func.name = fmt::format("static_{}_{:08X}", s, vram);
            func.words.resize((end - vram) / 4);
            if (!func.words.empty()) {
                std::memcpy(func.words.data(), context.rom.data() + func.rom, func.words.size() * 4);
            }
            size_t index = context.functions.size();
            context.functions.push_back(std::move(func));
            context.functions_by_vram[vram].push_back(index);
            context.section_functions[s].push_back(index);
            added.push_back(index);
        }
    }
    return added;
}

std::string header_text(const Context& context) {
    std::string out = "#ifndef VANTIC_FUNCS_H\n#define VANTIC_FUNCS_H\n\n#include \"vantic_abi.h\"\n\n";
    std::set<std::string> declared;
    for (const Function& func : context.functions) {
        if (declared.insert(func.name).second) {
            out += fmt::format("void {}(uint8_t* rdram, vantic_context* ctx);\n", func.name);
        }
    }
    out += "\n#endif\n";
    return out;
}

std::string tables_text(const Context& context, const std::set<size_t>& translated) {
    std::string out = "#include \"vantic_sections.h\"\n#include \"funcs.h\"\n\n";
    struct Entry {
        uint32_t vram;
        std::string name;
    };
    std::vector<Entry> all;
    std::string sections;
    for (size_t s = 0; s < context.sections.size(); s++) {
        const Section& section = context.sections[s];
        // Library functions (the only ones not translated) are listed too, so that code looking functions up by
        // address (code translated again for hooks) reaches the host's; size 0 keeps them from being hooked.
        std::vector<size_t> funcs = context.section_functions[s];
        std::sort(funcs.begin(), funcs.end(),
                  [&](size_t a, size_t b) { return context.functions[a].vram < context.functions[b].vram; });
        if (!funcs.empty()) {
            out += fmt::format("static vantic_func_entry section_{}_funcs[] = {{\n", s);
            for (size_t index : funcs) {
                const Function& f = context.functions[index];
                const bool library = !translated.contains(index);
                out += fmt::format("    {{ {}, 0x{:08X}, 0x{:X} }},\n", f.name, f.vram - section.ram_addr,
                                   library ? 0 : f.words.size() * 4);
                if (!library) all.push_back({f.vram, f.name});
            }
            out += "};\n";
        }
        if (!section.relocs.empty()) {
            out += fmt::format("static vantic_reloc_entry section_{}_relocs[] = {{\n", s);
            for (const Reloc& r : section.relocs) {
                out += fmt::format("    {{ 0x{:08X}, 0x{:08X}, {}, {} }},\n", r.address - section.ram_addr,
                                   r.target_section_offset, r.target_section, r.type);
            }
            out += "};\n";
        }
        sections += fmt::format(
            "    {{ 0x{:08X}, 0x{:08X}, 0x{:08X}, 0, {}, {}, {}, {}, {} }},\n", section.rom_addr, section.ram_addr,
            section.size, funcs.empty() ? "0" : fmt::format("section_{}_funcs", s), funcs.size(),
            section.relocs.empty() ? "0" : fmt::format("section_{}_relocs", s), section.relocs.size(), s);
    }
    out += "\nvantic_section_entry vantic_section_table[] = {\n" + sections + "};\n";
    out += fmt::format("const uint64_t vantic_num_code_sections = {};\n", context.sections.size());
    out += fmt::format("const uint64_t vantic_num_sections = {};\n", context.sections.size());
    out += "uint32_t vantic_overlays_by_index[] = {";
    for (size_t s = 0; s < context.sections.size(); s++) out += fmt::format(" {},", s);
    out += " };\n";
    out += fmt::format("const uint64_t vantic_num_overlays = {};\n\n", context.sections.size());
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.vram < b.vram; });
    out += "const vantic_function_address vantic_function_table[] = {\n";
    for (const Entry& e : all) out += fmt::format("    {{ 0x{:08X}, {} }},\n", e.vram, e.name);
    if (all.empty()) out += "    { 0, 0 },\n";
    out += fmt::format("}};\nconst uint64_t vantic_num_functions = {};\n", all.size());
    return out;
}

}  // namespace

bool run_static_translator(const StaticConfig& config, std::string& error) {
    configure_decoder();
    std::vector<uint8_t> rom, symbols;
    if (!read_file(config.rom_file_path, rom)) {
        error = fmt::format("Could not read the cartridge image {}", config.rom_file_path.string());
        return false;
    }
    if (!read_file(config.symbols_file_path, symbols)) {
        error = fmt::format("Could not read the symbol file {}", config.symbols_file_path.string());
        return false;
    }
    Context context;
    std::vector<size_t> translate;
    if (!build_static_context(std::string(symbols.begin(), symbols.end()), std::move(rom), config, context, translate,
                              error)) {
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(config.output_func_path, ec);
    if (!std::filesystem::is_directory(config.output_func_path)) {
        error = fmt::format("Could not create the output folder {}", config.output_func_path.string());
        return false;
    }
    unsigned threads =
        config.worker_threads ? config.worker_threads : std::max(1u, std::thread::hardware_concurrency());
    std::set<size_t> translated;
    size_t file_index = 0;
    std::vector<size_t> round = translate;
    while (!round.empty()) {
        std::vector<Batch> batches;
        for (size_t start = 0; start < round.size(); start += config.functions_per_output_file) {
            Batch b;
            size_t end = std::min(round.size(), start + config.functions_per_output_file);
            b.functions.assign(round.begin() + start, round.begin() + end);
            b.file_name = fmt::format("funcs_{}.c", file_index++);
            batches.push_back(std::move(b));
        }
        std::vector<std::vector<uint32_t>> statics(context.sections.size());
        if (!translate_batches(context, batches, config.output_func_path, threads, statics, error)) return false;
        translated.insert(round.begin(), round.end());
        round = add_static_functions(context, statics);
    }
    if (!write_file(config.output_func_path / "funcs.h", header_text(context)) ||
        !write_file(config.output_func_path / "vantic_sections.c", tables_text(context, translated))) {
        error = fmt::format("Could not write to {}", config.output_func_path.string());
        return false;
    }
    return true;
}

}  // namespace N64Vantic
