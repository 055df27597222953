/*
 * Translates a linked MIPS program to host code in memory and runs single calls of it on a block.
 * build loads the image, hands the generator the host services below, and keeps a table from guest
 * address to generated function. run looks the function up, sets up memory and context, and enters
 * the code through a setjmp frame. A service that cannot continue writes last_message and jumps
 * back to that frame, and run turns this into an exception. The state the services need is
 * thread-local, because they are plain function pointers with no argument for the program.
 */
#include "live_program.h"

#include <fmt/format.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "program_image.h"
#include "translator/live/live_generator.h"

namespace oracle {

namespace fs = std::filesystem;

namespace {

// Runtime services of the harness. Those that end the guest program jump back to the entry with a message.
thread_local std::jmp_buf* exit_point = nullptr;
// A fixed buffer, so the message survives the jump and no destructor is skipped by it.
thread_local char last_message[256];
// Set only for the duration of a run, for host_get_function to search.
thread_local const FunctionTable* live_functions = nullptr;

// The code must not be zero, since enter reports zero for a normal return. Needs an active enter
// on this thread, as exit_point is null otherwise.
[[noreturn]] void stop(int code) { std::longjmp(*exit_point, code); }

// Resolves a guest address to generated code at run time. Only exact entry addresses match;
// anything else ends the guest program, so the caller never gets a null pointer back.
vantic_func_t host_get_function(int32_t vram) {
    for (const auto& [address, fn] : *live_functions) {
        if (address == uint32_t(vram)) return fn;
    }
    std::snprintf(last_message, sizeof last_message, "Failed to find function at 0x%08X", uint32_t(vram));
    stop(2);
}

void host_cop0_status_write(vantic_context* ctx, uint32_t value) {
    // The exclusive or is nonzero only when FR changes. Going from status 0 to 0x04000000 sets
    // fr_mode and points f_odd at the odd registers' own slots; going back points it at the high
    // halves of the even ones. A write that leaves FR alone keeps the pointer.
    if ((value ^ ctx->cop0_status) & VANTIC_STATUS_FR) {
        ctx->fr_mode = (value & VANTIC_STATUS_FR) != 0;
        ctx->f_odd = reinterpret_cast<uint32_t*>(
            reinterpret_cast<uint8_t*>(ctx) + (ctx->fr_mode ? VANTIC_F_ODD_OFFSET_MODE1 : VANTIC_F_ODD_OFFSET_MODE0));
    }
    ctx->cop0_status = value;
}

// The 32-bit value is sign-extended to fill a 64-bit register, so 0x80000000 reads as
// 0xFFFFFFFF80000000.
gpr host_cop0_status_read(vantic_context* ctx) { return gpr(int64_t(int32_t(ctx->cop0_status))); }

void host_switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::snprintf(last_message, sizeof last_message,
                  "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X", func, vram, jtbl);
    stop(3);
}

void host_do_break(uint32_t vram) {
    std::snprintf(last_message, sizeof last_message, "Encountered break at original vram 0x%08X", vram);
    stop(4);
}

void host_pause_self(uint8_t*) {
    std::snprintf(last_message, sizeof last_message, "pause_self");
    stop(5);
}

void host_syscall(uint8_t*, vantic_context*, int32_t vram) {
    std::snprintf(last_message, sizeof last_message, "syscall at 0x%08X", uint32_t(vram));
    stop(6);
}

// Ignored: unlike the stopping services, this one returns and the guest code carries on.
void host_trigger_event(uint8_t*, vantic_context*, uint32_t) {}

// Kept apart from C++ objects: a longjmp out of generated code lands here.
int enter(vantic_func_t fn, uint8_t* rdram, vantic_context* ctx) {
    std::jmp_buf here;
    // Restoring the previous target on both ways out lets calls of enter nest. saved is not
    // changed after setjmp, so its value is still defined when a longjmp lands here.
    std::jmp_buf* saved = exit_point;
    exit_point = &here;
    int code = setjmp(here);
    if (code == 0) fn(rdram, ctx);
    exit_point = saved;
    return code;
}

}  // namespace

// inputs holds pointers to section_addresses, and functions holds pointers taken from output, so
// these members have to live together at a stable address. Keeping the whole struct on the heap
// behind impl_ provides that.
struct LiveProgram::Impl {
    Abi abi = Abi::O32;
    ProgramImage image;  // its sections move to `sections`; its context stays for translating again
    std::vector<LoadedSection> sections;
    FunctionTable functions;
    N64Vantic::LiveGeneratorInputs inputs;
    N64Vantic::LiveGeneratorOutput output;
    int32_t section_addresses[1] = {0};
    GuestMemory memory;
    size_t instructions = 0;
    double translate_seconds = 0;
};

namespace {

// Translates every function of the context into one block; the seconds it took, or a negative value with the reason.
double translate(const N64Vantic::Context& context, const N64Vantic::LiveGeneratorInputs& inputs,
                 N64Vantic::LiveGeneratorOutput& output, std::string& why) {
    // The time covers creating the generator, every function and finish, but not loading the
    // image.
    const auto start = std::chrono::steady_clock::now();
    N64Vantic::LiveGenerator generator(context.functions.size(), inputs);
    // One list for the single section. The generator adds to it the call targets that are not
    // function entries; there is no code for those, so a nonempty list fails the translation.
    std::vector<std::vector<uint32_t>> statics(1);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text_out;
        if (!N64Vantic::vanticile_function_live(generator, context, i, text_out, statics, false)) {
            why = "translation failed for " + context.functions[i].name;
            return -1;
        }
    }
    if (!statics[0].empty()) {
        why = fmt::format("call into the middle of a function at 0x{:08X}", statics[0][0]);
        return -1;
    }
    output = generator.finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::unique_ptr<LiveProgram> LiveProgram::build(const MipsProgram& program, const fs::path& dir, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<LiveProgram>();
    };
    std::unique_ptr<LiveProgram> self(new LiveProgram());
    self->impl_ = std::make_unique<Impl>();
    Impl& impl = *self->impl_;
    impl.abi = program.abi;
    // The same context the C side builds, under the functions' own names.
    if (!impl.image.load(program, dir, error)) return nullptr;
    // Taken over here because reserve and every later run need the sections, while translation
    // uses only the context.
    impl.sections = std::move(impl.image.sections);
    const N64Vantic::Context& context = impl.image.context;

    N64Vantic::LiveGeneratorInputs& inputs = impl.inputs;
    inputs.cop0_status_write = &host_cop0_status_write;
    inputs.cop0_status_read = &host_cop0_status_read;
    inputs.switch_error = &host_switch_error;
    inputs.do_break = &host_do_break;
    inputs.get_function = &host_get_function;
    inputs.syscall_handler = &host_syscall;
    inputs.pause_self = &host_pause_self;
    inputs.trigger_event = &host_trigger_event;
    inputs.reference_section_addresses = impl.section_addresses;
    inputs.section_addresses = impl.section_addresses;
    N64Vantic::live_vanticiler_init();
    std::string why;
    impl.translate_seconds = translate(context, inputs, impl.output, why);
    // A negative time is translate's failure signal, with the reason in why.
    if (impl.translate_seconds < 0) return fail(why);
    if (!impl.output.good) return fail("the live block is not good");
    for (size_t i = 0; i < context.functions.size(); ++i) {
        // Generated functions come in the context's order, so one index pairs a guest address with
        // its code.
        impl.functions.emplace_back(context.functions[i].vram, impl.output.functions[i]);
        impl.instructions += context.functions[i].words.size();
    }

    if (!impl.memory.reserve(impl.sections, error)) return nullptr;
    return self;
}

// Repeats the translation for timing only: the new output is dropped on return, and run keeps
// using the code from build. Failure throws here, as there is no error argument.
double LiveProgram::translate_again() const {
    N64Vantic::LiveGeneratorOutput output;
    std::string why;
    const double seconds = translate(impl_->image.context, impl_->inputs, output, why);
    if (seconds < 0 || !output.good) throw std::runtime_error("translating again failed: " + why);
    return seconds;
}

LiveProgram::~LiveProgram() = default;

size_t LiveProgram::instruction_count() const { return impl_->instructions; }
double LiveProgram::translate_seconds() const { return impl_->translate_seconds; }
size_t LiveProgram::code_bytes() const { return size_t(impl_->output.code_size); }

Block LiveProgram::run(const Block& input, uint32_t ra, double* call_seconds) {
    Impl& impl = *impl_;
    const vantic_func_t fn = find_function(impl.functions, input.func);
    load_block(impl.memory, impl.sections, input);
    vantic_context ctx;
    enter_context(input, impl.abi, ra, ctx);
    // Set before entering, since generated code may look up a function at any point, and cleared
    // afterwards so no pointer to this program's table outlives the call.
    live_functions = &impl.functions;
    const int code = call_rounded(input.fcsr, call_seconds, [&] { return enter(fn, impl.memory.rdram(), &ctx); });
    live_functions = nullptr;
    // Thrown only after enter has returned, so the exception never has to unwind through generated
    // code. The context of a stopped call is discarded, not turned into a result.
    if (code != 0) throw std::runtime_error(last_message);
    return leave_context(input, ra, ctx, impl.memory);
}

}  // namespace oracle
