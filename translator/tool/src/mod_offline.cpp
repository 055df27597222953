// The offline form of a code mod: its functions as C from the C generator, and a glue file holding the variables
// through which the runtime binds a mod library. The translated file is compiled with the runtime's names
// renamed (-Dget_function=offline_get_function, likewise cop0_status_write, cop0_status_read, switch_error,
// do_break, vantic_trigger_event and section_addresses), since the library holds those as pointers and arrays.
// A mod that calls game functions needs the game's symbol file, whose sections name the ROM addresses its
// relocations point at; the n-th such call goes through entry n of "reference_symbol_funcs", which the runtime fills.
// Usage: n64vantic_mod_offline <mod folder with mod_syms.bin and mod_binary.bin> <functions.c> <glue.c>
//        [<game.syms.toml>]
#include <fmt/format.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "translator/cgenerator/cgenerator.h"
#include "translator/symbols/mod_symbols.h"

namespace {

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

int fail(const std::string& message) {
    fmt::print(stderr, "{}\n", message);
    return 1;
}

// The game's sections by ROM address, numbered in the symbol file's order. The numbers only pair each call with its
// entry here; the runtime finds the functions through its own section table.
bool read_game_sections(const char* path, std::unordered_map<uint32_t, uint16_t>& sections_by_rom) {
    toml::table game;
    try {
        game = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        fmt::print(stderr, "Could not read {}: {}\n", path, e.description());
        return false;
    }
    const toml::array* sections = game["section"].as_array();
    for (size_t i = 0; sections != nullptr && i < sections->size(); i++) {
        const toml::table* s = (*sections)[i].as_table();
        const std::optional<int64_t> rom = s != nullptr ? (*s)["rom"].value<int64_t>() : std::nullopt;
        if (!rom) continue;
        sections_by_rom.emplace(uint32_t(*rom), uint16_t(sections_by_rom.size()));
    }
    return true;
}

// Names each call of a game function (R_MIPS_26 to a game section, in symbol-file order, as the runtime counts them)
// "game_call_<n>", the forwarder the glue defines.
void name_game_calls(N64Vantic::Context& context) {
    size_t calls = 0;
    for (N64Vantic::Section& section : context.sections) {
        for (N64Vantic::Reloc& reloc : section.relocs) {
            if (reloc.type != N64Vantic::reloc_mips_26 || !reloc.reference_symbol ||
                reloc.target_section == N64Vantic::event_section_index ||
                reloc.target_section == N64Vantic::import_section_index) {
                continue;
            }
            N64Vantic::ReferenceSymbol symbol;
            symbol.name = fmt::format("game_call_{}", calls);
            symbol.section_index = reloc.target_section;
            symbol.section_offset = reloc.target_section_offset;
            symbol.is_function = true;
            reloc.symbol_index = uint32_t(context.reference_symbols.size());
            context.reference_symbols.push_back(symbol);
            calls++;
        }
    }
}

std::string functions_text(N64Vantic::Context& context) {
    std::ostringstream out;
    out << "#include \"vantic_translated.h\"\n\nextern uint32_t base_event_index;\n";
    for (const N64Vantic::ImportSymbol& import : context.import_symbols) {
        out << fmt::format("void {}(uint8_t* rdram, vantic_context* ctx);\n", import.name);
    }
    for (const N64Vantic::ReferenceSymbol& call : context.reference_symbols) {
        out << fmt::format("void {}(uint8_t* rdram, vantic_context* ctx);\n", call.name);
    }
    for (const N64Vantic::Function& function : context.functions) {
        out << fmt::format("void {}(uint8_t* rdram, vantic_context* ctx);\n", function.name);
    }
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        out << "\n";
        if (!N64Vantic::vanticile_function(context, i, out, statics, false)) return {};
    }
    return out.str();
}

std::string glue_text(const N64Vantic::Context& context) {
    const size_t imports = context.import_symbols.size(), sections = context.sections.size();
    const size_t calls = context.reference_symbols.size();
    std::string out = "#include \"vantic_abi.h\"\n\nconst uint32_t vantic_api_version = 1;\n";
    out += fmt::format("vantic_func_t imported_funcs[{}];\nconst uint32_t imported_funcs_count = {};\n",
                       std::max<size_t>(imports, 1), imports);
    out += fmt::format("vantic_func_t reference_symbol_funcs[{}];\nconst uint32_t reference_symbol_funcs_count = {};\n",
                       std::max<size_t>(calls, 1), calls);
    out += fmt::format("int32_t section_addresses[{}];\nconst uint32_t section_addresses_count = {};\n",
                       std::max<size_t>(sections, 1), sections);
    out +=
        "int32_t* offline_section_addresses = section_addresses;\nint32_t* reference_section_addresses;\n"
        "uint32_t base_event_index;\n"
        "void (*vantic_trigger_event)(uint8_t*, vantic_context*, uint32_t);\n"
        "vantic_func_t (*get_function)(int32_t);\n"
        "void (*cop0_status_write)(vantic_context*, uint32_t);\n"
        "gpr (*cop0_status_read)(vantic_context*);\n"
        "void (*switch_error)(const char*, uint32_t, uint32_t);\n"
        "void (*do_break)(uint32_t);\n\n"
        "void offline_trigger_event(uint8_t* rdram, vantic_context* ctx, uint32_t index) {\n"
        "    vantic_trigger_event(rdram, ctx, index);\n}\n"
        "vantic_func_t offline_get_function(int32_t vram) { return get_function(vram); }\n"
        "void offline_cop0_status_write(vantic_context* ctx, uint32_t value) { cop0_status_write(ctx, value); }\n"
        "gpr offline_cop0_status_read(vantic_context* ctx) { return cop0_status_read(ctx); }\n"
        "void offline_switch_error(const char* f, uint32_t vram, uint32_t table) { switch_error(f, vram, table); "
        "}\n"
        "void offline_do_break(uint32_t vram) { do_break(vram); }\n";
    for (size_t i = 0; i < imports; i++) {
        out += fmt::format("void {}(uint8_t* rdram, vantic_context* ctx) {{ imported_funcs[{}](rdram, ctx); }}\n",
                           context.import_symbols[i].name, i);
    }
    for (size_t i = 0; i < calls; i++) {
        out +=
            fmt::format("void {}(uint8_t* rdram, vantic_context* ctx) {{ reference_symbol_funcs[{}](rdram, ctx); }}\n",
                        context.reference_symbols[i].name, i);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        return fail("Usage: n64vantic_mod_offline <mod folder> <functions.c> <glue.c> [<game.syms.toml>]");
    }
    const std::filesystem::path folder = argv[1];
    std::vector<uint8_t> syms, binary;
    if (!read_file(folder / "mod_syms.bin", syms) || !read_file(folder / "mod_binary.bin", binary)) {
        return fail(fmt::format("Could not read the mod files in {}", folder.string()));
    }
    std::unordered_map<uint32_t, uint16_t> game_sections;
    if (argc == 5 && !read_game_sections(argv[4], game_sections)) return 1;
    N64Vantic::Context context;
    if (N64Vantic::parse_mod_symbols(syms, binary, game_sections, context) != N64Vantic::ModSymbolsResult::Ok) {
        return fail(argc == 5 ? "The symbol file could not be read"
                              : "The symbol file could not be read (calls of game functions need the game's symbol "
                                "file)");
    }
    name_game_calls(context);
    context.all_reference_sections_relocatable = true;
    // Exported functions keep their names; the others are found as "mod_func_<index>".
    for (size_t i = 0; i < context.functions.size(); i++) {
        if (context.functions[i].name.empty()) context.functions[i].name = fmt::format("mod_func_{}", i);
    }
    const std::string functions = functions_text(context);
    if (functions.empty()) return fail("A function of the mod could not be translated");
    std::ofstream(argv[2], std::ios::binary | std::ios::trunc) << functions;
    std::ofstream glue(argv[3], std::ios::binary | std::ios::trunc);
    glue << glue_text(context);
    return glue ? 0 : fail("Could not write the outputs");
}
