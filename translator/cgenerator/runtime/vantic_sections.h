/*
 * Records of the tables that the static translator writes beside the translated functions: the code sections
 * with their functions and relocations, and every function by guest address. Plain C, shared with the glue.
 */
#ifndef VANTIC_SECTIONS_H
#define VANTIC_SECTIONS_H

#include <stdint.h>

#include "vantic_abi.h"

typedef struct vantic_func_entry {
    vantic_func_t func;
    uint32_t offset; /* guest address = section RAM address + offset */
    uint32_t size;   /* bytes of MIPS code */
} vantic_func_entry;

typedef struct vantic_reloc_entry {
    uint32_t offset; /* of the relocated instruction within its section */
    uint32_t target_section_offset;
    uint32_t target_section;
    uint32_t type;
} vantic_reloc_entry;

typedef struct vantic_section_entry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    uint32_t padding;
    vantic_func_entry* funcs;
    uint64_t num_funcs;
    vantic_reloc_entry* relocs;
    uint64_t num_relocs;
    uint64_t index;
} vantic_section_entry;

typedef struct vantic_function_address {
    uint32_t vram;
    vantic_func_t func;
} vantic_function_address;

VANTIC_STATIC_ASSERT(sizeof(vantic_func_entry) == 16, "function entries are 16 bytes");
VANTIC_STATIC_ASSERT(sizeof(vantic_section_entry) == 56, "section entries are 56 bytes");

#endif /* VANTIC_SECTIONS_H */
