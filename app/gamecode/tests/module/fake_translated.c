/* Stands in for the static translator's output: two sections, a boot function and an audio microcode. */
#include "vantic_sections.h"

static int boot_calls;

void boot_func(uint8_t* rdram, vantic_context* ctx) {
    (void)rdram;
    /* Counts calls for as long as the library stays loaded: the first gives 1, the second 2, which
       tells it from other_func's fixed 7. */
    ctx->r2 = (gpr)++boot_calls;
}

void other_func(uint8_t* rdram, vantic_context* ctx) {
    (void)rdram;
    ctx->r2 = 7;
}

uint32_t n_aspMain(uint8_t* rdram, uint32_t ucode_address) {
    extern uint8_t dmem[4096];
    (void)rdram;
    /* Leaves a trace in the shared buffer, so a caller can see that its dmem pointer and this one
       name the same memory. */
    dmem[0] = (uint8_t)(dmem[0] + 1);
    return ucode_address == 0 ? 1 : 2;
}

static vantic_func_entry boot_funcs[] = {{boot_func, 0x0, 0x10}};
static vantic_func_entry other_funcs[] = {{other_func, 0x0, 0x8}};

/* Listed with ROM address 0x2000 before 0x1000 and not const, so putting it in ROM order takes a
   real write. */
vantic_section_entry vantic_section_table[] = {
    {0x00002000, 0x80100000, 0x100, 0, other_funcs, 1, 0, 0, 0},
    {0x00001000, 0x80000400, 0x100, 0, boot_funcs, 1, 0, 0, 1},
};
const uint64_t vantic_num_code_sections = 2;
const uint64_t vantic_num_sections = 2;
uint32_t vantic_overlays_by_index[] = {0, 1};
const uint64_t vantic_num_overlays = 2;
const vantic_function_address vantic_function_table[] = {{0x80000400, boot_func}, {0x80100000, other_func}};
const uint64_t vantic_num_functions = 2;
