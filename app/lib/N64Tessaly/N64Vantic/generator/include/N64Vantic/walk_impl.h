// The instruction walk, a template over the back end so that a concrete generator's calls bind directly.
// Included by the translation units that instantiate it; not a public entry point.
#pragma once

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <set>
#include <unordered_set>

#include "N64Vantic/generator.h"

namespace N64Vantic::walk_detail {

using Id = rabbitizer::InstrId::UniqueId;
// Marks a view without a symbol. 0 could not serve, since it is a valid symbol index.
constexpr uint64_t no_symbol = ~uint64_t{0};

// What the relocation at one instruction means for its translation.
struct RelocView {
    // Set only when an entry sits at exactly the instruction's address; otherwise the other fields
    // keep their defaults.
    bool present = false;
    bool reference = false;
    uint16_t section = 0;
    uint32_t target_offset = 0;
    uint64_t symbol = no_symbol;
    // Relocation type in the MIPS ELF numbering: 4 is R_MIPS_26, 5 is R_MIPS_HI16 and 6 is
    // R_MIPS_LO16. 0 means none applies.
    uint8_t type = 0;
};

// Sections without an entry in the remap keep their own index.
inline uint16_t mapped_section(const Context& context, uint16_t section) {
    auto it = context.section_index_remap.find(section);
    return it == context.section_index_remap.end() ? section : it->second;
}

// Looks only at the entry the caller's index points to, so the caller must have advanced the index
// to this address first.
inline RelocView relocation_view(const Context& context, const Section& section, size_t reloc_index, uint32_t vram) {
    RelocView view;
    if (section.relocs.empty() || reloc_index >= section.relocs.size() || section.relocs[reloc_index].address != vram) {
        return view;
    }
    const Reloc& r = section.relocs[reloc_index];
    view.present = true;
    view.reference = r.reference_symbol;
    if (!r.reference_symbol) {
        // The special absolute index is ruled out and the bound is checked before the section is
        // read. Only a relocatable target keeps its type and offset; for any other, the section
        // alone is recorded.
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
    // Only jumps and the high and low halves of an address carry a symbol; other types keep
    // section and offset alone.
    if (r.type == 4 || r.type == 5 || r.type == 6) {
        view.symbol = r.symbol_index;
    }
    // A high or low half that points into a fixed reference section loses its symbol and type, so
    // it is translated like an instruction without a relocation. Events and imports are left out
    // because their section numbers are no indexes into reference_sections. Type 4 is left out as
    // well, so a call keeps its symbol.
    if ((r.type == 5 || r.type == 6) && r.target_section != event_section_index &&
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

template <typename GeneratorType>
class Walk {
public:
    // The walk stores references to the generator, context, function and stream, so they must
    // outlive it. It indexes the sections without a check of its own and relies on
    // vanticile_function_impl for that.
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

    // Works in two passes: the first decodes the words and collects the branch targets, the second
    // emits each word in address order. A delay slot is emitted twice, once inside its branch or
    // call ahead of the transfer and once at its own address, where a jump straight to the slot or
    // an untaken branch finds it. The after_ and skip_ labels steer control around the second copy
    // where it must not run again. An object serves for one run, since its lists are only ever
    // filled.
    bool run() {
        gen_.emit_function_start(func_.name, func_index_);
        if (context_.trace_mode) out_ << "    TRACE_ENTRY()\n";
        if (func_.stubbed) {
            gen_.emit_function_end();
            return true;
        }
        instrs_.reserve(func_.words.size());
        // The hook with key -1 runs at entry only: it is written ahead of the first label, so a
        // branch back to the first instruction does not repeat it. Hooks with other keys are
        // written in process_instruction.
        if (auto it = func_.text_hooks.find(-1); it != func_.text_hooks.end()) {
            fmt::print(out_, "    {}\n", it->second);
        }
        // Sorted and free of duplicates; the single forward pass of label_it below relies on both.
        std::set<uint32_t> labels;
        for (size_t k = 0; k < func_.words.size(); k++) {
            // The words are kept in the console's big-endian order and must be swapped before
            // decoding.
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
            // The loads are remembered by address for process_instruction. The table entries
            // become labels because the cases of the emitted switch jump to them.
            jump_table_loads_.insert(table.lw_vram);
            labels.insert(table.entries.begin(), table.entries.end());
        }

        auto label_it = labels.begin();
        size_t reloc_index = 0;
        int skip_counter = 0;
        int after_counter = 0;
        bool requests_after_label = false;
        bool emitted_likely_branch = false;
        for (size_t i = 0; i < instrs_.size(); i++) {
            const uint32_t a = func_.vram + uint32_t(4 * i);
            // Both flags were set by the previous instruction and act on this one. They are copied
            // first because process_instruction resets them through its reference parameters.
            const bool place_after_label = requests_after_label;
            const bool previous_likely = emitted_likely_branch;
            // The slot of a likely branch must not run when the branch is not taken. The untaken
            // path meets this goto and passes over the slot's second copy, while a jump to the
            // slot's own label lands behind the goto and runs it.
            if (previous_likely) gen_.emit_goto(fmt::format("skip_{}", skip_counter));
            // Labels come before the instruction and its hook, so a jump to the address runs the
            // hook as well.
            while (label_it != labels.end() && *label_it <= a) {
                gen_.emit_label(fmt::format("L_{:08X}", *label_it));
                ++label_it;
            }
            // The index only moves forward, so the relocations must be sorted by address. It stops
            // at the first entry not below this instruction, or at the last entry, and so stays a
            // valid index unless the list is empty.
            const auto& relocs = section_.relocs;
            while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < a) reloc_index++;
            if (!process_instruction(i, false, place_after_label, after_counter, reloc_index, requests_after_label,
                                     emitted_likely_branch)) {
                fmt::print(stderr, "Error in vanticiling {}, clearing output file\n", func_.name);
                out_.clear();
                return false;
            }
            if (previous_likely) {
                out_ << "    ";
                gen_.emit_label(fmt::format("skip_{}", skip_counter));
                skip_counter++;
            }
            // Raised only once the label is written, so that the goto of the call and the label
            // behind its slot carry the same number.
            if (place_after_label) after_counter++;
        }
        // Comes before the end of the function is emitted, because it may still have to add a call
        // and a return.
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
        // Calls are absent on purpose: control comes back from them to the word behind the slot.
        auto ends_flow = [](Id id) { return id == Id::cpu_j || id == Id::cpu_b || id == Id::cpu_jr; };
        bool passes = true;  // control flows from the previous word (or the entry) into this one
        Id previous = Id::cpu_nop;
        // For an addition, jr and nop the flag goes true, true, false, so the function does not
        // run on. A label on the nop turns the last value to true, and then it does.
        for (const rabbitizer::InstructionCpu& instr : instrs_) {
            const Id id = instr.getUniqueId();
            // A jump's delay slot runs on only where a branch reaches it on its own; the walk returns after a
            // system call.
            passes = (labels.contains(instr.getVram()) || (passes && !ends_flow(previous))) && id != Id::cpu_syscall;
            previous = id;
        }
        // The second test covers a jump on the very last word, which was reached but passes
        // nothing on.
        return passes && !ends_flow(previous);
    }

    // Alignment padding between two functions: nop words of the section's image, where no function starts.
    bool is_padding(uint32_t addr) const {
        // The sums are made in 64 bits, so a section near the top of the address space does not
        // wrap.
        if (addr < section_.ram_addr || uint64_t(addr) + 4 > uint64_t(section_.ram_addr) + section_.size) return false;
        const uint64_t rom = uint64_t(section_.rom_addr) + (addr - section_.ram_addr);
        // A section may extend beyond the bytes in the image; such words cannot be read and are
        // not taken as padding.
        if (rom + 4 > context_.rom.size()) return false;
        const uint8_t* w = context_.rom.data() + rom;
        // The OR of the four bytes is 0 only for an all-zero word, the encoding of nop, whatever
        // the byte order.
        return (w[0] | w[1] | w[2] | w[3]) == 0;
    }

    // The name of the function that holds `addr`, for messages.
    std::string holder_of(uint32_t addr) const {
        // A plain search through all functions, limited to the section of the current one because
        // sections can share addresses.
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
        // The branch or call needs the following word as its delay slot, and that word belongs to
        // another function, so no correct order of slot and transfer can be emitted here.
        if (last.isBranch() || id == Id::cpu_jal || id == Id::cpu_jalr) {
            fmt::print(stderr, "Function {} ends with a branch at 0x{:08X} whose delay slot lies in {}\n", func_.name,
                       last.getVram(), holder_of(end));
            return false;
        }
        // Steps over at most 64 bytes of zero words and stops at the first function start. With
        // the end at 0x80001004 and a function at 0x80001010, the target moves through 08 and 0C
        // to 10.
        uint32_t target = end;
        auto starts_function = [&](uint32_t a) { return context_.functions_by_vram.contains(a); };
        while (!starts_function(target) && is_padding(target) && target - end < 64) target += 4;
        size_t next = 0;
        // A target that resolves to a new static function ends in the default case too: running on
        // into code is accepted only where a known function starts.
        switch (resolve_jal(context_, func_.section_index, target, next)) {
            case JalResolution::Match:
                fmt::print(stdout, "[Info] Function {} continues into {} at 0x{:08X}\n", func_.name,
                           context_.functions[next].name, target);
                out_ << "    ";
                gen_.emit_function_call(context_, next);
                break;
            case JalResolution::Ambiguous:
                // The message is left out when lookup was chosen for all calls, where it would say
                // nothing new.
                if (!context_.use_lookup_for_all_function_calls) {
                    fmt::print(stderr, "[Info] Function {} continues into 0x{:08X}, found by function lookup\n",
                               func_.name, target);
                }
                out_ << "    ";
                gen_.emit_function_call_lookup(target);
                break;
            default:
                fmt::print(stderr, "Function {} runs past its end into {}, where no function starts\n", func_.name,
                           holder_of(target));
                return false;
        }
        out_ << "    ";
        // The next function returns to this function's caller, so nothing may follow the call.
        gen_.emit_return(context_, func_index_);
        return true;
    }

    // Emits one instruction and, for a branch or call, its delay slot through a nested call for
    // the next index. False means that an error was already printed and the whole function is to
    // be given up. The two reference flags tell run what must happen around the following
    // instruction.
    bool process_instruction(size_t i, bool indent, bool place_after_label, int after_label_index, size_t reloc_index,
                             bool& requests_after_label, bool& emitted_likely_branch) {
        requests_after_label = false;
        emitted_likely_branch = false;
        const rabbitizer::InstructionCpu& instr = instrs_[i];
        Id id = instr.getUniqueId();
        const uint32_t a = instr.getVram();

        // Keyed by the word's index, not by its address. A hook on a delay slot is written with
        // both copies of the slot.
        if (auto it = func_.text_hooks.find(int32_t(i)); it != func_.text_hooks.end()) {
            fmt::print(out_, "    {}\n", it->second);
            if (indent) out_ << "    ";
        }
        out_ << "    ";
        std::string text;
        if (instr.isBranch() || id == Id::cpu_j) {
            // The comment shows the target under the name of the label that run emits, so the two
            // can be matched in the output.
            text = instr.disassemble(0, fmt::format("L_{:08X}", instr.getBranchVramGeneric()));
        } else if (id == Id::cpu_jal) {
            text = instr.disassemble(0, fmt::format("0x{:08X}", instr.getBranchVramGeneric()));
        } else {
            text = instr.disassemble(0);
        }
        gen_.emit_comment(fmt::format("0x{:08X}: {}", a, text));

        // The switch at the table's jr selects on the entry's address, so the load only computes it.
        if (jump_table_loads_.contains(a)) id = Id::cpu_addiu;

        // Exclusive end; a target equal to it already counts as outside the function.
        const uint32_t func_end = func_.vram + uint32_t(4 * func_.words.size());
        const RelocView view = relocation_view(context_, section_, reloc_index, a);
        if (indent) out_ << "    ";

        const int rs = instr.GetO32_rs(), rt = instr.GetO32_rt(), rd = instr.GetO32_rd();

        auto delay_slot = [&](bool slot_indent) {
            // A branch on the last word has no slot in this function, so nothing is emitted for it
            // here; continue_past_end looks at the end of the function afterwards.
            if (i + 1 >= instrs_.size()) return true;
            size_t next = reloc_index;
            const auto& relocs = section_.relocs;
            // When the branch has a relocation of its own, the index still points to that entry
            // and the slot needs the next one. When it has none, the index may already stand at
            // the slot's entry and stays.
            if (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < a + 4) next = reloc_index + 1;
            bool unused_after = false, unused_likely = false;
            // The slot's own flags are thrown away, and it gets no after label here: that label
            // belongs behind the second copy.
            return process_instruction(i + 1, slot_indent, false, after_label_index, next, unused_after, unused_likely);
        };
        auto after_label = [&] { return fmt::format("after_{}", after_label_index); };

        // Emits a call in the order the processor runs it: the target is resolved, then the delay
        // slot is written, then the call. A plain call ends with a goto past the slot's second
        // copy. A tail call leaves that out, because its caller here writes a return straight
        // behind it.
        auto call_sequence = [&](uint32_t target, bool tail_call, bool call_indent) -> bool {
            if (view.present && view.section == event_section_index) {
                // The index is checked here because the event is emitted from the number alone.
                if (view.symbol == no_symbol || view.symbol >= context_.event_symbols.size()) {
                    fmt::print(stderr, "Event call at 0x{:08X} in {} names no known event\n", a, func_.name);
                    return false;
                }
                requests_after_label = !tail_call;
                if (call_indent) out_ << "    ";
                if (!delay_slot(false)) return false;
                out_ << "    ";
                gen_.emit_trigger_event(uint32_t(view.symbol));
            } else {
                enum class Kind { Reference, Function, Named, Lookup } kind;
                size_t matched = 0;
                std::string static_name;
                if (view.symbol != no_symbol) {
                    // A symbol on a call makes sense only with the 26-bit jump relocation.
                    if (view.type != 4) {
                        fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", view.type,
                                   func_.name);
                        return false;
                    }
                    // The section decides which list the index refers to, so the bound is taken
                    // from that same list.
                    if (view.symbol >= symbol_count(context_, view.section)) {
                        fmt::print(stderr, "Call at 0x{:08X} in {} names symbol {}, which does not exist\n", a,
                                   func_.name, view.symbol);
                        return false;
                    }
                    if (!context_.skip_addend_check) {
                        uint32_t offset = view.section == import_section_index
                                              ? context_.import_symbols[view.symbol].section_offset
                                              : context_.reference_symbols[view.symbol].section_offset;
                        // The relocation must point exactly at the symbol's start. With a symbol
                        // at offset 0x40 and a target offset of 0x48 the call would enter eight
                        // bytes into the function, which a call by symbol cannot express.
                        if (offset != view.target_offset) {
                            fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n",
                                       func_.name);
                            return false;
                        }
                    }
                    kind = Kind::Reference;
                } else {
                    // Without its symbol such a call cannot be tied to a function, and the address
                    // in the instruction must not be used in its place.
                    if (view.present && view.reference) {
                        fmt::print(stderr, "Reference relocation without a symbol on the call at 0x{:08X} in {}\n", a,
                                   func_.name);
                        return false;
                    }
                    // The relocation's section is asked when it is an ordinary index. Section
                    // values from 0xFFDC up are not used as one, and the search then goes by the
                    // function's own section.
                    size_t asked = (view.present && view.section < 0xFFDC) ? view.section : func_.section_index;
                    switch (resolve_jal(context_, asked, target, matched)) {
                        case JalResolution::Match:
                            kind = Kind::Function;
                            break;
                        case JalResolution::NewStatic:
                            // The list of new functions is indexed by section, so a caller that
                            // passes no list, or a shorter one, cannot have statics created.
                            if (func_.section_index >= new_static_functions_.size()) {
                                fmt::print(stderr,
                                           "No function starts at the jal target 0x{:08X} in {}, and new static "
                                           "functions cannot be created here\n",
                                           target, func_.name);
                                return false;
                            }
                            // For section 3 and target 0x80001234 the name is static_3_80001234.
                            // The address is recorded on each such call, so the list can hold one
                            // target more than once.
                            static_name = fmt::format("static_{}_{:08X}", func_.section_index, target);
                            new_static_functions_[func_.section_index].push_back(target);
                            kind = Kind::Named;
                            break;
                        case JalResolution::Ambiguous:
                            if (!context_.use_lookup_for_all_function_calls) {
                                fmt::print(stderr,
                                           "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to "
                                           "function lookup\n",
                                           target, func_.name);
                            }
                            kind = Kind::Lookup;
                            break;
                        case JalResolution::NoMatch:
                        default:
                            // Nothing was written for the slot or the call yet; all the checks
                            // come before the first output of the sequence.
                            fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
                            return false;
                    }
                }
                requests_after_label = !tail_call;
                if (call_indent) out_ << "    ";
                if (!delay_slot(false)) return false;
                out_ << "    ";
                switch (kind) {
                    case Kind::Reference:
                        gen_.emit_function_call_reference_symbol(context_, view.section, view.symbol,
                                                                 view.target_offset);
                        break;
                    case Kind::Function:
                        gen_.emit_function_call(context_, matched);
                        break;
                    case Kind::Named:
                        gen_.emit_named_function_call(static_name);
                        break;
                    case Kind::Lookup:
                        gen_.emit_function_call_lookup(target);
                        break;
                }
            }
            if (requests_after_label) {
                out_ << "    ";
                // After the call, control goes to the after label, because the slot has already
                // run above and its copy follows next in the output.
                gen_.emit_goto(after_label());
            }
            return true;
        };

        // An address can be in the map with an empty list, which does not count as a function.
        auto starts_function = [&](uint32_t target) {
            auto it = context_.functions_by_vram.find(target);
            return it != context_.functions_by_vram.end() && !it->second.empty();
        };

        // The body of a taken conditional branch: the slot, then the goto. If the target lies
        // outside and a function starts there, the body becomes a tail call with a return instead.
        // It stands inside the emitted condition, hence the extra indent.
        auto branch_sequence = [&](uint32_t target) -> bool {
            if (target < func_.vram || target >= func_end) {
                if (starts_function(target)) {
                    fmt::print(stdout, "Tail call in {} to 0x{:08X}\n", func_.name, target);
                    if (!call_sequence(target, true, true)) return false;
                    out_ << "    ";
                    gen_.emit_return(context_, func_index_);
                    return true;
                }
                fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n",
                           func_.name, target);
            }
            if (!delay_slot(true)) return false;
            out_ << "    "
                 << "    ";
            gen_.emit_goto(fmt::format("L_{:08X}", target));
            return true;
        };

        // Finds the first table whose given address field equals this instruction; the member
        // pointer lets the jr and the addu cases share one search.
        auto first_table = [&](auto member) -> const JumpTable* {
            for (const JumpTable& table : stats_.jump_tables) {
                if (table.*member == a) return &table;
            }
            return nullptr;
        };

        bool handled = true;
        // Handles what needs more than one operation or no table entry. The ids left over must be
        // found in the operation tables below, or the function fails.
        switch (id) {
            case Id::cpu_j:
            case Id::cpu_b: {
                uint32_t target = instr.getBranchVramGeneric();
                // A jump to itself is how a thread idles; it becomes a pause instead of a goto
                // that would never give up control.
                if (target == a) {
                    out_ << "    ";
                    gen_.emit_pause_self();
                } else if (target < func_.vram || target >= func_end) {
                    // An unconditional jump out of the function is accepted only as a tail call,
                    // so it must hit the start of a function.
                    if (!starts_function(target)) {
                        fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", func_.name, a, target);
                        return false;
                    }
                    fmt::print(stdout, "[Info] Tail call in {} to 0x{:08X}\n", func_.name, target);
                    if (!call_sequence(target, true, false)) return false;
                    out_ << "    ";
                    gen_.emit_return(context_, func_index_);
                } else {
                    if (!delay_slot(false)) return false;
                    out_ << "    ";
                    gen_.emit_goto(fmt::format("L_{:08X}", target));
                }
                break;
            }
            case Id::cpu_jal:
                if (!call_sequence(instr.getBranchVramGeneric(), false, false)) return false;
                break;
            case Id::cpu_jr:
                // Register 31 holds the return address, so this is an ordinary return.
                if (rs == 31) {
                    if (!delay_slot(false)) return false;
                    out_ << "    ";
                    gen_.emit_return(context_, func_index_);
                } else if (const JumpTable* table = first_table(&JumpTable::jr_vram)) {
                    // The slot is written before the switch because control leaves through one of
                    // the cases.
                    if (!delay_slot(false)) return false;
                    out_ << "    ";
                    gen_.emit_switch(context_, *table, rs);
                    for (size_t e = 0; e < table->entries.size(); e++) {
                        out_ << "    "
                             << "    ";
                        // Cases are numbered by position in the table, and each one jumps to a
                        // label that run added from the same entries.
                        gen_.emit_case(int(e), fmt::format("L_{:08X}", table->entries[e]));
                    }
                    out_ << "    "
                         << "    ";
                    // Reached when the value matches no entry; it gets the jump's and the table's
                    // addresses to report.
                    gen_.emit_switch_error(a, table->vram);
                    out_ << "    ";
                    gen_.emit_switch_close();
                } else {
                    // With neither the return register nor a known table, the jump is taken as a
                    // call through a pointer whose result goes to this function's caller.
                    fmt::print(stdout, "[Info] Indirect tail call in {}\n", func_.name);
                    if (!delay_slot(false)) return false;
                    out_ << "    ";
                    gen_.emit_function_call_by_register(rs);
                    out_ << "    ";
                    gen_.emit_return(context_, func_index_);
                }
                break;
            case Id::cpu_jalr:
                // Only register 31 is accepted as the link register, since the return path above
                // recognizes no other.
                if (rd != 31) {
                    fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", rd);
                    return false;
                }
                requests_after_label = true;
                if (!delay_slot(false)) return false;
                out_ << "    ";
                gen_.emit_function_call_by_register(rs);
                out_ << "    ";
                // The same pattern as in call_sequence, with the target in a register: run places
                // the label behind the slot's second copy.
                gen_.emit_goto(after_label());
                break;
            case Id::cpu_div:
            case Id::cpu_divu:
            case Id::cpu_ddiv:
            case Id::cpu_ddivu:
            case Id::cpu_mult:
            case Id::cpu_multu:
            case Id::cpu_dmult:
            case Id::cpu_dmultu:
                out_ << "    ";
                // The results go to HI and LO, so no destination register is passed.
                gen_.emit_muldiv(id, rs, rt);
                break;
            case Id::cpu_add:
            case Id::cpu_addu:
                // Written ahead of the addition itself, which follows from the operation tables
                // below, because the addition may overwrite the register that the switch needs
                // later.
                if (const JumpTable* table = first_table(&JumpTable::addu_vram)) {
                    out_ << "    ";
                    gen_.emit_jtbl_addend_declaration(*table, int(table->addend_reg));
                }
                break;
            case Id::cpu_syscall:
                out_ << "    ";
                gen_.emit_syscall(a);
                out_ << "    ";
                // Nothing behind a system call is reached from it; runs_past_end counts on this
                // return.
                gen_.emit_return(context_, func_index_);
                break;
            case Id::cpu_break:
                out_ << "    ";
                gen_.emit_do_break(a);
                break;
            case Id::cpu_nop:
                // A nop leaves only its comment, but it still goes on to the end of this method,
                // where the after label may have to be placed.
                out_ << "\n";
                break;
            case Id::cpu_mfc0:
                // Register 12 of coprocessor 0 is Status, the only one translated; the write below
                // has the same limit.
                if (instr.Get_cop0d() != 12) {
                    fmt::print(stderr, "Unhandled cop0 register in mfc0: {}\n", instr.Get_cop0d());
                    return false;
                }
                out_ << "    ";
                gen_.emit_cop0_status_read(rt);
                break;
            case Id::cpu_mtc0:
                if (instr.Get_cop0d() != 12) {
                    fmt::print(stderr, "Unhandled cop0 register in mtc0: {}\n", instr.Get_cop0d());
                    return false;
                }
                out_ << "    ";
                gen_.emit_cop0_status_write(rt);
                break;
            case Id::cpu_cfc1:
                // Register 31 is the floating-point control and status register; any other number
                // fails here and in ctc1.
                if (instr.Get_cop1cs() != 31) {
                    fmt::print(stderr, "Invalid FP control register for cfc1: {}\n", instr.Get_cop1cs());
                    return false;
                }
                out_ << "    ";
                gen_.emit_cop1_cs_read(rt);
                break;
            case Id::cpu_ctc1:
                if (instr.Get_cop1cs() != 31) {
                    fmt::print(stderr, "Invalid FP control register for ctc1: {}\n", instr.Get_cop1cs());
                    return false;
                }
                out_ << "    ";
                gen_.emit_cop1_cs_write(rt);
                break;
            default:
                // Not an error yet: the tables below may still know the instruction.
                handled = false;
                break;
        }

        InstructionContext ictx;
        ictx.rd = rd;
        ictx.rs = rs;
        ictx.rt = rt;
        ictx.sa = instr.Get_sa();
        ictx.fd = instr.GetO32_fd();
        ictx.fs = instr.GetO32_fs();
        ictx.ft = instr.GetO32_ft();
        ictx.cop1_cs = instr.Get_cop1cs();
        ictx.imm16 = instr.Get_immediate();
        // Set only when there is a symbol and the caller asked for the marking; the type, section
        // and offset below are passed in either case.
        ictx.reloc_as_reference = view.symbol != no_symbol && mark_symbol_relocs_;
        ictx.reloc_type = view.type;
        ictx.reloc_section = view.section;
        ictx.reloc_target_offset = view.target_offset;

        // Anything that is neither fd nor fs is taken as ft, so callers test first that the
        // operand is a float register.
        auto float_reg = [&](Operand o) {
            if (is_fd_operand(o)) return ictx.fd;
            if (is_fs_operand(o)) return ictx.fs;
            return ictx.ft;
        };
        // Writes the guards ahead of the operation they protect. The register-mode check covers
        // output and inputs, while the NaN check covers the inputs alone, because the output has
        // no value yet.
        auto checks = [&](bool check_fr, bool check_nan, Operand output, std::span<const Operand> inputs) {
            if (check_fr) {
                if (is_float_operand(output)) gen_.emit_check_fr(float_reg(output));
                for (Operand in : inputs) {
                    if (is_float_operand(in)) gen_.emit_check_fr(float_reg(in));
                }
            }
            if (check_nan) {
                for (Operand in : inputs) {
                    if (is_single_view(in)) gen_.emit_check_nan(float_reg(in), false);
                    if (is_double_view(in)) gen_.emit_check_nan(float_reg(in), true);
                }
                // The NaN checks share one line; this ends it and indents the operation that
                // follows.
                out_ << "\n"
                     << "    ";
            }
        };

        bool found = false;
        // Looks the id up rather than the instruction, so a jump-table load, whose id was changed
        // above, is emitted as an addition. The tables are tried in turn and the first hit is
        // used.
        if (auto it = binary_ops.find(id); it != binary_ops.end()) {
            found = true;
            const BinaryOp& op = it->second;
            out_ << "    ";
            checks(op.check_fr, op.check_nan, op.output, op.operands.inputs);
            gen_.process_binary_op(op, ictx);
        } else if (auto it = unary_ops.find(id); it != unary_ops.end()) {
            found = true;
            const UnaryOp& op = it->second;
            out_ << "    ";
            // A one-element array, because the checks take a span of inputs.
            const Operand input[1] = {op.input};
            checks(op.check_fr, op.check_nan, op.output, input);
            gen_.process_unary_op(op, ictx);
        } else if (auto it = conditional_branch_ops.find(id); it != conditional_branch_ops.end()) {
            found = true;
            const ConditionalBranchOp& op = it->second;
            out_ << "    ";
            // Opens the conditional block, which emit_branch_close ends below; the slot and the
            // jump between them run only when the branch is taken.
            gen_.emit_branch_condition(op, ictx);
            out_ << "    ";
            uint32_t target = instr.getBranchVramGeneric();
            if (op.link) {
                // A branch that links is a call inside the block. Taken, it jumps to the after
                // label; not taken, it falls out of the block onto the slot's second copy, and
                // both paths meet at the label behind that copy.
                if (!call_sequence(target, false, false)) return false;
            } else if (!branch_sequence(target)) {
                return false;
            }
            out_ << "    ";
            gen_.emit_branch_close();
            // Tells run to guard the next instruction, the slot's second copy, with a skip label.
            emitted_likely_branch = op.likely;
        } else if (auto it = store_ops.find(id); it != store_ops.end()) {
            found = true;
            const StoreOp& op = it->second;
            out_ << "    ";
            // Among the stores only the 64-bit float one has its register checked against the
            // register mode.
            if (op.type == StoreOpType::Sdc1 && is_float_operand(op.value)) gen_.emit_check_fr(float_reg(op.value));
            gen_.process_store_op(op, ictx);
        }

        // An instruction neither the switch nor a table knows fails the whole function, so no gap
        // is left in its place.
        if (!handled && !found) {
            fmt::print(stderr, "Unhandled instruction: {}\n", instr.getOpcodeName());
            return false;
        }
        // Set only for the second copy of a call's slot. The label goes behind it, where the
        // call's goto lands.
        if (place_after_label) {
            out_ << "    ";
            gen_.emit_label(after_label());
        }
        return true;
    }

    const GeneratorType& gen_;
    const Context& context_;
    const Function& func_;
    // Passed on with every return that is emitted, so the back end knows which function it leaves.
    size_t func_index_;
    const Section& section_;
    std::ostream& out_;
    // One list per section, owned by the caller; the targets of jals where no function starts yet
    // are collected here.
    std::span<std::vector<uint32_t>> new_static_functions_;
    bool mark_symbol_relocs_;
    // Filled in the first pass of run and not changed afterwards; process_instruction keeps
    // references into it across its nested calls.
    std::vector<rabbitizer::InstructionCpu> instrs_;
    // Filled by analyze_function; the pointers that first_table returns refer to the tables in it.
    FunctionStats stats_;
    // Addresses of the loads that read jump-table entries, kept as a set because each instruction
    // is looked up.
    std::unordered_set<uint32_t> jump_table_loads_;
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
    // The constructor of Walk reads this section at once, so the check has to come before it.
    if (func.section_index >= context.sections.size()) {
        fmt::print(stderr, "Function {} names section {}, but only {} exist\n", func.name, func.section_index,
                   context.sections.size());
        return false;
    }
    // A new object for each function, so labels, jump tables and decoded words never carry over
    // from one to the next.
    Walk<GeneratorType> walk(generator, context, func, function_index, output, new_static_functions,
                             mark_symbol_relocs);
    return walk.run();
}

}  // namespace N64Vantic::walk_detail
