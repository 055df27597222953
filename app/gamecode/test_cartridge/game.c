/*
 * A small program for the console that exercises what the host provides: threads of several priorities, message
 * queues, retrace events, a periodic timer, cartridge DMA, controller reads, audio buffers and audio tasks, and a
 * graphics task every frame whose display list changes over time. It loads a stage background at start and the
 * other one at each press of B, telling the host's screen-border hook which.
 */
#include "cartridge_layout.h"
#include "display_list.h"
#include "seam_scenes.h"
#include "ultra.h"

#define STACK_WORDS 1024
#define AUDIO_FREQUENCY 32000u
#define AUDIO_FRAMES 532u

#define MSG_VI 1u
#define MSG_SP 2u
#define MSG_DP 3u
#define MSG_SI 4u
#define MSG_TIMER 5u

#define BUTTON_B 0x4000u

typedef DlVertex Vertex;

void idle_forever(void);

static OSThread idle_thread, main_thread, audio_thread, timer_thread;
static uint64_t idle_stack[STACK_WORDS], main_stack[STACK_WORDS], audio_stack[STACK_WORDS], timer_stack[STACK_WORDS];

static OSMesgQueue vi_queue, sp_queue, dp_queue, si_queue, pi_queue, dma_queue, timer_queue, audio_queue;
static OSMesg vi_msgs[4], sp_msgs[4], dp_msgs[4], si_msgs[4], pi_msgs[8], dma_msgs[2], timer_msgs[4], audio_msgs[4];

static OSTimer frame_timer;
static OSIoMesg dma_io;
static OSTask gfx_task, audio_task;
static OSContStatus cont_status[4];
static OSContPad pads[4];

static uint16_t framebuffers[2][DL_SCREEN_WIDTH * DL_SCREEN_HEIGHT] __attribute__((aligned(64)));
static uint32_t display_lists[2][DL_MAX_WORDS] __attribute__((aligned(8)));
static Vertex shaded_vertices[2][6] __attribute__((aligned(8)));
static Vertex textured_vertices[2][4] __attribute__((aligned(8)));
/* The identity matrix, then the viewport record the list loads from just behind it. */
static int32_t projection[16 + 4] __attribute__((aligned(8)));
/* Graphics microcode named by the task descriptor; the renderer identifies it by its bytes. */
static uint8_t ucode_text[0x1000] __attribute__((aligned(16)));
static uint8_t ucode_data[0x800] __attribute__((aligned(16)));
static uint16_t texture[DL_TEXTURE_SIZE * DL_TEXTURE_SIZE] __attribute__((aligned(8)));
static int16_t audio_buffers[2][AUDIO_FRAMES * 2] __attribute__((aligned(8)));
static uint16_t background_palette[CARTRIDGE_BACKGROUND_SIZE / 2] __attribute__((aligned(8)));

/* NTSC, 320 pixels of 16 bits, not interlaced. */
static const OSViMode video_mode = {
    2u << 24,
    0x311E,
    320,
    0x03E52239,
    0x20D,
    0xC15,
    0x0C150C15,
    0x006C02EC,
    0x200,
    0,
    {{0x280, 0x400, 0x002501FF, 0x000E0204, 2}, {0x280, 0x400, 0x002501FF, 0x000E0204, 2}},
};

static volatile uint32_t timer_ticks;
static volatile uint32_t audio_buffers_queued;
static volatile uint32_t current_buttons;
static uint32_t dma_checksum;

static uint32_t address_of(const void* p) { return (uint32_t)(uintptr_t)p; }

/* Counts the ticks of a periodic timer, which is still running when the program quits. */
static void timer_main(void* arg) {
    (void)arg;
    OSMesg message;
    for (;;) {
        osRecvMesg(&timer_queue, &message, OS_MESG_BLOCK);
        timer_ticks = timer_ticks + 1;
    }
}

/* A square wave; its pitch rises while A is held. */
static void audio_main(void* arg) {
    (void)arg;
    OSMesg message;
    uint32_t phase = 0;
    for (;;) {
        osRecvMesg(&audio_queue, &message, OS_MESG_BLOCK);
        int16_t* buffer = audio_buffers[message & 1u];
        const uint32_t period = (current_buttons & DL_BUTTON_A) ? 40u : 80u;
        for (uint32_t i = 0; i < AUDIO_FRAMES; i++) {
            const int16_t sample = ((phase / (period / 2u)) & 1u) ? 6000 : -6000;
            buffer[i * 2] = sample;
            buffer[i * 2 + 1] = sample;
            phase++;
        }
        osAiSetNextBuffer(buffer, AUDIO_FRAMES * 4u);
        audio_buffers_queued = audio_buffers_queued + 1;
    }
}

static void load_assets(void) {
    osPiStartDma(&dma_io, OS_MESG_PRI_NORMAL, OS_READ, CARTRIDGE_ASSET_OFFSET, texture, CARTRIDGE_ASSET_SIZE,
                 &dma_queue);
    OSMesg message;
    osRecvMesg(&dma_queue, &message, OS_MESG_BLOCK);
    const uint32_t* words = (const uint32_t*)texture;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < CARTRIDGE_ASSET_SIZE / 4u; i++) {
        sum = sum * 31u + words[i];
    }
    dma_checksum = sum;
}

/* Brings in a background's palette (the program draws no background) and tells the border hook where it lies. */
static void load_background(uint32_t index) {
    static const uint32_t offsets[2] = {CARTRIDGE_BACKGROUND_0, CARTRIDGE_BACKGROUND_1};
    const uint32_t offset = offsets[index & 1u];
    osPiStartDma(&dma_io, OS_MESG_PRI_NORMAL, OS_READ, offset, background_palette, CARTRIDGE_BACKGROUND_SIZE,
                 &dma_queue);
    OSMesg message;
    osRecvMesg(&dma_queue, &message, OS_MESG_BLOCK);
    qvc_ws_on_bg_load(0, offset);
}

static void set_vertex(Vertex* v, int x, int y, int s, int t, uint32_t rgba) {
    v->x = (int16_t)x;
    v->y = (int16_t)y;
    /* Mid-depth: through the identity projection a z outside -1..1 lies past the near or far plane. */
    v->z = 0;
    v->flag = 0;
    v->s = (int16_t)s;
    v->t = (int16_t)t;
    v->r = (uint8_t)(rgba >> 24);
    v->g = (uint8_t)(rgba >> 16);
    v->b = (uint8_t)(rgba >> 8);
    v->a = (uint8_t)rgba;
}

/* Triangles that drift with the frame and a textured quad beside them. */
static void build_vertices(uint32_t slot, uint32_t frame) {
    const int dx = (int)(frame % 64u) - 32;
    Vertex* v = shaded_vertices[slot];
    set_vertex(&v[0], -100 + dx, 60, 0, 0, 0xFF0000FFu);
    set_vertex(&v[1], -40 + dx, 60, 0, 0, 0x00FF00FFu);
    set_vertex(&v[2], -70 + dx, 110, 0, 0, 0x0000FFFFu);
    set_vertex(&v[3], -100, -20 - dx, 0, 0, 0xFFFF00FFu);
    set_vertex(&v[4], -40, -20 - dx, 0, 0, 0x00FFFFFFu);
    set_vertex(&v[5], -70, 30 - dx, 0, 0, 0xFF00FFFFu);
    Vertex* q = textured_vertices[slot];
    set_vertex(&q[0], 20, 20 + dx, 0, 0, 0xFFFFFFFFu);
    set_vertex(&q[1], 84, 20 + dx, 32 << 5, 0, 0xFFFFFFFFu);
    set_vertex(&q[2], 84, 84 + dx, 32 << 5, 32 << 5, 0xFFFFFFFFu);
    set_vertex(&q[3], 20, 84 + dx, 0, 32 << 5, 0xFFFFFFFFu);
}

static void build_projection(void) {
    /* The identity in the console's fixed-point layout: eight words of integer halves, then eight of fractions. */
    for (int i = 0; i < 16; i++) {
        projection[i] = 0;
    }
    projection[0] = 1 << 16;
    /* Viewport: scale 4, 4, 511 and translation 640, 480, 511, in quarter pixels (signed halves). */
    projection[16] = (4 << 16) | 4;
    projection[17] = 511 << 16;
    projection[18] = (640 << 16) | 480;
    projection[19] = 511 << 16;
    projection[2] = 1;
    projection[5] = 1 << 16;
    projection[7] = 1;
}

static void build_microcode(void) {
    static const char name[] = "RSP Gfx ucode F3DEX 2.0 test cartridge";
    for (uint32_t i = 0; i < sizeof(ucode_text); i++) {
        ucode_text[i] = (uint8_t)(i * 7u + 3u);
    }
    for (uint32_t i = 0; i < sizeof(ucode_data); i++) {
        ucode_data[i] = 0;
    }
    for (uint32_t i = 0; i + 1 < sizeof(name); i++) {
        ucode_data[0x100 + i] = (uint8_t)name[i];
    }
    *(uint32_t*)&ucode_data[0x410] = 0xFFFu;
    *(uint16_t*)&ucode_data[0x380] = 0x800u;
}

static void run_task(OSTask* task) {
    osSpTaskLoad(task);
    osSpTaskStartGo(task);
}

/* Runs one graphics task and waits until its list is drawn. The host posts the display processor's message after
 * every task, full sync or not: left in the queue, those of a frame of several tasks would later let the next
 * frame's records be rewritten while a list still reads them. */
static void run_graphics_task(uint32_t ucode, uint32_t ucode_data, uint32_t list, uint32_t list_bytes) {
    OSMesg message;
    gfx_task.type = OS_TASK_TYPE_GFX;
    gfx_task.flags = 0;
    gfx_task.ucode = ucode;
    gfx_task.ucode_size = sizeof(ucode_text);
    gfx_task.ucode_data = ucode_data;
    gfx_task.ucode_data_size = sizeof(ucode_data);
    gfx_task.data_ptr = list;
    gfx_task.data_size = list_bytes;
    run_task(&gfx_task);
    osRecvMesg(&sp_queue, &message, OS_MESG_BLOCK);
    osRecvMesg(&dp_queue, &message, OS_MESG_BLOCK);
}

/* The seam scenes' tasks of a frame; the last one's full sync ends the frame. */
static void run_seam_frame(uint32_t frame, uint32_t slot, const DlFrameValues* values) {
    const SeamInputs inputs = {address_of(framebuffers[slot]), address_of(projection), address_of(texture),
                               address_of(ucode_text), address_of(ucode_data)};
    SeamTask tasks[SEAM_TOUR_FAMILIES + 1];
    const uint32_t count = build_seam_tasks(tasks, frame, values, &inputs);
    osWritebackDCacheAll();
    for (uint32_t i = 0; i < count; i++) {
        run_graphics_task(tasks[i].ucode_text, tasks[i].ucode_data, tasks[i].list, tasks[i].list_bytes);
    }
}

static void game_main(void* arg) {
    (void)arg;
    osCreateViManager(OS_PRIORITY_VIMGR);
    osViSetMode(&video_mode);
    osCreatePiManager(OS_PRIORITY_PIMGR, &pi_queue, pi_msgs, 8);
    osCreateMesgQueue(&vi_queue, vi_msgs, 4);
    osCreateMesgQueue(&sp_queue, sp_msgs, 4);
    osCreateMesgQueue(&dp_queue, dp_msgs, 4);
    osCreateMesgQueue(&si_queue, si_msgs, 4);
    osCreateMesgQueue(&dma_queue, dma_msgs, 2);
    osCreateMesgQueue(&timer_queue, timer_msgs, 4);
    osCreateMesgQueue(&audio_queue, audio_msgs, 4);
    osViSetEvent(&vi_queue, MSG_VI, 1);
    osSetEventMesg(OS_EVENT_SP, &sp_queue, MSG_SP);
    osSetEventMesg(OS_EVENT_DP, &dp_queue, MSG_DP);
    osSetEventMesg(OS_EVENT_SI, &si_queue, MSG_SI);

    uint8_t pattern;
    osContInit(&si_queue, &pattern, cont_status);
    load_assets();
    uint32_t background = 0;
    load_background(background);
    build_projection();
    build_microcode();
    osAiSetFrequency(AUDIO_FREQUENCY);

    osCreateThread(&audio_thread, 17, audio_main, 0, &audio_stack[STACK_WORDS], 12);
    osStartThread(&audio_thread);
    osCreateThread(&timer_thread, 5, timer_main, 0, &timer_stack[STACK_WORDS], 14);
    osStartThread(&timer_thread);
    osSetTimer(&frame_timer, OS_CPU_COUNT_RATE / 30u, OS_CPU_COUNT_RATE / 30u, &timer_queue, MSG_TIMER);
    osViBlack(0);

    OSMesg message;
    for (uint32_t frame = 0;; frame++) {
        const uint32_t slot = frame & 1u;
        osRecvMesg(&vi_queue, &message, OS_MESG_BLOCK);

        osContStartReadData(&si_queue);
        osRecvMesg(&si_queue, &message, OS_MESG_BLOCK);
        osContGetReadData(pads);
        const uint32_t previous_buttons = current_buttons;
        current_buttons = pads[0].errno_ == 0 ? pads[0].button : 0;
        if ((current_buttons & ~previous_buttons) & BUTTON_B) {
            load_background(++background);
        }

        /* The audio thread outranks this one, so it fills and queues its buffer before the send returns. */
        osSendMesg(&audio_queue, frame, OS_MESG_NOBLOCK);

        build_vertices(slot, frame);
        DlFrameValues values = {
            frame,       current_buttons, ((uint32_t)(uint8_t)pads[0].stick_x << 8) | (uint8_t)pads[0].stick_y,
            timer_ticks, dma_checksum,    audio_buffers_queued};
        if (frame >= SEAM_FIRST_FRAME && frame < SEAM_END_FRAME) {
            run_seam_frame(frame, slot, &values);
        } else {
            DlAddresses addresses = {address_of(framebuffers[slot]), address_of(projection),
                                     address_of(shaded_vertices[slot]), address_of(textured_vertices[slot]),
                                     address_of(texture)};
            const uint32_t words = build_display_list(display_lists[slot], &values, &addresses);
            osWritebackDCacheAll();
            run_graphics_task(address_of(ucode_text), address_of(ucode_data), address_of(display_lists[slot]),
                              words * 4u);
        }

        if ((frame & 7u) == 7u) {
            audio_task.type = OS_TASK_TYPE_AUDIO;
            audio_task.flags = 0;
            audio_task.data_ptr = address_of(audio_buffers[slot]);
            audio_task.data_size = AUDIO_FRAMES * 4u;
            run_task(&audio_task);
            osRecvMesg(&sp_queue, &message, OS_MESG_BLOCK);
        }
        osViSwapBuffer(framebuffers[slot]);
    }
}

static void idle_main(void* arg) {
    (void)arg;
    osCreateThread(&main_thread, 3, game_main, 0, &main_stack[STACK_WORDS], 10);
    osStartThread(&main_thread);
    osSetThreadPri(0, 0);
    idle_forever();
}

void boot_main(void) {
    osInitialize();
    osCreateThread(&idle_thread, 1, idle_main, 0, &idle_stack[STACK_WORDS], 10);
    osStartThread(&idle_thread);
}
