/* The runtime hooks translated test programs call, and the entry that runs one of their functions. A hook that
 * ends the guest program returns to oracle_enter with a code instead of ending the test process. */
#include <setjmp.h>
#include <stdio.h>

#include "vantic_translated.h"

/* Defined at the end of the generated translated.c, which is compiled into the same library; the
   count leaves out the closing 0 of both arrays. */
extern const uint32_t oracle_function_vrams[];
extern vantic_func_t const oracle_function_ptrs[];
extern const int oracle_function_count;

/* One entry is enough because the whole program is translated as a single section. */
static int32_t oracle_section_addresses[1];
int32_t* section_addresses = oracle_section_addresses;

/* Valid only while oracle_enter is active. It is shared by all calls, as is the message buffer, so
   only one guest function may run at a time. */
static jmp_buf oracle_exit_point;
static char oracle_message[256];

static void oracle_stop(int code) { longjmp(oracle_exit_point, code); }

const char* oracle_last_message(void) { return oracle_message; }

int oracle_enter(vantic_func_t fn, uint8_t* rdram, vantic_context* ctx) {
    /* setjmp returns 0 at first and the hook's code, 2 to 6, when oracle_stop jumps back. The
       message is cleared only on the first path, so a hook's text is still there for the caller. */
    int code = setjmp(oracle_exit_point);
    if (code != 0) return code;
    oracle_message[0] = 0;
    fn(rdram, ctx);
    return 0;
}

vantic_func_t get_function(int32_t vram) {
    for (int i = 0; i < oracle_function_count; ++i) {
        if (oracle_function_vrams[i] == (uint32_t)vram) return oracle_function_ptrs[i];
    }
    snprintf(oracle_message, sizeof oracle_message, "Failed to find function at 0x%08X", (uint32_t)vram);
    oracle_stop(2);
    /* Not reached, since oracle_stop jumps away; it only satisfies the return type. */
    return 0;
}

void cop0_status_write(vantic_context* ctx, uint32_t value) {
    /* The exclusive or leaves the FR bit set only if it changes. The odd-register pointer must
       move with that bit, because the two modes keep odd registers at different offsets within the
       context. */
    if ((value ^ ctx->cop0_status) & VANTIC_STATUS_FR) {
        ctx->fr_mode = (value & VANTIC_STATUS_FR) != 0;
        ctx->f_odd =
            (uint32_t*)((uint8_t*)ctx + (ctx->fr_mode ? VANTIC_F_ODD_OFFSET_MODE1 : VANTIC_F_ODD_OFFSET_MODE0));
    }
    ctx->cop0_status = value;
}

/* The 32-bit status is sign-extended into the register: 0x80000000 reads as 0xFFFFFFFF80000000. */
gpr cop0_status_read(vantic_context* ctx) { return (gpr)(int64_t)(int32_t)ctx->cop0_status; }

void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    snprintf(oracle_message, sizeof oracle_message,
             "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X", func, vram, jtbl);
    oracle_stop(3);
}

void do_break(uint32_t vram) {
    snprintf(oracle_message, sizeof oracle_message, "Encountered break at original vram 0x%08X", vram);
    oracle_stop(4);
}

void pause_self(uint8_t* rdram) {
    (void)rdram;
    snprintf(oracle_message, sizeof oracle_message, "pause_self");
    oracle_stop(5);
}

void vantic_syscall_handler(uint8_t* rdram, vantic_context* ctx, int32_t instruction_vram) {
    (void)rdram;
    (void)ctx;
    snprintf(oracle_message, sizeof oracle_message, "syscall at 0x%08X", (uint32_t)instruction_vram);
    oracle_stop(6);
}

/* Unlike the hooks above, this one returns, so the guest program carries on as if nothing had
   happened. */
void vantic_trigger_event(uint8_t* rdram, vantic_context* ctx, uint32_t event_index) {
    (void)rdram;
    (void)ctx;
    (void)event_index;
}

void vantic_trace_entry(const char* func) { (void)func; }
void vantic_trace_return(const char* func) { (void)func; }
