# Entry for the program under qemu-mips: runs test_entry, writes the text it returns, exits.
    .set noreorder
    .text
    .globl _start
    .type _start, @function
    .ent _start
_start:
    addiu $sp, $sp, -32
    jal test_entry
    nop
    lw $a2, 0($v0)          # length
    addiu $a1, $v0, 4       # text
    li $a0, 1
    li $v0, 4004            # write
    syscall
    li $a0, 0
    li $v0, 4001            # exit
    syscall
    .end _start
    .size _start, .-_start
