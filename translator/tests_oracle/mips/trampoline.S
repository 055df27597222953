/* Loads every register of a block, calls the block's function and stores every register back.
 * $k0 holds the block and $k1 the save area across the call: test code never touches them, and $at
 * carries the call target. Those three are therefore not compared. */
#include "block.h"

    .set noreorder
    .set noat
    .text
    .globl _start
    .ent _start
_start:
    jal oracle_main
    nop
    .end _start

    .globl oracle_call
    .ent oracle_call
oracle_call:
    la $k1, oracle_save
#if _MIPS_SIM == 1
#define LREG lw
#define SREG sw
#define GPR_LOW 4
#define SLOT 4
#else
#define LREG ld
#define SREG sd
#define GPR_LOW 0
#define SLOT 8
#endif
    SREG $16, 0*SLOT($k1)
    SREG $17, 1*SLOT($k1)
    SREG $18, 2*SLOT($k1)
    SREG $19, 3*SLOT($k1)
    SREG $20, 4*SLOT($k1)
    SREG $21, 5*SLOT($k1)
    SREG $22, 6*SLOT($k1)
    SREG $23, 7*SLOT($k1)
    SREG $28, 8*SLOT($k1)
    SREG $29, 9*SLOT($k1)
    SREG $30, 10*SLOT($k1)
    SREG $31, 11*SLOT($k1)
    move $k0, $a0
    lw $at, ORACLE_OFF_FCSR($k0)
    ctc1 $at, $31
#if _MIPS_SIM == 1
    ldc1 $f0, ORACLE_OFF_FPR+0($k0)
    ldc1 $f2, ORACLE_OFF_FPR+16($k0)
    ldc1 $f4, ORACLE_OFF_FPR+32($k0)
    ldc1 $f6, ORACLE_OFF_FPR+48($k0)
    ldc1 $f8, ORACLE_OFF_FPR+64($k0)
    ldc1 $f10, ORACLE_OFF_FPR+80($k0)
    ldc1 $f12, ORACLE_OFF_FPR+96($k0)
    ldc1 $f14, ORACLE_OFF_FPR+112($k0)
    ldc1 $f16, ORACLE_OFF_FPR+128($k0)
    ldc1 $f18, ORACLE_OFF_FPR+144($k0)
    ldc1 $f20, ORACLE_OFF_FPR+160($k0)
    ldc1 $f22, ORACLE_OFF_FPR+176($k0)
    ldc1 $f24, ORACLE_OFF_FPR+192($k0)
    ldc1 $f26, ORACLE_OFF_FPR+208($k0)
    ldc1 $f28, ORACLE_OFF_FPR+224($k0)
    ldc1 $f30, ORACLE_OFF_FPR+240($k0)
#else
    ldc1 $f0, ORACLE_OFF_FPR+0($k0)
    ldc1 $f1, ORACLE_OFF_FPR+8($k0)
    ldc1 $f2, ORACLE_OFF_FPR+16($k0)
    ldc1 $f3, ORACLE_OFF_FPR+24($k0)
    ldc1 $f4, ORACLE_OFF_FPR+32($k0)
    ldc1 $f5, ORACLE_OFF_FPR+40($k0)
    ldc1 $f6, ORACLE_OFF_FPR+48($k0)
    ldc1 $f7, ORACLE_OFF_FPR+56($k0)
    ldc1 $f8, ORACLE_OFF_FPR+64($k0)
    ldc1 $f9, ORACLE_OFF_FPR+72($k0)
    ldc1 $f10, ORACLE_OFF_FPR+80($k0)
    ldc1 $f11, ORACLE_OFF_FPR+88($k0)
    ldc1 $f12, ORACLE_OFF_FPR+96($k0)
    ldc1 $f13, ORACLE_OFF_FPR+104($k0)
    ldc1 $f14, ORACLE_OFF_FPR+112($k0)
    ldc1 $f15, ORACLE_OFF_FPR+120($k0)
    ldc1 $f16, ORACLE_OFF_FPR+128($k0)
    ldc1 $f17, ORACLE_OFF_FPR+136($k0)
    ldc1 $f18, ORACLE_OFF_FPR+144($k0)
    ldc1 $f19, ORACLE_OFF_FPR+152($k0)
    ldc1 $f20, ORACLE_OFF_FPR+160($k0)
    ldc1 $f21, ORACLE_OFF_FPR+168($k0)
    ldc1 $f22, ORACLE_OFF_FPR+176($k0)
    ldc1 $f23, ORACLE_OFF_FPR+184($k0)
    ldc1 $f24, ORACLE_OFF_FPR+192($k0)
    ldc1 $f25, ORACLE_OFF_FPR+200($k0)
    ldc1 $f26, ORACLE_OFF_FPR+208($k0)
    ldc1 $f27, ORACLE_OFF_FPR+216($k0)
    ldc1 $f28, ORACLE_OFF_FPR+224($k0)
    ldc1 $f29, ORACLE_OFF_FPR+232($k0)
    ldc1 $f30, ORACLE_OFF_FPR+240($k0)
    ldc1 $f31, ORACLE_OFF_FPR+248($k0)
#endif
    LREG $2, ORACLE_OFF_GPR+16+GPR_LOW($k0)
    LREG $3, ORACLE_OFF_GPR+24+GPR_LOW($k0)
    LREG $4, ORACLE_OFF_GPR+32+GPR_LOW($k0)
    LREG $5, ORACLE_OFF_GPR+40+GPR_LOW($k0)
    LREG $6, ORACLE_OFF_GPR+48+GPR_LOW($k0)
    LREG $7, ORACLE_OFF_GPR+56+GPR_LOW($k0)
    LREG $8, ORACLE_OFF_GPR+64+GPR_LOW($k0)
    LREG $9, ORACLE_OFF_GPR+72+GPR_LOW($k0)
    LREG $10, ORACLE_OFF_GPR+80+GPR_LOW($k0)
    LREG $11, ORACLE_OFF_GPR+88+GPR_LOW($k0)
    LREG $12, ORACLE_OFF_GPR+96+GPR_LOW($k0)
    LREG $13, ORACLE_OFF_GPR+104+GPR_LOW($k0)
    LREG $14, ORACLE_OFF_GPR+112+GPR_LOW($k0)
    LREG $15, ORACLE_OFF_GPR+120+GPR_LOW($k0)
    LREG $16, ORACLE_OFF_GPR+128+GPR_LOW($k0)
    LREG $17, ORACLE_OFF_GPR+136+GPR_LOW($k0)
    LREG $18, ORACLE_OFF_GPR+144+GPR_LOW($k0)
    LREG $19, ORACLE_OFF_GPR+152+GPR_LOW($k0)
    LREG $20, ORACLE_OFF_GPR+160+GPR_LOW($k0)
    LREG $21, ORACLE_OFF_GPR+168+GPR_LOW($k0)
    LREG $22, ORACLE_OFF_GPR+176+GPR_LOW($k0)
    LREG $23, ORACLE_OFF_GPR+184+GPR_LOW($k0)
    LREG $24, ORACLE_OFF_GPR+192+GPR_LOW($k0)
    LREG $25, ORACLE_OFF_GPR+200+GPR_LOW($k0)
    LREG $28, ORACLE_OFF_GPR+224+GPR_LOW($k0)
    LREG $29, ORACLE_OFF_GPR+232+GPR_LOW($k0)
    LREG $30, ORACLE_OFF_GPR+240+GPR_LOW($k0)
    LREG $31, ORACLE_OFF_GPR+248+GPR_LOW($k0)
    lw $at, ORACLE_OFF_FUNC($k0)
    jalr $at
    nop
oracle_return:
    SREG $1, ORACLE_OFF_GPR+8+GPR_LOW($k0)
    SREG $2, ORACLE_OFF_GPR+16+GPR_LOW($k0)
    SREG $3, ORACLE_OFF_GPR+24+GPR_LOW($k0)
    SREG $4, ORACLE_OFF_GPR+32+GPR_LOW($k0)
    SREG $5, ORACLE_OFF_GPR+40+GPR_LOW($k0)
    SREG $6, ORACLE_OFF_GPR+48+GPR_LOW($k0)
    SREG $7, ORACLE_OFF_GPR+56+GPR_LOW($k0)
    SREG $8, ORACLE_OFF_GPR+64+GPR_LOW($k0)
    SREG $9, ORACLE_OFF_GPR+72+GPR_LOW($k0)
    SREG $10, ORACLE_OFF_GPR+80+GPR_LOW($k0)
    SREG $11, ORACLE_OFF_GPR+88+GPR_LOW($k0)
    SREG $12, ORACLE_OFF_GPR+96+GPR_LOW($k0)
    SREG $13, ORACLE_OFF_GPR+104+GPR_LOW($k0)
    SREG $14, ORACLE_OFF_GPR+112+GPR_LOW($k0)
    SREG $15, ORACLE_OFF_GPR+120+GPR_LOW($k0)
    SREG $16, ORACLE_OFF_GPR+128+GPR_LOW($k0)
    SREG $17, ORACLE_OFF_GPR+136+GPR_LOW($k0)
    SREG $18, ORACLE_OFF_GPR+144+GPR_LOW($k0)
    SREG $19, ORACLE_OFF_GPR+152+GPR_LOW($k0)
    SREG $20, ORACLE_OFF_GPR+160+GPR_LOW($k0)
    SREG $21, ORACLE_OFF_GPR+168+GPR_LOW($k0)
    SREG $22, ORACLE_OFF_GPR+176+GPR_LOW($k0)
    SREG $23, ORACLE_OFF_GPR+184+GPR_LOW($k0)
    SREG $24, ORACLE_OFF_GPR+192+GPR_LOW($k0)
    SREG $25, ORACLE_OFF_GPR+200+GPR_LOW($k0)
    SREG $28, ORACLE_OFF_GPR+224+GPR_LOW($k0)
    SREG $29, ORACLE_OFF_GPR+232+GPR_LOW($k0)
    SREG $30, ORACLE_OFF_GPR+240+GPR_LOW($k0)
    SREG $31, ORACLE_OFF_GPR+248+GPR_LOW($k0)
#if _MIPS_SIM == 1
    sdc1 $f0, ORACLE_OFF_FPR+0($k0)
    sdc1 $f2, ORACLE_OFF_FPR+16($k0)
    sdc1 $f4, ORACLE_OFF_FPR+32($k0)
    sdc1 $f6, ORACLE_OFF_FPR+48($k0)
    sdc1 $f8, ORACLE_OFF_FPR+64($k0)
    sdc1 $f10, ORACLE_OFF_FPR+80($k0)
    sdc1 $f12, ORACLE_OFF_FPR+96($k0)
    sdc1 $f14, ORACLE_OFF_FPR+112($k0)
    sdc1 $f16, ORACLE_OFF_FPR+128($k0)
    sdc1 $f18, ORACLE_OFF_FPR+144($k0)
    sdc1 $f20, ORACLE_OFF_FPR+160($k0)
    sdc1 $f22, ORACLE_OFF_FPR+176($k0)
    sdc1 $f24, ORACLE_OFF_FPR+192($k0)
    sdc1 $f26, ORACLE_OFF_FPR+208($k0)
    sdc1 $f28, ORACLE_OFF_FPR+224($k0)
    sdc1 $f30, ORACLE_OFF_FPR+240($k0)
#else
    sdc1 $f0, ORACLE_OFF_FPR+0($k0)
    sdc1 $f1, ORACLE_OFF_FPR+8($k0)
    sdc1 $f2, ORACLE_OFF_FPR+16($k0)
    sdc1 $f3, ORACLE_OFF_FPR+24($k0)
    sdc1 $f4, ORACLE_OFF_FPR+32($k0)
    sdc1 $f5, ORACLE_OFF_FPR+40($k0)
    sdc1 $f6, ORACLE_OFF_FPR+48($k0)
    sdc1 $f7, ORACLE_OFF_FPR+56($k0)
    sdc1 $f8, ORACLE_OFF_FPR+64($k0)
    sdc1 $f9, ORACLE_OFF_FPR+72($k0)
    sdc1 $f10, ORACLE_OFF_FPR+80($k0)
    sdc1 $f11, ORACLE_OFF_FPR+88($k0)
    sdc1 $f12, ORACLE_OFF_FPR+96($k0)
    sdc1 $f13, ORACLE_OFF_FPR+104($k0)
    sdc1 $f14, ORACLE_OFF_FPR+112($k0)
    sdc1 $f15, ORACLE_OFF_FPR+120($k0)
    sdc1 $f16, ORACLE_OFF_FPR+128($k0)
    sdc1 $f17, ORACLE_OFF_FPR+136($k0)
    sdc1 $f18, ORACLE_OFF_FPR+144($k0)
    sdc1 $f19, ORACLE_OFF_FPR+152($k0)
    sdc1 $f20, ORACLE_OFF_FPR+160($k0)
    sdc1 $f21, ORACLE_OFF_FPR+168($k0)
    sdc1 $f22, ORACLE_OFF_FPR+176($k0)
    sdc1 $f23, ORACLE_OFF_FPR+184($k0)
    sdc1 $f24, ORACLE_OFF_FPR+192($k0)
    sdc1 $f25, ORACLE_OFF_FPR+200($k0)
    sdc1 $f26, ORACLE_OFF_FPR+208($k0)
    sdc1 $f27, ORACLE_OFF_FPR+216($k0)
    sdc1 $f28, ORACLE_OFF_FPR+224($k0)
    sdc1 $f29, ORACLE_OFF_FPR+232($k0)
    sdc1 $f30, ORACLE_OFF_FPR+240($k0)
    sdc1 $f31, ORACLE_OFF_FPR+248($k0)
#endif
    cfc1 $at, $31
    sw $at, ORACLE_OFF_FCSR($k0)
    la $at, oracle_return
    sw $at, ORACLE_OFF_RA($k0)
    la $k1, oracle_save
    LREG $16, 0*SLOT($k1)
    LREG $17, 1*SLOT($k1)
    LREG $18, 2*SLOT($k1)
    LREG $19, 3*SLOT($k1)
    LREG $20, 4*SLOT($k1)
    LREG $21, 5*SLOT($k1)
    LREG $22, 6*SLOT($k1)
    LREG $23, 7*SLOT($k1)
    LREG $28, 8*SLOT($k1)
    LREG $29, 9*SLOT($k1)
    LREG $30, 10*SLOT($k1)
    LREG $31, 11*SLOT($k1)
    jr $ra
    nop
    .end oracle_call

    .bss
    .align 3
oracle_save:
    .space 96
