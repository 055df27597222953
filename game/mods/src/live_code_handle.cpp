/*
 * Translates a mod's functions to host code in memory when the handle is constructed. The
 * constructor hands the generator the runtime's services, the hooks and a section address table,
 * feeds it the functions one by one, and keeps the finished output. Imports and calls to game
 * functions are then patched into that output, while section addresses go into a table the
 * generator was given by pointer. Re-translated game code uses the runtime's section table
 * instead, so this handle has no table for it.
 */
#include "live_code_handle.h"

#include <fmt/format.h>

#include <sstream>

#include "console/os/threads.h"
#include "console/runtime/abi_services.h"
#include "console/runtime/overlays.h"
#include "game/mods/mod_events.h"
#include "game/mods/mod_hooks.h"

namespace vantic::mods {

ModCodeHandleInputs runtime_code_inputs(std::uint32_t base_event_index) {
    ModCodeHandleInputs inputs;
    inputs.base_event_index = base_event_index;
    inputs.vantic_trigger_event = &::vantic_trigger_event;
    inputs.get_function = &::get_function;
    inputs.cop0_status_write = &::cop0_status_write;
    inputs.cop0_status_read = &::cop0_status_read;
    inputs.switch_error = &::switch_error;
    inputs.do_break = &::do_break;
    // Passed on by address and not copied, so the table must outlive the code that reads it.
    inputs.reference_section_addresses = ::section_addresses;
    return inputs;
}

// For a retranslation `num_sections` is zero, which turns set_local_section_address into a no-op
// and keeps it from touching the table that was never allocated.
LiveVanticilerCodeHandle::LiveVanticilerCodeHandle(const N64Vantic::Context& context, const ModCodeHandleInputs& inputs,
                                                   HookMap entry_hooks, HookMap return_hooks,
                                                   std::vector<std::size_t> game_section_indices, bool retranslation)
    : base_event_index(inputs.base_event_index), num_sections(retranslation ? 0 : context.sections.size()) {
    // The entries start at zero. The table must exist before its address goes into the generator
    // inputs, and it belongs to the handle so that it lives as long as the translation.
    if (!retranslation) local_section_addresses = std::make_unique<std::int32_t[]>(num_sections);
    N64Vantic::LiveGeneratorInputs generator_inputs;
    generator_inputs.base_event_index = inputs.base_event_index;
    generator_inputs.cop0_status_write = inputs.cop0_status_write;
    generator_inputs.cop0_status_read = inputs.cop0_status_read;
    generator_inputs.switch_error = inputs.switch_error;
    generator_inputs.do_break = inputs.do_break;
    generator_inputs.get_function = inputs.get_function;
    generator_inputs.pause_self = &::pause_self;
    generator_inputs.trigger_event = inputs.vantic_trigger_event;
    generator_inputs.reference_section_addresses = inputs.reference_section_addresses;
    generator_inputs.section_addresses =
        retranslation ? inputs.reference_section_addresses : local_section_addresses.get();
    generator_inputs.run_hook = &run_hook;
    generator_inputs.entry_func_hooks = std::move(entry_hooks);
    generator_inputs.return_func_hooks = std::move(return_hooks);
    generator_inputs.original_section_indices = std::move(game_section_indices);
    N64Vantic::live_vanticiler_init();
    N64Vantic::LiveGenerator generator(context.functions.size(), generator_inputs);
    // One list per section, shared across the calls in the loop below.
    std::vector<std::vector<std::uint32_t>> statics(context.sections.size());
    bool translated = true;
    // Stops at the first function that fails, since a partial translation is not accepted anyway.
    for (std::size_t i = 0; i < context.functions.size() && translated; ++i) {
        // The translator call needs a text stream, but the result wanted here is in the generator,
        // so the text is dropped.
        std::ostringstream discarded;
        translated = N64Vantic::vanticile_function_live(generator, context, i, discarded, statics, true);
    }
    // Runs even after a failed function; `ready` therefore needs both the loop's result and the
    // generator's own verdict.
    translation = generator.finish();
    ready = translated && translation.good;
}

// Patches the jumps that belong to this import. std::get throws if `function` holds another kind
// of function.
void LiveVanticilerCodeHandle::set_imported_function(std::uint64_t import_index, GenericFunction function) {
    translation.populate_import_symbol_jumps(import_index, std::get<vantic_func_t>(function));
}

// The context is not needed because the translation recorded the section and offset of each jump
// itself. A failure stops at the first unresolved jump and leaves the earlier ones set.
CodeModLoadError LiveVanticilerCodeHandle::populate_reference_symbols(const N64Vantic::Context&, std::string& detail) {
    for (std::size_t i = 0; i < translation.num_reference_symbol_jumps(); ++i) {
        const N64Vantic::ReferenceJumpDetails jump = translation.get_reference_symbol_jump_details(i);
        vantic_func_t func =
            overlays::get_func_by_section_index_function_offset(jump.section_index, jump.section_offset);
        if (func == nullptr) {
            detail = fmt::format("section: {:x} func offset: 0x{:x}", jump.section_index, jump.section_offset);
            return CodeModLoadError::InvalidReferenceSymbol;
        }
        translation.set_reference_symbol_jump(i, func);
    }
    return CodeModLoadError::Good;
}

void LiveVanticilerCodeHandle::set_local_section_address(std::uint64_t section_index, std::int32_t address) {
    if (section_index < num_sections) local_section_addresses[section_index] = address;
}

// at() throws on an index outside the translated functions.
GenericFunction LiveVanticilerCodeHandle::get_function_handle(std::uint64_t function_index) {
    return translation.functions.at(function_index);
}

}  // namespace vantic::mods
