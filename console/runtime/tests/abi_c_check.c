/* The shared ABI header must compile as plain C, as the game module includes it. */
#include "vantic_abi.h"

size_t vantic_abi_c_context_size(void) { return sizeof(vantic_context); }

size_t vantic_abi_c_f_odd_offset(void) { return offsetof(vantic_context, f_odd); }

uint32_t vantic_abi_c_load_byte(uint8_t* rdram, gpr address) { return MEM_BU(0, address); }
