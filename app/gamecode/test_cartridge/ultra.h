/*
 * The console library as this test program uses it: record layouts and the calls it makes. The calls' own
 * bodies in the image are empty; the host serves every one of them by name.
 */
#ifndef QVC_TEST_ULTRA_H
#define QVC_TEST_ULTRA_H

#include <stdint.h>

/* Messages travel by value, not as pointers: game_main sends the frame number and audio_main uses
   its low bit to choose a buffer, so frame 5 selects buffer 1. */
typedef uint32_t OSMesg;
typedef int32_t OSPri;
typedef int32_t OSId;

/* Thread record: link, priority, queue, state and id first; the host keeps its own side at 0x20. */
typedef struct OSThread {
    uint32_t words[0x1B0 / 4];
} __attribute__((aligned(8))) OSThread;

/* A ring over storage the caller supplies, which must outlive the queue. With msg_count 4, first 3
   and valid_count 2, the waiting messages are in slots 3 and 0. */
typedef struct OSMesgQueue {
    uint32_t receivers;
    uint32_t senders;
    int32_t valid_count;
    int32_t first;
    int32_t msg_count;
    OSMesg* msg;
} OSMesgQueue;

typedef struct OSTimer {
    uint32_t words[0x20 / 4];
} __attribute__((aligned(8))) OSTimer;

/* Both cartridge loads share one such record, so each waits for its completion message before the
   record is used again. */
typedef struct OSIoMesg {
    uint16_t type;
    uint8_t pri;
    uint8_t status;
    OSMesgQueue* ret_queue;
    uint32_t dram_addr;
    uint32_t dev_addr;
    uint32_t size;
    void* pi_handle;
} OSIoMesg;

typedef struct OSContStatus {
    uint16_t type;
    uint8_t status;
    uint8_t errno_;
} OSContStatus;

typedef struct OSContPad {
    uint16_t button;
    int8_t stick_x;
    int8_t stick_y;
    /* Nonzero means the read failed; game_main then treats the buttons as released. */
    uint8_t errno_;
} OSContPad;

typedef struct OSTask {
    uint32_t type;
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;
    uint32_t ucode_size;
    uint32_t ucode_data;
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;
    /* In bytes, while the list builder counts 32-bit words, hence the `words * 4u` at the call. */
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
} OSTask;

#define OS_MESG_NOBLOCK 0
#define OS_MESG_BLOCK 1
#define OS_READ 0
#define OS_MESG_PRI_NORMAL 0
#define OS_EVENT_SP 4
#define OS_EVENT_SI 5
#define OS_EVENT_DP 9
#define OS_TASK_TYPE_GFX 1
#define OS_TASK_TYPE_AUDIO 2
#define OS_PRIORITY_VIMGR 254
#define OS_PRIORITY_PIMGR 150
/* Count-register ticks per second. */
#define OS_CPU_COUNT_RATE 46875000u

typedef struct OSViFieldRegs {
    uint32_t origin;
    uint32_t y_scale;
    uint32_t v_start;
    uint32_t v_burst;
    uint32_t v_intr;
} OSViFieldRegs;

typedef struct OSViMode {
    uint32_t type;
    uint32_t ctrl;
    uint32_t width;
    uint32_t burst;
    uint32_t v_sync;
    uint32_t h_sync;
    uint32_t leap;
    uint32_t h_start;
    uint32_t x_scale;
    uint32_t v_current;
    OSViFieldRegs fld_regs[2];
} OSViMode;

void osInitialize(void);
/* Stacks grow downwards, so `sp` is the address just past the array's end. A higher `pri` runs
   first: audio at 12 preempts the main thread at 10. */
void osCreateThread(OSThread* thread, OSId id, void (*entry)(void*), void* arg, void* sp, OSPri pri);
void osStartThread(OSThread* thread);
/* A null thread means the caller, which is how idle_main lowers itself to 0. */
void osSetThreadPri(OSThread* thread, OSPri pri);
OSPri osGetThreadPri(OSThread* thread);
void osCreateMesgQueue(OSMesgQueue* queue, OSMesg* messages, int32_t count);
int32_t osSendMesg(OSMesgQueue* queue, OSMesg message, int32_t flag);
int32_t osJamMesg(OSMesgQueue* queue, OSMesg message, int32_t flag);
int32_t osRecvMesg(OSMesgQueue* queue, OSMesg* message, int32_t flag);
void osSetEventMesg(uint32_t event, OSMesgQueue* queue, OSMesg message);
void osCreateViManager(OSPri pri);
void osViSetEvent(OSMesgQueue* queue, OSMesg message, uint32_t retrace_count);
void osViSetMode(const OSViMode* mode);
void osViSwapBuffer(void* framebuffer);
void osViBlack(uint8_t active);
/* Both times are in count-register ticks: 46875000 / 30 = 1562500, about 33.3 ms. The first expiry
   follows `countdown`, later ones `interval`. */
int32_t osSetTimer(OSTimer* timer, uint64_t countdown, uint64_t interval, OSMesgQueue* queue, OSMesg message);
uint32_t osGetCount(void);
uint64_t osGetTime(void);
void osCreatePiManager(OSPri pri, OSMesgQueue* queue, OSMesg* messages, int32_t count);
/* Returns before the data has arrived; the destination may be read only after the message on
   `queue`. */
int32_t osPiStartDma(OSIoMesg* io, int32_t pri, int32_t direction, uint32_t dev_addr, void* dram_addr, uint32_t size,
                     OSMesgQueue* queue);
int32_t osContInit(OSMesgQueue* queue, uint8_t* bit_pattern, OSContStatus* status);
/* Only starts the read: wait for the SI message, then call osContGetReadData. */
int32_t osContStartReadData(OSMesgQueue* queue);
void osContGetReadData(OSContPad* pads);
uint32_t osAiSetFrequency(uint32_t frequency);
int32_t osAiSetNextBuffer(void* buffer, uint32_t size);
uint32_t osAiGetLength(void);
void osSpTaskLoad(OSTask* task);
void osSpTaskStartGo(OSTask* task);
/* Lists and vertices written by the CPU may still sit in its data cache, so this must come after
   building them and before the task starts. */
void osWritebackDCacheAll(void);
void osInvalDCache(void* address, int32_t size);
uint32_t osVirtualToPhysical(void* address);

/* The host's screen-border hook: a full-screen background was loaded from this cartridge offset. */
void qvc_ws_on_bg_load(const void* ignored, uint32_t rom_offset);

#endif
