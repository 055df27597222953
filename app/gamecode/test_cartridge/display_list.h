/*
 * The frame's display list, built from a few values of the frame. Plain C without the console library, so the
 * same builder also runs natively: what the console side built can be rebuilt from the header it carries.
 */
#ifndef QVC_TEST_DISPLAY_LIST_H
#define QVC_TEST_DISPLAY_LIST_H

#include <stdint.h>

#define DL_MAX_WORDS 256
#define DL_SCREEN_WIDTH 320
#define DL_SCREEN_HEIGHT 240
#define DL_TEXTURE_SIZE 32
#define DL_BUTTON_A 0x8000u

/* Carried at the head of every list as no-op commands, in this order. */
typedef struct DlFrameValues {
    uint32_t frame;
    uint32_t buttons;
    uint32_t stick;
    uint32_t timer_ticks;
    uint32_t dma_checksum;
    uint32_t audio_buffers;
} DlFrameValues;

typedef struct DlAddresses {
    uint32_t framebuffer;
    uint32_t matrix;
    uint32_t shaded_vertices;
    uint32_t textured_vertices;
    uint32_t texture;
} DlAddresses;

/* Writes the list into `words` (command word pairs) and returns the number of words. */
uint32_t build_display_list(uint32_t* words, const DlFrameValues* values, const DlAddresses* addresses);

/* Reads the frame values back from the head of a list; 0 when the list does not start with them. */
int read_frame_values(const uint32_t* words, uint32_t count, DlFrameValues* values);

#endif
