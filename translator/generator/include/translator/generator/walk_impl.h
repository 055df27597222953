// The instruction walk, a template over the back end so that a concrete generator's calls bind directly.
// Included by the translation units that instantiate it; not a public entry point.
#pragma once

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <cassert>
#include <map>
#include <set>
#include <unordered_set>

#include "translator/analysis/select_region.h"
#include "translator/generator/generator.h"
#include "translator/generator/width.h"

namespace N64Vantic::walk_detail {

using Id = rabbitizer::InstrId::UniqueId;
constexpr uint64_t no_symbol = ~uint64_t{0};

// What the relocation at one instruction means for its translation.
struct RelocView {
    bool present = false;
    bool reference = false;
    uint16_t section = 0;
    uint32_t target_offset = 0;
    uint64_t symbol = no_symbol;
    uint8_t type = 0;
};

inline uint16_t mapped_section(const Context& context, uint16_t section) {
    auto it = context.section_index_remap.find(section);
    return it == context.section_index_remap.end() ? section : it->second;
}

inline RelocView relocation_view(const Context& context, const Section& section, size_t reloc_index, uint32_t vram) {
    RelocView view;
    if (section.relocs.empty() || reloc_index >= section.relocs.size() || section.relocs[reloc_index].address != vram) {
        return view;
    }
    const Reloc& r = section.relocs[reloc_index];
    view.present = true;
    view.reference = r.reference_symbol;
    if (!r.reference_symbol) {
        bool keep = r.target_section != absolute_section_index && r.target_section < context.sections.size() &&
                    context.sections[r.target_section].relocatable;
        if (keep) {
            view.type = r.type;
            view.target_offset = r.target_section_offset;
            view.section = mapped_section(context, r.target_section);
        } else {
            view.section = r.target_section;
        }
        return view;
    }
    view.type = r.type;
    view.target_offset = r.target_section_offset;
    view.section = mapped_section(context, r.target_section);
    if (r.type == reloc_mips_26 || r.type == reloc_mips_hi16 || r.type == reloc_mips_lo16) {
        view.symbol = r.symbol_index;
    }
    if ((r.type == reloc_mips_hi16 || r.type == reloc_mips_lo16) && r.target_section != event_section_index &&
        r.target_section != import_section_index && !context.all_reference_sections_relocatable) {
        bool relocatable = r.target_section != absolute_section_index &&
                           r.target_section < context.reference_sections.size() &&
                           context.reference_sections[r.target_section].relocatable;
        if (!relocatable) {
            view.symbol = no_symbol;
            view.type = 0;
        }
    }
    return view;
}

// The symbol list that a symbol relocation's index refers to, for bounds checks.
inline size_t symbol_count(const Context& context, uint16_t section) {
    if (section == event_section_index) return context.event_symbols.size();
    if (section == import_section_index) return context.import_symbols.size();
    return context.reference_symbols.size();
}

// A back end that prints regions of pure arithmetic without branches (see select_region.h).
template <typename GeneratorType>
concept PrintsSelectRegions = requires(const GeneratorType& gen, std::span<const rabbitizer::InstructionCpu> instrs,
                                       const SelectRegion& region, RegisterMask known) {
    gen.emit_select_region(instrs, region, known, known);
};

// "L_" and the address in eight upper-case hex digits: the name of the label at an address, made for every branch
// and label of every function, without a formatting library's parsing.
inline std::string address_label(uint32_t address) {
    std::string name = "L_00000000";
    for (int i = 9; i >= 2; --i, address >>= 4) name[size_t(i)] = "0123456789ABCDEF"[address & 15];
    return name;
}

template <typename GeneratorType>
class Walk {
public:
    Walk(const GeneratorType& gen, const Context& context, const Function& func, size_t func_index, std::ostream& out,
         std::span<std::vector<uint32_t>> new_static_functions, bool mark_symbol_relocs)
        : gen_(gen),
          context_(context),
          func_(func),
          func_index_(func_index),
          section_(context.sections[func.section_index]),
          out_(out),
          new_static_functions_(new_static_functions),
          mark_symbol_relocs_(mark_symbol_relocs) {}

    bool run() {
        gen_.emit_function_start(func_.name, func_index_);
        if (context_.trace_mode) out_ << "    TRACE_ENTRY()\n";
        if (func_.stubbed) {
            gen_.emit_function_end();
            return true;
        }
        instrs_.reserve(func_.words.size());
        if (auto it = func_.text_hooks.find(-1); it != func_.text_hooks.end()) {
            fmt::print(out_, "    {}\n", it->second);
        }
        std::set<uint32_t> labels;
        for (size_t k = 0; k < func_.words.size(); k++) {
            uint32_t word = __builtin_bswap32(func_.words[k]);
            const auto& instr = instrs_.emplace_back(word, func_.vram + uint32_t(4 * k));
            if (instr.isBranch() || instr.getUniqueId() == Id::cpu_j) {
                labels.insert(instr.getBranchVramGeneric());
            }
        }
        if (!analyze_function(context_, func_, instrs_, stats_)) {
            fmt::print(stderr, "Failed to analyze {}\n", func_.name);
            out_.clear();
            return false;
        }
        for (const JumpTable& table : stats_.jump_tables) {
            jump_table_loads_.insert(table.lw_vram);
            labels.insert(table.entries.begin(), table.entries.end());
        }
        // A text hook is C of its own that may change any register, so a function with one is not analysed.
        if (func_.text_hooks.empty()) {
            widths_ = sign_extended_registers(instrs_, func_.vram, stats_, jump_table_loads_);
            if (gen_.tracks_context_copies()) {
                current_ = context_current_registers(instrs_, func_.vram, stats_, jump_table_loads_);
            }
        }

        if constexpr (PrintsSelectRegions<GeneratorType>) {
            if (func_.text_hooks.empty() && !context_.trace_mode) find_select_regions(labels);
        }

        auto label_it = labels.begin();
        size_t reloc_index = 0;
        int skip_counter = 0;
        int after_counter = 0;
        bool requests_after_label = false;
        bool emitted_likely_branch = false;
        for (size_t i = 0; i < instrs_.size(); i++) {
            const uint32_t a = func_.vram + uint32_t(4 * i);
            const bool place_after_label = requests_after_label;
            const bool previous_likely = emitted_likely_branch;
            if (!select_members_.empty() && select_members_[i]) {
                // Only the region's own branches reach its members, and the region is printed whole at its entry.
                assert(!previous_likely && !place_after_label);
                while (label_it != labels.end() && *label_it <= a) ++label_it;
                continue;
            }
            if (previous_likely) gen_.emit_goto("skip_" + std::to_string(skip_counter));
            while (label_it != labels.end() && *label_it <= a) {
                gen_.emit_label(address_label(*label_it));
                ++label_it;
            }
            const auto& relocs = section_.relocs;
            while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < a) reloc_index++;
            if (!place_after_label && !previous_likely) {
                const size_t span = gen_.branch_free_region(i);
                if (span > 1 && plain_region(a, span, reloc_index)) {
                    gen_.emit_branch_free_region(i);
                    const uint32_t end = a + uint32_t(4 * span);
                    while (label_it != labels.end() && *label_it < end) ++label_it;
                    i += span - 1;
                    continue;
                }
            }
            if (print_select_region(i)) {
                requests_after_label = false;
                emitted_likely_branch = false;
                continue;
            }
            if (!process_instruction(i, false, place_after_label, after_counter, reloc_index, requests_after_label,
                                     emitted_likely_branch)) {
                fmt::print(stderr, "Error in vanticiling {}, clearing output file\n", func_.name);
                out_.clear();
                return false;
            }
            if (previous_likely) {
                put("    ");
                gen_.emit_label("skip_" + std::to_string(skip_counter));
                skip_counter++;
            }
            if (place_after_label) after_counter++;
        }
        // Past the last instruction flow may come from a likely branch that skipped its slot: nothing is known.
        if (!current_.before.empty()) gen_.note_context_copies(only_zero_register, 0);
        if (!continue_past_end(labels)) {
            fmt::print(stderr, "Error in vanticiling {}, clearing output file\n", func_.name);
            out_.clear();
            return false;
        }
        gen_.emit_function_end();
        return true;
    }

private:
    // Whether control can run on past the last instruction: followed forward from the entry and every label, it
    // reaches the last word, and that word is not the delay slot of j, b or jr (nor such a jump itself, whose delay
    // slot lies outside). Words behind a jump's delay slot, such as padding, are reached only through a label.
    bool runs_past_end(const std::set<uint32_t>& labels) const {
        auto ends_flow = [](Id id) { return id == Id::cpu_j || id == Id::cpu_b || id == Id::cpu_jr; };
        bool passes = true;  // control flows from the previous word (or the entry) into this one
        Id previous = Id::cpu_nop;
        // The words' addresses rise, so the labels are met in order (a set lookup per word took much of a walk).
        auto label = labels.begin();
        for (const rabbitizer::InstructionCpu& instr : instrs_) {
            const Id id = instr.getUniqueId();
            while (label != labels.end() && *label < instr.getVram()) ++label;
            const bool labelled = label != labels.end() && *label == instr.getVram();
            // A jump's delay slot runs on only where a branch reaches it on its own; the walk returns after a
            // system call.
            passes = (labelled || (passes && !ends_flow(previous))) && id != Id::cpu_syscall;
            previous = id;
        }
        return passes && !ends_flow(previous);
    }

    // Whether the instructions of [a, a + 4 * span) carry nothing the walk adds to them: no relocation, text hook or
    // part of a jump table, and no table case inside.
    bool plain_region(uint32_t a, size_t span, size_t reloc_index) const {
        const uint32_t end = a + uint32_t(4 * span);
        if (!func_.text_hooks.empty()) return false;
        const auto& relocs = section_.relocs;
        for (size_t r = reloc_index; r < relocs.size() && relocs[r].address < end; ++r) {
            if (relocs[r].address >= a) return false;
        }
        auto inside = [&](uint32_t v) { return v >= a && v < end; };
        for (const JumpTable& table : stats_.jump_tables) {
            if (inside(table.lw_vram) || inside(table.addu_vram) || inside(table.jr_vram)) return false;
            for (uint32_t entry : table.entries) {
                if (entry > a && entry < end) return false;
            }
        }
        return true;
    }

    // Alignment padding between two functions: nop words of the section's image, where no function starts.
    bool is_padding(uint32_t addr) const {
        if (addr < section_.ram_addr || uint64_t(addr) + 4 > uint64_t(section_.ram_addr) + section_.size) return false;
        const uint64_t rom = uint64_t(section_.rom_addr) + (addr - section_.ram_addr);
        if (rom + 4 > context_.rom.size()) return false;
        const uint8_t* w = context_.rom.data() + rom;
        return (w[0] | w[1] | w[2] | w[3]) == 0;
    }

    // The name of the function that holds `addr`, for messages.
    std::string holder_of(uint32_t addr) const {
        for (const Function& f : context_.functions) {
            if (f.section_index == func_.section_index && addr >= f.vram &&
                uint64_t(addr) < uint64_t(f.vram) + 4 * f.words.size()) {
                return f.name;
            }
        }
        return fmt::format("no function (0x{:08X})", addr);
    }

    // Code that runs past the last instruction goes on into the next function in memory, as on the console
    // (compilers emit stubs that fall into the function behind them): a tail call to it. Where that cannot be
    // translated, the function fails with a message naming both sides instead of returning early.
    bool continue_past_end(const std::set<uint32_t>& labels) {
        if (!runs_past_end(labels)) return true;
        const rabbitizer::InstructionCpu& last = instrs_.back();
        const uint32_t end = func_.vram + uint32_t(4 * instrs_.size());
        const Id id = last.getUniqueId();
        if (last.isBranch() || id == Id::cpu_jal || id == Id::cpu_jalr) {
            fmt::print(stderr, "Function {} ends with a branch at 0x{:08X} whose delay slot lies in {}\n", func_.name,
                       last.getVram(), holder_of(end));
            return false;
        }
        uint32_t target = end;
        auto starts_function = [&](uint32_t a) { return context_.functions_by_vram.contains(a); };
        while (!starts_function(target) && is_padding(target) && target - end < 64) target += 4;
        size_t next = 0;
        switch (resolve_jal(context_, func_.section_index, target, next)) {
            case JalResolution::Match:
                fmt::print(stdout, "[Info] Function {} continues into {} at 0x{:08X}\n", func_.name,
                           context_.functions[next].name, target);
                put("    ");
                gen_.emit_function_call(context_, next);
                break;
            case JalResolution::Ambiguous:
                if (!context_.use_lookup_for_all_function_calls) {
                    fmt::print(stderr, "[Info] Function {} continues into 0x{:08X}, found by function lookup\n",
                               func_.name, target);
                }
                put("    ");
                gen_.emit_function_call_lookup(target);
                break;
            default:
                fmt::print(stderr, "Function {} runs past its end into {}, where no function starts\n", func_.name,
                           holder_of(target));
                return false;
        }
        put("    ");
        gen_.emit_return(context_, func_index_);
        return true;
    }

    // The regions the back end prints without branches: the first one found from each conditional branch that
    // is not inside an earlier one, leaving out any that holds part of a jump table's dispatch.
    void find_select_regions(std::set<uint32_t>& labels) {
        std::vector<uint32_t> table_entries, table_words;
        for (const JumpTable& table : stats_.jump_tables) {
            table_entries.insert(table_entries.end(), table.entries.begin(), table.entries.end());
            table_words.insert(table_words.end(), {table.lw_vram, table.addu_vram, table.jr_vram});
        }
        for (size_t i = 0; i < instrs_.size(); i++) {
            if (!instrs_[i].isBranch() || (!select_members_.empty() && select_members_[i])) continue;
            SelectVerdict verdict = find_select_region(instrs_, i, table_entries);
            if (!verdict.region) continue;
            const bool holds_table =
                std::any_of(verdict.region->members.begin(), verdict.region->members.end(), [&](size_t m) {
                    const uint32_t vram = instrs_[m].getVram();
                    return std::find(table_words.begin(), table_words.end(), vram) != table_words.end();
                });
            if (holds_table) continue;
            select_members_.resize(instrs_.size(), false);
            for (size_t m : verdict.region->members) select_members_[m] = m != i;
            labels.insert(instrs_[verdict.region->merge].getVram());
            select_regions_.emplace(i, std::move(*verdict.region));
        }
    }

    // The region entered at instruction i, printed whole and followed by a jump to where its paths meet.
    bool print_select_region(size_t i) {
        if constexpr (PrintsSelectRegions<GeneratorType>) {
            auto it = select_regions_.find(i);
            if (it == select_regions_.end()) return false;
            const SelectRegion& region = it->second;
            const RegisterMask at_entry = i < widths_.before.size() ? widths_.before[i] : only_zero_register;
            const RegisterMask at_merge =
                region.merge < widths_.before.size() ? widths_.before[region.merge] : only_zero_register;
            put("    ");
            if (gen_.keeps_comments()) {
                gen_.emit_comment(fmt::format("0x{:08X}: branches to 0x{:08X} computed without branches",
                                              instrs_[i].getVram(), instrs_[region.merge].getVram()));
            }
            if (!current_.before.empty()) {
                RegisterMask written = 0;
                for (size_t m : region.members) {
                    written |= registers_written(instrs_[m], jump_table_loads_.contains(instrs_[m].getVram()));
                }
                gen_.note_context_copies(current_.before[i], written);
            }
            gen_.emit_select_region(instrs_, region, at_entry, at_merge);
            put("    ");
            gen_.emit_goto(address_label(instrs_[region.merge].getVram()));
            return true;
        } else {
            (void)i;
            return false;
        }
    }

    // One instruction being translated: where it is, how it is printed, and what it asks of the walk afterwards.
    struct Step {
        size_t index = 0;
        uint32_t vram = 0;
        bool indent = false;
        bool place_after_label = false;
        int after_label_index = 0;
        size_t reloc_index = 0;
        RelocView view;
        // Set when the instruction is a call that returns here: the next instruction opens an after_ label.
        bool requests_after_label = false;
        // Set for a likely branch: the walk skips the delay slot when the branch is not taken.
        bool emitted_likely_branch = false;
        // The copy of a delay slot that a branch translates in its place, not the instruction at its own place.
        bool slot_copy = false;
    };

    enum class CallKind { Reference, Function, Named, Lookup };

    // How a call leaves the function, decided before its delay slot is written.
    struct CallPlan {
        CallKind kind = CallKind::Function;
        size_t matched = 0;
        std::string static_name;
    };

    bool process_instruction(size_t i, bool indent, bool place_after_label, int after_label_index, size_t reloc_index,
                             bool& requests_after_label, bool& emitted_likely_branch, bool slot_copy = false) {
        Step step;
        step.slot_copy = slot_copy;
        step.index = i;
        step.vram = instrs_[i].getVram();
        step.indent = indent;
        step.place_after_label = place_after_label;
        step.after_label_index = after_label_index;
        step.reloc_index = reloc_index;
        const bool ok = process_step(step);
        requests_after_label = step.requests_after_label;
        emitted_likely_branch = step.emitted_likely_branch;
        return ok;
    }

    bool process_step(Step& step) {
        const rabbitizer::InstructionCpu& instr = instrs_[step.index];
        if (!current_.before.empty()) {
            const RegisterMask current =
                step.slot_copy ? current_.before_slot[step.index - 1] : current_.before[step.index];
            gen_.note_context_copies(current, registers_written(instr, jump_table_loads_.contains(step.vram)));
        }
        emit_text_hook_and_comment(step, instr);
        // The switch at the table's jr selects on the entry's address, so the load only computes it.
        const Id id = jump_table_loads_.contains(step.vram) ? Id::cpu_addiu : instr.getUniqueId();
        step.view = relocation_view(context_, section_, step.reloc_index, step.vram);
        if (step.indent) put("    ");

        bool handled = false;
        if (!process_special(step, instr, id, handled)) return false;
        bool found = false;
        if (!process_table_op(step, instr, id, found)) return false;
        if (!handled && !found) {
            fmt::print(stderr, "Unhandled instruction: {}\n", instr.getOpcodeName());
            return false;
        }
        if (step.place_after_label) {
            put("    ");
            gen_.emit_label(after_label(step));
        }
        return true;
    }

    // A text hook placed before the instruction, then the instruction's disassembly as a comment.
    void emit_text_hook_and_comment(const Step& step, const rabbitizer::InstructionCpu& instr) {
        if (auto it = func_.text_hooks.find(int32_t(step.index)); it != func_.text_hooks.end()) {
            fmt::print(out_, "    {}\n", it->second);
            if (step.indent) put("    ");
        }
        put("    ");
        if (!gen_.keeps_comments()) return;
        const Id id = instr.getUniqueId();
        std::string text;
        if (instr.isBranch() || id == Id::cpu_j) {
            text = instr.disassemble(0, fmt::format("L_{:08X}", instr.getBranchVramGeneric()));
        } else if (id == Id::cpu_jal) {
            text = instr.disassemble(0, fmt::format("0x{:08X}", instr.getBranchVramGeneric()));
        } else {
            text = instr.disassemble(0);
        }
        gen_.emit_comment(fmt::format("0x{:08X}: {}", step.vram, text));
    }

    // Layout of the printed text; a back end that prints none (its stream is thrown away) skips it.
    void put(const char* text) {
        if (gen_.keeps_comments()) out_ << text;
    }

    static std::string after_label(const Step& step) { return "after_" + std::to_string(step.after_label_index); }

    uint32_t func_end() const { return func_.vram + uint32_t(4 * func_.words.size()); }

    bool function_starts_at(uint32_t target) const {
        auto it = context_.functions_by_vram.find(target);
        return it != context_.functions_by_vram.end() && !it->second.empty();
    }

    // The instruction behind a branch or jump, translated in its place before the control transfer.
    bool delay_slot(const Step& step, bool slot_indent) {
        if (step.index + 1 >= instrs_.size()) return true;
        size_t next = step.reloc_index;
        const auto& relocs = section_.relocs;
        if (step.reloc_index + 1 < relocs.size() && relocs[step.reloc_index].address < step.vram + 4) {
            next = step.reloc_index + 1;
        }
        bool unused_after = false, unused_likely = false;
        return process_instruction(step.index + 1, slot_indent, false, step.after_label_index, next, unused_after,
                                   unused_likely, true);
    }

    // Control transfers, multiply/divide, system instructions and coprocessor control moves: the instructions
    // whose translation is more than one operation of the tables.
    bool process_special(Step& step, const rabbitizer::InstructionCpu& instr, Id id, bool& handled) {
        handled = true;
        switch (id) {
            case Id::cpu_j:
            case Id::cpu_b:
                return process_jump(step, instr.getBranchVramGeneric());
            case Id::cpu_jal:
                return call_sequence(step, instr.getBranchVramGeneric(), false, false);
            case Id::cpu_jr:
                return process_jr(step, instr.GetO32_rs());
            case Id::cpu_jalr:
                return process_jalr(step, instr.GetO32_rs(), instr.GetO32_rd());
            case Id::cpu_div:
            case Id::cpu_divu:
            case Id::cpu_ddiv:
            case Id::cpu_ddivu:
            case Id::cpu_mult:
            case Id::cpu_multu:
            case Id::cpu_dmult:
            case Id::cpu_dmultu:
                put("    ");
                gen_.emit_muldiv(id, instr.GetO32_rs(), instr.GetO32_rt(), sign_extended_before(step), step.vram);
                return true;
            case Id::cpu_add:
            case Id::cpu_addu:
                if (const JumpTable* table = table_at(&JumpTable::addu_vram, step.vram)) {
                    put("    ");
                    gen_.emit_jtbl_addend_declaration(*table, int(table->addend_reg));
                }
                return true;
            case Id::cpu_syscall:
                put("    ");
                gen_.emit_syscall(step.vram);
                put("    ");
                gen_.emit_return(context_, func_index_);
                return true;
            case Id::cpu_break:
                put("    ");
                gen_.emit_do_break(step.vram);
                return true;
            case Id::cpu_nop:
                put("\n");
                return true;
            case Id::cpu_mfc0:
            case Id::cpu_mtc0:
            case Id::cpu_cfc1:
            case Id::cpu_ctc1:
                return process_control_move(instr, id);
            default:
                handled = false;
                return true;
        }
    }

    // j and b: a spin on itself, a tail call to another function, or a goto within this one.
    bool process_jump(Step& step, uint32_t target) {
        if (target == step.vram) {
            put("    ");
            gen_.emit_pause_self();
        } else if (target < func_.vram || target >= func_end()) {
            if (!function_starts_at(target)) {
                fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", func_.name, step.vram, target);
                return false;
            }
            fmt::print(stdout, "[Info] Tail call in {} to 0x{:08X}\n", func_.name, target);
            if (!call_sequence(step, target, true, false)) return false;
            put("    ");
            gen_.emit_return(context_, func_index_);
        } else {
            if (!delay_slot(step, false)) return false;
            put("    ");
            gen_.emit_goto(address_label(target));
        }
        return true;
    }

    // jr: a return through $ra, a jump table's switch, or an indirect tail call.
    bool process_jr(Step& step, int rs) {
        if (rs == 31) {
            if (!delay_slot(step, false)) return false;
            put("    ");
            gen_.emit_return(context_, func_index_);
        } else if (const JumpTable* table = table_at(&JumpTable::jr_vram, step.vram)) {
            if (!delay_slot(step, false)) return false;
            put("    ");
            gen_.emit_switch(context_, *table, rs);
            for (size_t e = 0; e < table->entries.size(); e++) {
                put("        ");
                gen_.emit_case(int(e), address_label(table->entries[e]));
            }
            put("        ");
            gen_.emit_switch_error(step.vram, table->vram);
            put("    ");
            gen_.emit_switch_close();
        } else {
            fmt::print(stdout, "[Info] Indirect tail call in {}\n", func_.name);
            if (!delay_slot(step, false)) return false;
            put("    ");
            gen_.emit_function_call_by_register(rs);
            put("    ");
            gen_.emit_return(context_, func_index_);
        }
        return true;
    }

    // jalr: a call through a register that returns to the instruction behind its delay slot.
    bool process_jalr(Step& step, int rs, int rd) {
        if (rd != 31) {
            fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", rd);
            return false;
        }
        step.requests_after_label = true;
        if (!delay_slot(step, false)) return false;
        put("    ");
        gen_.emit_function_call_by_register(rs);
        put("    ");
        gen_.emit_goto(after_label(step));
        return true;
    }

    // Moves to and from the status register (coprocessor 0) and the floating-point control register.
    bool process_control_move(const rabbitizer::InstructionCpu& instr, Id id) {
        const int rt = instr.GetO32_rt();
        const bool cop0 = id == Id::cpu_mfc0 || id == Id::cpu_mtc0;
        const int reg = cop0 ? instr.Get_cop0d() : instr.Get_cop1cs();
        if (cop0 && reg != 12) {
            fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", id == Id::cpu_mfc0 ? "mfc0" : "mtc0", reg);
            return false;
        }
        if (!cop0 && reg != 31) {
            fmt::print(stderr, "Invalid FP control register for {}: {}\n", id == Id::cpu_cfc1 ? "cfc1" : "ctc1", reg);
            return false;
        }
        put("    ");
        switch (id) {
            case Id::cpu_mfc0:
                gen_.emit_cop0_status_read(rt);
                break;
            case Id::cpu_mtc0:
                gen_.emit_cop0_status_write(rt);
                break;
            case Id::cpu_cfc1:
                gen_.emit_cop1_cs_read(rt);
                break;
            default:
                gen_.emit_cop1_cs_write(rt);
                break;
        }
        return true;
    }

    const JumpTable* table_at(uint32_t JumpTable::*member, uint32_t vram) const {
        for (const JumpTable& table : stats_.jump_tables) {
            if (table.*member == vram) return &table;
        }
        return nullptr;
    }

    // A call to `target` (jal, a branch-and-link, or a tail call when `tail_call`): its delay slot, then the call,
    // then, for a call that returns, a goto to the label behind the delay slot.
    bool call_sequence(Step& step, uint32_t target, bool tail_call, bool call_indent) {
        const RelocView& view = step.view;
        if (view.present && view.section == event_section_index) {
            if (view.symbol == no_symbol || view.symbol >= context_.event_symbols.size()) {
                fmt::print(stderr, "Event call at 0x{:08X} in {} names no known event\n", step.vram, func_.name);
                return false;
            }
            step.requests_after_label = !tail_call;
            if (call_indent) put("    ");
            if (!delay_slot(step, false)) return false;
            put("    ");
            gen_.emit_trigger_event(uint32_t(view.symbol));
        } else {
            CallPlan plan;
            if (!plan_call(step, target, plan)) return false;
            step.requests_after_label = !tail_call;
            if (call_indent) put("    ");
            if (!delay_slot(step, false)) return false;
            put("    ");
            emit_call(view, target, plan);
        }
        if (step.requests_after_label) {
            put("    ");
            gen_.emit_goto(after_label(step));
        }
        return true;
    }

    // Decides how a call reaches its target: through a symbol its relocation names, or by address.
    bool plan_call(const Step& step, uint32_t target, CallPlan& plan) {
        const RelocView& view = step.view;
        if (view.symbol != no_symbol) {
            plan.kind = CallKind::Reference;
            return check_symbol_call(step);
        }
        if (view.present && view.reference) {
            fmt::print(stderr, "Reference relocation without a symbol on the call at 0x{:08X} in {}\n", step.vram,
                       func_.name);
            return false;
        }
        const bool names_section = view.present && view.section < first_pseudo_section_index;
        const size_t asked = names_section ? view.section : func_.section_index;
        switch (resolve_jal(context_, asked, target, plan.matched)) {
            case JalResolution::Match:
                plan.kind = CallKind::Function;
                return true;
            case JalResolution::NewStatic:
                if (func_.section_index >= new_static_functions_.size()) {
                    fmt::print(stderr,
                               "No function starts at the jal target 0x{:08X} in {}, and new static "
                               "functions cannot be created here\n",
                               target, func_.name);
                    return false;
                }
                plan.static_name = fmt::format("static_{}_{:08X}", func_.section_index, target);
                new_static_functions_[func_.section_index].push_back(target);
                plan.kind = CallKind::Named;
                return true;
            case JalResolution::Ambiguous:
                if (!context_.use_lookup_for_all_function_calls) {
                    fmt::print(stderr,
                               "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to "
                               "function lookup\n",
                               target, func_.name);
                }
                plan.kind = CallKind::Lookup;
                return true;
            case JalResolution::NoMatch:
            default:
                fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
                return false;
        }
    }

    // A call through a symbol relocation must be R_MIPS_26 to an existing symbol, without an addend.
    bool check_symbol_call(const Step& step) const {
        const RelocView& view = step.view;
        if (view.type != reloc_mips_26) {
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", view.type, func_.name);
            return false;
        }
        const bool unchecked = context_.unchecked_reference_symbols && view.section != import_section_index &&
                               view.section != event_section_index;
        if (!unchecked && view.symbol >= symbol_count(context_, view.section)) {
            fmt::print(stderr, "Call at 0x{:08X} in {} names symbol {}, which does not exist\n", step.vram, func_.name,
                       view.symbol);
            return false;
        }
        if (!context_.skip_addend_check && !unchecked) {
            uint32_t offset = view.section == import_section_index
                                  ? context_.import_symbols[view.symbol].section_offset
                                  : context_.reference_symbols[view.symbol].section_offset;
            if (offset != view.target_offset) {
                fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", func_.name);
                return false;
            }
        }
        return true;
    }

    void emit_call(const RelocView& view, uint32_t target, const CallPlan& plan) {
        switch (plan.kind) {
            case CallKind::Reference:
                gen_.emit_function_call_reference_symbol(context_, view.section, view.symbol, view.target_offset);
                break;
            case CallKind::Function:
                gen_.emit_function_call(context_, plan.matched);
                break;
            case CallKind::Named:
                gen_.emit_named_function_call(plan.static_name);
                break;
            case CallKind::Lookup:
                gen_.emit_function_call_lookup(target);
                break;
        }
    }

    // A conditional branch's taken path: a goto within the function, or a tail call to another one.
    bool branch_sequence(Step& step, uint32_t target) {
        if (target < func_.vram || target >= func_end()) {
            if (function_starts_at(target)) {
                fmt::print(stdout, "Tail call in {} to 0x{:08X}\n", func_.name, target);
                if (!call_sequence(step, target, true, true)) return false;
                put("    ");
                gen_.emit_return(context_, func_index_);
                return true;
            }
            fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n", func_.name,
                       target);
        }
        if (!delay_slot(step, true)) return false;
        put("        ");
        gen_.emit_goto(address_label(target));
        return true;
    }

    InstructionContext instruction_context(const Step& step, const rabbitizer::InstructionCpu& instr) const {
        InstructionContext ictx;
        ictx.rd = instr.GetO32_rd();
        ictx.rs = instr.GetO32_rs();
        ictx.rt = instr.GetO32_rt();
        ictx.sa = instr.Get_sa();
        ictx.fd = instr.GetO32_fd();
        ictx.fs = instr.GetO32_fs();
        ictx.ft = instr.GetO32_ft();
        ictx.cop1_cs = instr.Get_cop1cs();
        ictx.imm16 = instr.Get_immediate();
        ictx.reloc_as_reference = step.view.symbol != no_symbol && mark_symbol_relocs_;
        ictx.reloc_type = step.view.type;
        ictx.reloc_section = step.view.section;
        ictx.reloc_target_offset = step.view.target_offset;
        ictx.sign_extended_gprs = sign_extended_before(step);
        // Without the analysis (a function with text hooks) nothing is known after either.
        if (gen_.reads_widths_after() && !widths_.before.empty()) {
            ictx.sign_extended_gprs_after =
                sign_extended_after(instr, jump_table_loads_.contains(step.vram), ictx.sign_extended_gprs);
        }
        return ictx;
    }

    RegisterMask sign_extended_before(const Step& step) const {
        if (step.slot_copy) {
            const size_t branch = step.index - 1;
            return branch < widths_.before_slot.size() ? widths_.before_slot[branch] : only_zero_register;
        }
        return step.index < widths_.before.size() ? widths_.before[step.index] : only_zero_register;
    }

    static int float_reg(const InstructionContext& ictx, Operand o) {
        if (is_fd_operand(o)) return ictx.fd;
        if (is_fs_operand(o)) return ictx.fs;
        return ictx.ft;
    }

    // The float mode check of every float operand, then the NaN check of the inputs.
    void emit_float_checks(const InstructionContext& ictx, bool check_fr, bool check_nan, Operand output,
                           std::span<const Operand> inputs) {
        if (check_fr) {
            if (is_float_operand(output)) gen_.emit_check_fr(float_reg(ictx, output));
            for (Operand in : inputs) {
                if (is_float_operand(in)) gen_.emit_check_fr(float_reg(ictx, in));
            }
        }
        if (check_nan) {
            for (Operand in : inputs) {
                if (is_single_view(in)) gen_.emit_check_nan(float_reg(ictx, in), false);
                if (is_double_view(in)) gen_.emit_check_nan(float_reg(ictx, in), true);
            }
            put("\n    ");
        }
    }

    // The instructions the operation tables describe: binary, unary, conditional branch and store.
    bool process_table_op(Step& step, const rabbitizer::InstructionCpu& instr, Id id, bool& found) {
        const InstructionContext ictx = instruction_context(step, instr);
        found = true;
        const OpRecords& records = op_records(id);
        if (records.binary != nullptr) {
            const BinaryOp& op = *records.binary;
            put("    ");
            emit_float_checks(ictx, op.check_fr, op.check_nan, op.output, op.operands.inputs);
            gen_.process_binary_op(op, ictx);
        } else if (records.unary != nullptr) {
            const UnaryOp& op = *records.unary;
            put("    ");
            const Operand input[1] = {op.input};
            emit_float_checks(ictx, op.check_fr, op.check_nan, op.output, input);
            gen_.process_unary_op(op, ictx);
        } else if (records.branch != nullptr) {
            return process_conditional_branch(step, *records.branch, ictx, instr.getBranchVramGeneric());
        } else if (records.store != nullptr) {
            const StoreOp& op = *records.store;
            put("    ");
            if (op.type == StoreOpType::Sdc1 && is_float_operand(op.value)) {
                gen_.emit_check_fr(float_reg(ictx, op.value));
            }
            gen_.process_store_op(op, ictx);
        } else {
            found = false;
        }
        return true;
    }

    // if (condition) { delay slot; goto or call } — a likely branch also has the walk skip its slot otherwise.
    bool process_conditional_branch(Step& step, const ConditionalBranchOp& op, const InstructionContext& ictx,
                                    uint32_t target) {
        put("    ");
        gen_.emit_branch_condition(op, ictx);
        put("    ");
        if (op.link) {
            if (!call_sequence(step, target, false, false)) return false;
        } else if (!branch_sequence(step, target)) {
            return false;
        }
        put("    ");
        gen_.emit_branch_close();
        step.emitted_likely_branch = op.likely;
        return true;
    }

    const GeneratorType& gen_;
    const Context& context_;
    const Function& func_;
    size_t func_index_;
    const Section& section_;
    std::ostream& out_;
    std::span<std::vector<uint32_t>> new_static_functions_;
    bool mark_symbol_relocs_;
    std::vector<rabbitizer::InstructionCpu> instrs_;
    FunctionStats stats_;
    std::unordered_set<uint32_t> jump_table_loads_;
    WidthFacts widths_;
    WidthFacts current_;
    std::map<size_t, SelectRegion> select_regions_;  // by entry
    std::vector<bool> select_members_;               // set for the members of a region other than its entry
};

// Checks the function index and its section before the walk trusts them.
template <typename GeneratorType>
bool vanticile_function_impl(const GeneratorType& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> new_static_functions,
                             bool mark_symbol_relocs) {
    if (function_index >= context.functions.size()) {
        fmt::print(stderr, "Function index {} is out of range ({} functions)\n", function_index,
                   context.functions.size());
        return false;
    }
    const Function& func = context.functions[function_index];
    if (func.section_index >= context.sections.size()) {
        fmt::print(stderr, "Function {} names section {}, but only {} exist\n", func.name, func.section_index,
                   context.sections.size());
        return false;
    }
    Walk<GeneratorType> walk(generator, context, func, function_index, output, new_static_functions,
                             mark_symbol_relocs);
    return walk.run();
}

}  // namespace N64Vantic::walk_detail
