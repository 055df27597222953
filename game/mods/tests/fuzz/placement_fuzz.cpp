// Any bytes as a code mod's symbol file, placed in a small guest window: placement must write only inside the
// sections it planned, all inside the window, and nothing at all when a section does not fit.
#include <cstdlib>
#include <vector>

#include "mod_placement.h"
#include "translator/symbols/mod_symbols.h"

namespace {

constexpr std::int64_t window_base = 0x80000000;
constexpr std::uint64_t window_size = 0x10000;
constexpr std::uint8_t untouched = 0xA5;

// Reads little pieces of the input, zeros once it runs out.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t take(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 8) | (size > 0 ? *data : 0);
            if (size > 0) ++data, --size;
        }
        return value;
    }
};

// Sections and relocations straight from the input, around the window's edges, as a parser that checked less
// could hand them over: placement alone must keep them in bounds.
void build_context(Bytes in, N64Vantic::Context& context) {
    for (std::uint32_t s = in.take(1) % 4; s > 0; --s) {
        N64Vantic::Section section;
        section.rom_addr = in.take(2);
        section.ram_addr = static_cast<std::uint32_t>(window_base - 0x100 + in.take(3));
        section.size = in.take(2);
        section.bss_size = in.take(2);
        section.fixed_address = (in.take(1) & 1) != 0;
        for (std::uint32_t r = in.take(1) % 4; r > 0; --r) {
            N64Vantic::Reloc reloc;
            reloc.address = section.ram_addr + in.take(2) - 8;
            reloc.type = static_cast<std::uint8_t>(in.take(1) % 4);
            reloc.target_section = static_cast<std::uint16_t>(in.take(1) % 5);
            section.relocs.push_back(reloc);
        }
        context.sections.push_back(section);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte chooses between a symbol file (with the header put in front, so that most inputs reach the
    // records) and sections built directly, and picks the image length; the second picks the load address.
    if (size < 2) return 0;
    std::vector<std::uint8_t> image((data[0] >> 2) * 64);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    N64Vantic::Context context;
    if (data[0] & 2) {
        build_context({data + 2, size - 2}, context);
    } else {
        std::vector<std::uint8_t> syms;
        if (data[0] & 1) {
            const std::uint8_t header[12] = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S', 1, 0, 0, 0};
            syms.assign(header, header + sizeof(header));
        }
        syms.insert(syms.end(), data + 2, data + size);
        static const std::unordered_map<std::uint32_t, std::uint16_t> base = {{0x1000, 0}};
        if (N64Vantic::parse_mod_symbols(syms, image, base, context) != N64Vantic::ModSymbolsResult::Ok) return 0;
    }
    if (!vantic::mods::sections_fit_image(context, image.size())) return 0;
    // Heap memory of exactly the window's size, so that any write outside it is a sanitizer report.
    std::vector<std::uint8_t> rdram(window_size, untouched);
    const auto load_address = static_cast<std::int32_t>(window_base + data[1] * 0x100);
    std::vector<std::uint32_t> load;
    std::int64_t end = 0;
    const vantic::mods::PlacementResult result =
        vantic::mods::place_sections(rdram.data(), context, image, load_address, load, end, {window_base, window_size});
    std::vector<std::uint8_t> planned(window_size, 0);
    if (result != vantic::mods::PlacementResult::DoesNotFit) {
        if (load.size() != context.sections.size()) std::abort();
        for (std::size_t i = 0; i < load.size(); ++i) {
            const std::uint64_t length = std::uint64_t{context.sections[i].size} + context.sections[i].bss_size;
            if (load[i] < window_base || load[i] - window_base + length > window_size) std::abort();
            for (std::uint64_t b = 0; b < length; ++b) planned[((load[i] + b) ^ 3) - window_base] = 1;
        }
        if (end < load_address) std::abort();
    }
    for (std::size_t i = 0; i < window_size; ++i) {
        if (!planned[i] && rdram[i] != untouched) std::abort();
    }
    return 0;
}
