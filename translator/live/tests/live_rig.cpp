/*
 * Lays test functions out as one code section, translates them with the live generator, and runs
 * the result on a reserved guest memory and register context. Call build before translate, which
 * reads the context build leaves in the Rig. The small functions at the top are handed to the
 * generator as runtime services: some record into the global calls, others end the run by jumping
 * back into enter, whose code run returns. Constructing a Rig resets calls.
 */
#include "live_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/platform/vmem.h"
#include "base/x64_emitter/code_block.h"

namespace live_test {

Calls calls;

namespace {

// Non-null only while enter is on the stack, so a service that stops may be reached only from code
// that enter started.
thread_local std::jmp_buf* exit_point = nullptr;

// Takes plain text: a longjmp skips the destructors of anything built on the way here.
[[noreturn]] void stop(const char* text, int code) {
    calls.stop_message = text;
    std::longjmp(*exit_point, code);
}

void cop0_write(vantic_context* ctx, uint32_t value) { ctx->cop0_status = value; }
// Sign-extends the status word to 64 bits: 0x80000000 reads as 0xFFFFFFFF80000000.
gpr cop0_read(vantic_context* ctx) { return gpr(int64_t(int32_t(ctx->cop0_status))); }
// Formats into a stack array because stop never returns here; snprintf cuts a long name to fit.
void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %08X %08X", func, vram, jtbl);
    stop(text, 3);
}
void do_break(uint32_t) { stop("break", 4); }
vantic_func_t get_function(int32_t) { stop("lookup", 2); }
void pause_self(uint8_t*) { stop("pause", 5); }
// The offset keeps events apart from hook slots in the shared list: event 2 is recorded as 1002.
void trigger_event(uint8_t*, vantic_context*, uint32_t index) { calls.hooks.push_back(1000 + index); }
void run_hook(uint8_t*, vantic_context*, uint64_t slot) { calls.hooks.push_back(slot); }

// setjmp gives 0 on the way in and the code of stop (2 to 5) when a service jumps back. Calls must
// not nest, since the inner one leaves exit_point null.
int enter(vantic_func_t fn, uint8_t* rdram, vantic_context* ctx) {
    std::jmp_buf here;
    exit_point = &here;
    int code = setjmp(here);
    if (code == 0) fn(rdram, ctx);
    exit_point = nullptr;
    return code;
}

}  // namespace

Rig::Rig() {
    calls = Calls{};
    rdram = static_cast<uint8_t*>(platform::reserve_memory(VANTIC_RESERVATION_SIZE));
    // Only the first 0x200000 bytes of the reservation are opened here, so tests must keep their
    // guest data inside them.
    platform::protect_memory(rdram, 0x200000, platform::PageAccess::ReadWrite);
    // Points into this object's own ctx, so a Rig must stay where it was constructed.
    ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx) + VANTIC_F_ODD_OFFSET_MODE1);
    ctx.fr_mode = 1;
    base_inputs.cop0_status_write = &cop0_write;
    base_inputs.cop0_status_read = &cop0_read;
    base_inputs.switch_error = &switch_error;
    base_inputs.do_break = &do_break;
    base_inputs.get_function = &get_function;
    base_inputs.pause_self = &pause_self;
    base_inputs.trigger_event = &trigger_event;
    base_inputs.run_hook = &run_hook;
    base_inputs.reference_section_addresses = reference_addresses;
    base_inputs.section_addresses = section_addresses;
}

Rig::~Rig() { platform::release_memory(rdram, VANTIC_RESERVATION_SIZE); }

N64Vantic::Context& Rig::build(const std::vector<FuncWords>& funcs, const std::vector<uint32_t>& data,
                               bool relocatable) {
    context = N64Vantic::Context();
    std::vector<uint32_t> words;
    for (const FuncWords& f : funcs) {
        N64Vantic::Function fn;
        // At this point words holds just the earlier functions: after one of 3 words, the next
        // starts at 0x8000100C with rom offset 12.
        fn.vram = kCodeBase + uint32_t(4 * words.size());
        fn.rom = uint32_t(4 * words.size());
        fn.name = f.name;
        // Function words are kept in ROM byte order, so on the little-endian host 0x03E00008 is
        // stored as 0x0800E003.
        for (uint32_t w : f.code) fn.words.push_back(__builtin_bswap32(w));
        context.functions_by_vram[fn.vram].push_back(context.functions.size());
        context.functions.push_back(std::move(fn));
        words.insert(words.end(), f.code.begin(), f.code.end());
    }
    // Data follows the last function directly, so a jump table starts at kCodeBase plus 4 times
    // the number of code words.
    words.insert(words.end(), data.begin(), data.end());
    N64Vantic::Section section;
    section.ram_addr = kCodeBase;
    section.size = uint32_t(4 * words.size());
    section.name = "code";
    section.relocatable = relocatable;
    context.sections.push_back(section);
    context.section_functions.emplace_back();
    for (size_t i = 0; i < funcs.size(); ++i) context.section_functions[0].push_back(i);
    for (uint32_t w : words) {
        for (int b = 3; b >= 0; --b) context.rom.push_back(uint8_t(w >> (8 * b)));
    }
    // The guest copy of the section, for jump tables and data reads.
    for (size_t k = 0; k < words.size(); ++k) set_guest_word(kCodeBase + uint32_t(4 * k), words[k]);
    return context;
}

N64Vantic::LiveGeneratorInputs Rig::inputs() { return base_inputs; }

// The generator is sized for all functions even when few are listed, because the indices in the
// list refer to context.functions.
N64Vantic::LiveGeneratorOutput Rig::translate(std::vector<size_t> only) {
    N64Vantic::live_vanticiler_init();
    N64Vantic::LiveGenerator generator(context.functions.size(), base_inputs);
    if (only.empty()) {
        for (size_t i = 0; i < context.functions.size(); ++i) only.push_back(i);
    }
    std::vector<std::vector<uint32_t>> statics(context.sections.size());
    for (size_t i : only) {
        std::ostringstream text;
        N64Vantic::vanticile_function_live(generator, context, i, text, statics, true);
        EXPECT_TRUE(x64emit::no_writable_executable_mapping());
    }
    N64Vantic::LiveGeneratorOutput out = generator.finish();
    EXPECT_TRUE(x64emit::no_writable_executable_mapping());
    return out;
}

// Registers and memory carry over from one run to the next unless the test resets them.
int Rig::run(vantic_func_t fn) { return enter(fn, rdram, &ctx); }

uint32_t Rig::guest_word(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, rdram + VANTIC_HOST_OFFSET(addr), 4);
    return v;
}

void Rig::set_guest_word(uint32_t addr, uint32_t value) { std::memcpy(rdram + VANTIC_HOST_OFFSET(addr), &value, 4); }

}  // namespace live_test
