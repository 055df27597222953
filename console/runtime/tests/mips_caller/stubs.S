# Stand-ins for the library calls: record a0-a3 and the first six argument words on the stack (sp + 16 on).
    .set noreorder
    .data
    .globl captured
captured: .space 40
    .text
    .globl osSetTimer
    .globl osCreateThread
osSetTimer:
osCreateThread:
    lui $8, %hi(captured)
    addiu $8, $8, %lo(captured)
    sw $4, 0($8)
    sw $5, 4($8)
    sw $6, 8($8)
    sw $7, 12($8)
    lw $9, 16($29)
    sw $9, 16($8)
    lw $9, 20($29)
    sw $9, 20($8)
    lw $9, 24($29)
    sw $9, 24($8)
    lw $9, 28($29)
    sw $9, 28($8)
    lw $9, 32($29)
    sw $9, 32($8)
    lw $9, 36($29)
    sw $9, 36($8)
    jr $31
    move $2, $0

    .globl osGetTime
osGetTime:
    li $2, 1
    jr $31
    li $3, 5
