/* Boot entry at the cartridge's boot address: a stack, then the C boot code; the idle loop for the idle thread. */
    .set noreorder
    .section .text.start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    la $sp, boot_stack_top
    jal boot_main
    nop
    jr $ra
    nop
    .size _start, . - _start

    .text
    .globl idle_forever
    .type idle_forever, @function
    .align 2
/* Waits for events for good; the host delivers them while no other thread runs. */
idle_forever:
1:  b 1b
    nop
    .size idle_forever, . - idle_forever

    .section .bss
    .align 4
    .space 0x2000
    .globl boot_stack_top
boot_stack_top:
