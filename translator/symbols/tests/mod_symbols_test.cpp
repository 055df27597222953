/*
 * Feeds hand-built symbol files to the reader and checks the result code, the exact text printed
 * and the context that comes out. Most cases assemble bytes with SymBuilder, starting from a valid
 * section and changing one thing, then go through parse(), which captures stdout around the call.
 * Rejected input is expected to leave the main lists of the context empty, even when earlier
 * records were good. The last test starts from a Context instead, runs it through the writer and
 * reads the bytes back. Expected messages are compared in full, so rewording one in the reader
 * breaks tests here.
 */
#include "translator/symbols/mod_symbols.h"

#include <gtest/gtest.h>

#include "sym_builder.h"

using N64Vantic::Context;
using N64Vantic::ModSymbolsResult;

namespace {

// ROM addresses of original sections and the indices they stand for. The indices 3 and 7 differ
// from the positions used in the tests, so a value that skipped the lookup shows up.
const std::unordered_map<uint32_t, uint16_t> kBase = {{0x1000, 3}, {0x20000, 7}};
// The size is part of several expectations: ranges that end past 0x100 must be refused.
const std::vector<uint8_t> kImage(0x100, 0);

struct Parsed {
    ModSymbolsResult result;
    std::string printed;
    Context ctx;
};

// The capture has to be closed before the next one starts, since googletest allows one stdout
// capture at a time. That is why the text is fetched here and returned with the result.
Parsed parse(const std::vector<uint8_t>& syms, const std::vector<uint8_t>& image = kImage) {
    Parsed p;
    testing::internal::CaptureStdout();
    p.result = N64Vantic::parse_mod_symbols(syms, image, kBase, p.ctx);
    p.printed = testing::internal::GetCapturedStdout();
    return p;
}

// One section at ROM 0 / RAM 0x81000000 of 0x40 bytes with the given functions and relocations.
SymBuilder one_section(uint32_t flags = 0, std::vector<std::pair<uint32_t, uint32_t>> funcs = {{0, 8}},
                       std::vector<std::array<uint32_t, 4>> relocs = {}) {
    SymBuilder b;
    // The words are flags, ROM address, RAM address, size, bss size, function count and relocation
    // count. The two counts must match the records appended below, because the reader uses them to
    // find where the section ends.
    b.add(SymBuilder::Sections, {flags, 0, 0x81000000, 0x40, 0x10, uint32_t(funcs.size()), uint32_t(relocs.size())});
    // Functions come first, then relocations, both directly behind their section and before the
    // next section's header.
    for (auto [off, size] : funcs) b.words({off, size});
    for (auto& r : relocs) b.words({r[0], r[1], r[2], r[3]});
    return b;
}

// Looks at the lists a partly finished parse would fill first. Imports, events and callbacks are
// not covered.
bool context_is_empty(const Context& c) {
    return c.sections.empty() && c.functions.empty() && c.dependencies.empty() && c.functions_by_vram.empty() &&
           c.exported_funcs.empty() && c.hooks.empty() && c.replacements.empty();
}

}  // namespace

// Cuts and alters the smallest valid file to pin down which result each kind of header damage
// gives.
TEST(ModSymbols, HeaderResults) {
    SymBuilder empty;
    auto full = empty.build();
    // 8 bytes of magic, 4 of version, nine counts of 4 and the 4-byte string size make 52.
    ASSERT_EQ(full.size(), 52u);

    // Magic and version take 12 bytes. With 11 the file cannot be identified at all, while with 12
    // it is recognised and then found to be cut short, hence the different results.
    EXPECT_EQ(parse(std::vector<uint8_t>(full.begin(), full.begin() + 11)).result, ModSymbolsResult::NotASymbolFile);
    EXPECT_EQ(parse({}).result, ModSymbolsResult::NotASymbolFile);
    auto twelve = parse(std::vector<uint8_t>(full.begin(), full.begin() + 12));
    EXPECT_EQ(twelve.result, ModSymbolsResult::Corrupt);
    EXPECT_EQ(twelve.printed, "");
    SymBuilder v2;
    v2.version = 2;
    EXPECT_EQ(parse(v2.build()).result, ModSymbolsResult::WrongVersion);
    auto bad_magic = full;
    bad_magic[0] = 'X';
    EXPECT_EQ(parse(bad_magic).result, ModSymbolsResult::NotASymbolFile);

    auto ok = parse(full);
    EXPECT_EQ(ok.result, ModSymbolsResult::Ok);
    EXPECT_TRUE(context_is_empty(ok.ctx));
    // One byte after the last record is enough to fail: the reader must end exactly at the end of
    // the file.
    full.push_back(0);
    auto trailing = parse(full);
    EXPECT_EQ(trailing.result, ModSymbolsResult::Corrupt);
    EXPECT_EQ(trailing.printed, "");

    SymBuilder six;
    // The builder would pad the strings to 8 and write 8. The override puts 6 in the size field to
    // reach the check for multiples of 4.
    six.string_size_override = 6;
    six.strings = "abcdef";
    auto p = parse(six.build());
    EXPECT_EQ(p.result, ModSymbolsResult::Corrupt);
    EXPECT_EQ(p.printed, "String data size of 6 is not a multiple of 4\n");
}

// Bit 0 of the flags marks a fixed address and bit 1 a globally loaded section. They are accepted
// only together or both clear, so 0 and 3 pass while 1 and 2 each have their own message.
TEST(ModSymbols, SectionFlagsAndFunctionWords) {
    struct Case {
        uint32_t flags;
        ModSymbolsResult result;
        const char* printed;
    } cases[] = {
        {0, ModSymbolsResult::Ok, ""},
        {3, ModSymbolsResult::Ok, ""},
        {1, ModSymbolsResult::Corrupt,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {2, ModSymbolsResult::Corrupt, "A globally loaded section must have a fixed address\n"},
    };
    std::vector<uint8_t> image = {0x27, 0xBD, 0xFF, 0xE8, 0x03, 0xE0, 0x00, 0x08};
    // The section claims 0x40 bytes, and a shorter image would fail the ROM range check.
    image.resize(0x40);
    for (const Case& c : cases) {
        auto p = parse(one_section(c.flags).build(), image);
        EXPECT_EQ(p.result, c.result) << c.flags;
        EXPECT_EQ(p.printed, c.printed) << c.flags;
        if (c.result == ModSymbolsResult::Ok) {
            ASSERT_EQ(p.ctx.functions.size(), 1u);
            // The bytes 27 BD FF E8 are read as a little-endian word, giving 0xE8FFBD27. The
            // reader keeps image byte order, and code that needs the instruction value has to swap
            // it.
            EXPECT_EQ(p.ctx.functions[0].words[0], 0xE8FFBD27u);
            EXPECT_EQ(p.ctx.functions[0].vram, 0x81000000u);
            EXPECT_EQ(p.ctx.sections[0].name, "mod_section_0");
            EXPECT_TRUE(p.ctx.sections[0].relocatable);
            EXPECT_EQ(p.ctx.sections[0].fixed_address, c.flags == 3);
            // Functions are also indexed by address, with a list per address.
            EXPECT_EQ(p.ctx.functions_by_vram.at(0x81000000).size(), 1u);
        }
    }
}

// Checks the image limit from both sides: a function that ends on the last byte passes, and one
// that needs 8 bytes of a 4-byte image does not.
TEST(ModSymbols, FunctionOutOfBoundsLeavesEmptyContext) {
    SymBuilder b;
    b.add(SymBuilder::Sections, {0, 0, 0x81000000, 4, 0, 1, 0});
    b.words({0, 4});
    std::vector<uint8_t> image4 = {1, 2, 3, 4};
    EXPECT_EQ(parse(b.build(), image4).result, ModSymbolsResult::Ok);
    SymBuilder b8;
    b8.add(SymBuilder::Sections, {0, 0, 0x81000000, 4, 0, 1, 0});
    b8.words({0, 8});
    auto p = parse(b8.build(), image4);
    EXPECT_EQ(p.result, ModSymbolsResult::FunctionOutOfBounds);
    // The section itself was valid and read first, yet nothing of it may remain after the failure.
    EXPECT_TRUE(context_is_empty(p.ctx));

    // An empty function of an empty image reads without touching the image.
    SymBuilder empty;
    empty.add(SymBuilder::Sections, {0, 0, 0x81000000, 0, 0, 1, 0});
    empty.words({0, 0});
    auto e = parse(empty.build(), {});
    EXPECT_EQ(e.result, ModSymbolsResult::Ok);
    EXPECT_TRUE(e.ctx.functions.at(0).words.empty());

    // A size of nearly 4 GiB is refused by the image check before any words are allocated for it.
    SymBuilder huge;
    // RAM address 0 keeps the end of the function, 0xFFFFFFF0, within 32 bits. The refusal
    // therefore comes from the image size and not from an address that wraps.
    huge.add(SymBuilder::Sections, {0, 0, 0, 4, 0, 1, 0});
    huge.words({0, 0xFFFFFFF0});
    EXPECT_EQ(parse(huge.build(), image4).result, ModSymbolsResult::FunctionOutOfBounds);
}

// The fourth word of a relocation selects the kind of target: two special values for events and
// imports, a set top bit for a section of this file, and otherwise the ROM address of an original
// section.
TEST(ModSymbols, RelocationTargets) {
    // Two sections; relocations in section 0 of every target kind.
    SymBuilder b;
    b.add(SymBuilder::Sections, {0, 0, 0x81000000, 0x20, 0, 0, 5});
    // The third word is a symbol index for events and imports, here 7, and an offset into the
    // target section for the other kinds.
    b.words({0x0, 4, 7, 0xFFFFFFFD});
    b.words({0x4, 5, 9, 0xFFFFFFFE});
    // Points to section 1, whose record comes later in the file, so the index has to be checked
    // against the section count in the header and not against the sections read so far.
    b.words({0x8, 6, 0x10, 0x80000001});
    // Bit 16 is set as well but does not change the target: the low 16 bits give section 1.
    b.words({0xC, 6, 0x14, 0x80010001});
    // 0x20000 is looked up in kBase and becomes index 7.
    b.words({0x10, 2, 0x18, 0x20000});
    b.add(SymBuilder::Sections, {0, 0x20, 0x81000020, 0x20, 0, 0, 0});
    auto p = parse(b.build());
    ASSERT_EQ(p.result, ModSymbolsResult::Ok) << p.printed;
    const auto& r = p.ctx.sections[0].relocs;
    EXPECT_EQ(r[0].target_section, N64Vantic::event_section_index);
    EXPECT_EQ(r[0].symbol_index, 7u);
    EXPECT_TRUE(r[0].reference_symbol);
    EXPECT_EQ(r[1].target_section, N64Vantic::import_section_index);
    EXPECT_EQ(r[1].symbol_index, 9u);
    EXPECT_EQ(r[2].target_section, 1);
    EXPECT_EQ(r[2].target_section_offset, 0x10u);
    EXPECT_FALSE(r[2].reference_symbol);
    EXPECT_EQ(r[3].target_section, 1);
    EXPECT_EQ(r[4].target_section, 7);
    EXPECT_TRUE(r[4].reference_symbol);
    // The stored address is the section's RAM address plus the record's offset: 0x81000000 + 0x10.
    EXPECT_EQ(r[4].address, 0x81000010u);

    // With one section the only valid local index is 0, so 1 is the first value to be refused.
    auto local = parse(one_section(0, {}, {{{0, 6, 0, 0x80000001}}}).build());
    EXPECT_EQ(local.result, ModSymbolsResult::Corrupt);
    EXPECT_EQ(local.printed, "Reloc 0 in section 0 references local section 1, but only 1 exist\n");
    auto base = parse(one_section(0, {}, {{{0, 6, 0, 0x5000}}}).build());
    EXPECT_EQ(base.printed,
              "Reloc 0 in section 0 has a target section vrom (00005000) that doesn't match any original section\n");
}

TEST(ModSymbols, NamesDependenciesExports) {
    {
        SymBuilder b = one_section();
        uint32_t s = b.name("dep1");
        // The second and third words are the start and length of the name within the string data.
        b.add(SymBuilder::Dependencies, {0, s, 4});
        auto p = parse(b.build());
        EXPECT_EQ(p.result, ModSymbolsResult::Ok);
        ASSERT_EQ(p.ctx.dependencies.size(), 1u);
        EXPECT_EQ(p.ctx.dependencies[0], "dep1");
    }
    {
        SymBuilder b = one_section();
        b.name("dep1");
        // Start 1 plus size 4 ends at 5, one byte past the 4 bytes of strings.
        b.add(SymBuilder::Dependencies, {0, 1, 4});
        auto p = parse(b.build());
        EXPECT_EQ(p.result, ModSymbolsResult::Corrupt);
        EXPECT_EQ(p.printed,
                  "Dependency 0 has a name start of 1 and size of 4, which extend beyond the string data's total size "
                  "of 4\n");
    }
    {
        SymBuilder b = one_section();
        b.name("dep1");
        // In 32 bits 0xFFFFFFFE + 4 wraps to 2, which would look like it fits in 4 bytes. The
        // range check must not be fooled by that.
        b.add(SymBuilder::Dependencies, {0, 0xFFFFFFFE, 4});
        EXPECT_EQ(parse(b.build()).result, ModSymbolsResult::Corrupt);
    }
    {
        // Exported twice: the message names the first export's name first.
        SymBuilder b = one_section();
        uint32_t a = b.name("alpha"), z = b.name("zeta");
        // An export record is a function index followed by the start and length of its name.
        b.add(SymBuilder::Exports, {0, a, 5});
        b.add(SymBuilder::Exports, {0, z, 4});
        auto p = parse(b.build());
        EXPECT_EQ(p.printed, "Function 0 is exported twice (alpha and zeta)\n");
    }
    {
        SymBuilder b = one_section();
        uint32_t z = b.name("zeta");
        // An export with an empty name does not count as the first of two, so the second one is
        // accepted and supplies the name.
        b.add(SymBuilder::Exports, {0, 0, 0});
        b.add(SymBuilder::Exports, {0, z, 4});
        auto p = parse(b.build());
        EXPECT_EQ(p.result, ModSymbolsResult::Ok);
        EXPECT_EQ(p.ctx.functions[0].name, "zeta");
    }
}

// Input that would leave indices or addresses the mod system cannot trust is rejected as corrupt.
TEST(ModSymbols, RejectsUnsafeRecords) {
    struct Case {
        // Printed with a failed check, to tell which entry of the table it belongs to.
        const char* what;
        SymBuilder b;
        const char* printed;
    };
    std::vector<Case> cases;
    {
        SymBuilder b = one_section();
        // An index equal to the function count is the smallest bad one, which catches a comparison
        // that is off by one.
        b.add(SymBuilder::Replacements, {1, 0x1000, 0x80001000, 0});
        cases.push_back({"replacement index", b,
                         "Replacement 0 has a function index of 1, but the symbol file only has 1 functions\n"});
    }
    {
        SymBuilder b = one_section();
        b.add(SymBuilder::Hooks, {5, 0x1000, 0x80001000, 1});
        cases.push_back(
            {"hook index", b, "Hook 0 has a function index of 5, but the symbol file only has 1 functions\n"});
    }
    {
        SymBuilder b;
        // 0xF0 + 0x20 is 0x110, past the 0x100 bytes of kImage.
        b.add(SymBuilder::Sections, {0, 0xF0, 0x81000000, 0x20, 0, 0, 0});
        cases.push_back({"section rom range", b,
                         "Section 0 has a ROM range of 0x000000F0 to 0x110, beyond the code image's size of 0x100\n"});
    }
    {
        SymBuilder b;
        // The end would be 0x100000010, which does not fit in 32 bits.
        b.add(SymBuilder::Sections, {0, 0, 0xFFFFFFF0, 0x20, 0, 0, 0});
        cases.push_back({"ram wrap", b,
                         "Section 0 at 0xFFFFFFF0 with size 0x20 and bss size 0x0 wraps around the address space\n"});
    }
    {
        SymBuilder b;
        // The section ends at 0xFFFFFF10 and is valid by itself. Only the function at offset 0x200
        // passes the top of the address space. That offset is outside the image too, so the test
        // also fixes that wrapping is reported first.
        b.add(SymBuilder::Sections, {0, 0, 0xFFFFFF00, 0x10, 0, 1, 0});
        b.words({0x200, 4});
        cases.push_back({"function wrap", b,
                         "Function 0 in section 0 at offset 0x200 with size 0x4 wraps around the address space\n"});
    }
    {
        SymBuilder b;
        b.add(SymBuilder::Sections, {0, 0, 0xFFFFFF00, 0x10, 0, 0, 1});
        // 0xFFFFFF00 + 0x100 is exactly 2^32, the first address that wraps.
        b.words({0x100, 6, 0, 0x80000000});
        cases.push_back({"reloc wrap", b, "Reloc 0 in section 0 at offset 0x100 wraps around the address space\n"});
    }
    {
        SymBuilder b = one_section();
        uint32_t s = b.name("dep1");
        b.add(SymBuilder::Dependencies, {0, s, 4});
        // Both records share the same string bytes, which is allowed. It is the equal name that
        // gets the second one refused.
        b.add(SymBuilder::Dependencies, {0, s, 4});
        cases.push_back({"duplicate dependency", b, "Dependency 1 repeats the name dep1\n"});
    }
    {
        SymBuilder b = one_section();
        uint32_t s = b.name("dep1");
        uint32_t e = b.name("ev");
        b.add(SymBuilder::Dependencies, {0, s, 4});
        // Here the name's start and length come first and the dependency index last, unlike in a
        // dependency record.
        b.add(SymBuilder::DependencyEvents, {e, 2, 0});
        b.add(SymBuilder::DependencyEvents, {e, 2, 0});
        cases.push_back({"duplicate event", b, "Dependency event 1 repeats the event ev of dependency 0\n"});
    }
    {
        SymBuilder b = one_section();
        // Set after the record was added, so the header no longer matches the body. A section
        // record has 28 bytes, and 28 times 0x80000000 is 0 in 32 bits, so a size check done in 32
        // bits would let this count through.
        b.counts[SymBuilder::Sections] = 0x80000000u;
        cases.push_back({"huge section count", b, ""});
    }
    {
        SymBuilder b = one_section();
        // The hooks are the last table, so the tables before them are read normally before this
        // count fails.
        b.counts[SymBuilder::Hooks] = 0xFFFFFFFFu;
        cases.push_back({"huge hook count", b, "Failed to read hooks (count: 4294967295)\n"});
    }
    for (const Case& c : cases) {
        auto p = parse(c.b.build());
        EXPECT_EQ(p.result, ModSymbolsResult::Corrupt) << c.what;
        EXPECT_EQ(p.printed, c.printed) << c.what;
        EXPECT_TRUE(context_is_empty(p.ctx)) << c.what;
    }
}

// Builds one context with an entry of nearly every kind by hand and checks the fields that change
// on the way as well as those that stay the same.
TEST(ModSymbols, WriterRoundTrip) {
    Context ctx;
    ctx.sections.resize(2);
    ctx.sections[0] = {.rom_addr = 0, .ram_addr = 0x81000000, .size = 0x10, .bss_size = 0x20};
    ctx.sections[1] = {.rom_addr = 0x10, .ram_addr = 0x81000010, .size = 0x10};
    // Needed as a pair, or the reader would refuse the file.
    ctx.sections[1].fixed_address = ctx.sections[1].globally_loaded = true;
    ctx.functions.resize(2);
    ctx.functions[0] = {.vram = 0x81000000, .rom = 0, .words = {0, 0}, .name = "exp", .section_index = 0};
    // Section 1 starts at 0x10, so this function sits at offset 4 in it. ROM and RAM address must
    // be moved by the same amount, since the file stores a single offset.
    ctx.functions[1] = {.vram = 0x81000014, .rom = 0x14, .words = {0}, .section_index = 1};
    // Lists the function indices of each section and needs one entry per section.
    ctx.section_functions = {{0}, {1}};
    // Index 0 here is written as ROM address 0x20000, which kBase maps to 7 on reading.
    ctx.reference_sections.push_back({.rom_addr = 0x20000});
    ctx.sections[0].relocs.push_back(
        {.address = 0x81000004, .target_section_offset = 8, .target_section = 1, .type = 5});
    ctx.sections[0].relocs.push_back({.address = 0x81000008,
                                      .symbol_index = 0,
                                      .target_section = N64Vantic::import_section_index,
                                      .type = 4,
                                      .reference_symbol = true});
    ctx.sections[1].relocs.push_back({.address = 0x81000014,
                                      .target_section_offset = 0x30,
                                      .target_section = 0,
                                      .type = 6,
                                      .reference_symbol = true});
    ctx.add_dependency("dep");
    ctx.add_import_symbol("imp", 0);
    size_t ev = 0;
    // Sets ev to the index of the event, which the callback below refers to.
    ctx.add_dependency_event("devent", 0, ev);
    ctx.add_callback(ev, 1);
    ctx.add_event_symbol("myevent");
    ctx.exported_funcs = {0};
    // The flags 3 here and 0xFF on the hook both read back as 1, so only bit 0 survives the trip.
    ctx.replacements.push_back({1, 0x1000, 0x80001234, 3});
    ctx.hooks.push_back({0, 0x1000, 0x80001238, 0xFF});

    std::vector<uint8_t> bin = N64Vantic::symbols_to_bin_v1(ctx);
    ASSERT_FALSE(bin.empty());
    // Covers the two sections of 0x10 bytes. The marker in byte 0 ends up in the low byte of the
    // first word, so words[0] is 0xAA.
    std::vector<uint8_t> image(0x20);
    image[0] = 0xAA;
    auto p = parse(bin, image);
    ASSERT_EQ(p.result, ModSymbolsResult::Ok) << p.printed;
    const Context& r = p.ctx;
    ASSERT_EQ(r.sections.size(), 2u);
    EXPECT_EQ(r.sections[0].bss_size, 0x20u);
    EXPECT_TRUE(r.sections[1].globally_loaded);
    ASSERT_EQ(r.functions.size(), 2u);
    EXPECT_EQ(r.functions[0].name, "exp");
    EXPECT_EQ(r.functions[0].words[0], 0xAAu);
    EXPECT_EQ(r.functions[1].vram, 0x81000014u);
    EXPECT_EQ(r.sections[0].relocs[0].target_section, 1);
    EXPECT_EQ(r.sections[0].relocs[0].target_section_offset, 8u);
    EXPECT_EQ(r.sections[0].relocs[1].target_section, N64Vantic::import_section_index);
    EXPECT_EQ(r.sections[1].relocs[0].target_section, 7);  // through the caller's map of ROM addresses
    EXPECT_EQ(r.import_symbols[0].name, "imp");
    EXPECT_EQ(r.dependency_events[0].event_name, "devent");
    EXPECT_EQ(r.callbacks[0].function_index, 1u);
    EXPECT_EQ(r.event_symbols[0].name, "myevent");
    EXPECT_EQ(r.replacements[0].flags, 1u);
    EXPECT_EQ(r.hooks[0].flags, 1u);

    // A relocation against an absolute symbol has no form in the file. The writer must print its
    // message and return an empty vector rather than a file that lacks the entry.
    Context abs;
    abs.sections.resize(1);
    // Kept the same length as sections even though there are no functions.
    abs.section_functions.resize(1);
    abs.sections[0].relocs.push_back({.target_section = N64Vantic::absolute_section_index});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(N64Vantic::symbols_to_bin_v1(abs).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 0 in section 0 references an absolute symbol and should have been relocated "
              "already. Please report this issue.\n");
}
