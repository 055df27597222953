/* One test case as the MIPS side sees it (big-endian): what to call and the registers around the call. The
 * memory window follows each block in the stream. */
#ifndef ORACLE_BLOCK_H
#define ORACLE_BLOCK_H

/* _MIPS_SIM is 1 for o32 and 2 for n32 (the names of those values are not predefined for both). */
#define ORACLE_WINDOW_ADDR 0x30000000
#define ORACLE_WINDOW_SIZE 0x4000

#define ORACLE_OFF_FUNC 0
#define ORACLE_OFF_RA 4
#define ORACLE_OFF_FCSR 8
#define ORACLE_OFF_GPR 16
#define ORACLE_OFF_FPR 272
#define ORACLE_BLOCK_SIZE 528

#endif
