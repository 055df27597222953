/*
 * Decides which known function a jal target names, and hands the translation of a function to the
 * shared walk implementation. resolve_jal prefers the calling section over all others and answers
 * with a kind of result. It writes function_index_out just for Match, so a caller must test the
 * result before using the index.
 */
#include "translator/generator/walk_impl.h"

namespace N64Vantic {

JalResolution resolve_jal(const Context& context, size_t section_index, uint32_t target, size_t& function_index_out) {
    if (context.use_lookup_for_all_function_calls) {
        return JalResolution::Ambiguous;
    }
    bool in_section = false;
    if (section_index < context.sections.size()) {
        const Section& section = context.sections[section_index];
        // The end is computed in 64 bits: a section reaching up to 0x100000000 would otherwise
        // wrap to 0 and contain nothing.
        in_section = target >= section.ram_addr && uint64_t(target) < uint64_t(section.ram_addr) + section.size;
    }
    // Reused between calls so that resolving a jal does not allocate.
    thread_local std::vector<size_t> matches;
    matches.clear();
    bool own_section = false;
    if (auto it = context.functions_by_vram.find(target); it != context.functions_by_vram.end()) {
        for (size_t index : it->second) {
            if (index >= context.functions.size()) continue;
            const Function& f = context.functions[index];
            // A function without words is no candidate unless its address lies in 0x8F000000 to
            // 0x8FFFFFFF.
            if (f.words.empty() && (f.vram >> 24) != 0x8F) continue;
            if (f.section_index == section_index) {
                // The calling section's own function replaces the candidates gathered so far from
                // other sections.
                matches.assign(1, index);
                own_section = true;
                break;
            }
            if (f.section_index < context.sections.size() && context.sections[f.section_index].relocatable) continue;
            matches.push_back(index);
        }
    }
    if (own_section) {
        function_index_out = matches[0];
        return JalResolution::Match;
    }
    // Tested before the other sections' matches, so an address inside the calling section never
    // resolves to a function elsewhere.
    if (in_section) {
        return JalResolution::NewStatic;
    }
    if (matches.empty()) {
        return JalResolution::NoMatch;
    }
    if (matches.size() == 1) {
        function_index_out = matches[0];
        return JalResolution::Match;
    }
    return JalResolution::Ambiguous;
}

bool vanticile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                               std::ostream& output, std::span<std::vector<uint32_t>> new_static_functions,
                               bool mark_symbol_relocs) {
    return walk_detail::vanticile_function_impl(generator, context, function_index, output, new_static_functions,
                                                mark_symbol_relocs);
}

}  // namespace N64Vantic
