/* Empty bodies for the console library calls the program uses and the host's screen-border hook; the host replaces
   each one by its name. */
    .set noreorder
    .text
.macro LIBRARY_CALL name
    .globl \name
    .type \name, @function
    .align 2
\name:
    jr $ra
    nop
    .size \name, . - \name
.endm

LIBRARY_CALL osInitialize
LIBRARY_CALL osCreateThread
LIBRARY_CALL osStartThread
LIBRARY_CALL osSetThreadPri
LIBRARY_CALL osGetThreadPri
LIBRARY_CALL osCreateMesgQueue
LIBRARY_CALL osSendMesg
LIBRARY_CALL osJamMesg
LIBRARY_CALL osRecvMesg
LIBRARY_CALL osSetEventMesg
LIBRARY_CALL osCreateViManager
LIBRARY_CALL osViSetEvent
LIBRARY_CALL osViSetMode
LIBRARY_CALL osViSwapBuffer
LIBRARY_CALL osViBlack
LIBRARY_CALL osSetTimer
LIBRARY_CALL osGetCount
LIBRARY_CALL osGetTime
LIBRARY_CALL osCreatePiManager
LIBRARY_CALL osPiStartDma
LIBRARY_CALL osContInit
LIBRARY_CALL osContStartReadData
LIBRARY_CALL osContGetReadData
LIBRARY_CALL osAiSetFrequency
LIBRARY_CALL osAiSetNextBuffer
LIBRARY_CALL osAiGetLength
LIBRARY_CALL osSpTaskLoad
LIBRARY_CALL osSpTaskStartGo
LIBRARY_CALL osWritebackDCacheAll
LIBRARY_CALL osInvalDCache
LIBRARY_CALL osVirtualToPhysical
LIBRARY_CALL qvc_ws_on_bg_load
