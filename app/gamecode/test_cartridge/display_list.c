/*
 * Turns a handful of frame values and memory addresses into one list of two-word graphics
 * commands, and reads the values back from such a list. The list opens with six tagged no-ops that
 * carry the values, then clears the screen, draws a moving bar, shaded triangles and a textured
 * square, and ends with the sync and end commands. Each command goes through one bounded writer,
 * so its order in the code is its order in the list. The output depends only on the arguments, so
 * equal values and addresses give an equal list.
 */
#include "display_list.h"

#define G_NOOP 0x00u
#define G_VTX 0x01u
#define G_TRI1 0x05u
#define G_TRI2 0x06u
#define G_TEXTURE 0xD7u
#define G_GEOMETRYMODE 0xD9u
#define G_MTX 0xDAu
#define G_MOVEMEM 0xDCu
#define G_ENDDL 0xDFu
#define G_SETOTHERMODE_H 0xE3u
#define G_RDPPIPESYNC 0xE7u
#define G_RDPFULLSYNC 0xE9u
#define G_SETSCISSOR 0xEDu
#define G_SETTILESIZE 0xF2u
#define G_LOADBLOCK 0xF3u
#define G_SETTILE 0xF5u
#define G_FILLRECT 0xF6u
#define G_SETFILLCOLOR 0xF7u
#define G_SETCOMBINE 0xFCu
#define G_SETTIMG 0xFDu
#define G_SETCIMG 0xFFu

#define G_IM_FMT_RGBA 0u
#define G_IM_SIZ_16b 2u
#define G_SHADE 0x00000004u
#define G_SHADING_SMOOTH 0x00200000u
#define G_CYC_1CYCLE 0x00000000u
#define G_CYC_FILL 0x00300000u

typedef struct Writer {
    uint32_t* words;
    uint32_t count;
} Writer;

/* Adds one command, or drops it whole when the list is full, so the count stays even and never
   passes DL_MAX_WORDS. The present list has 36 commands, 72 of the 256 words. */
static void put(Writer* w, uint32_t w0, uint32_t w1) {
    if (w->count + 2 <= DL_MAX_WORDS) {
        w->words[w->count] = w0;
        w->words[w->count + 1] = w1;
        w->count += 2;
    }
}

/* Out of line with the standard calling convention on the console, so that a code mod can replace it. */
#ifdef __mips__
#define REPLACEABLE __attribute__((noipa))
#else
#define REPLACEABLE
#endif

/* Each channel keeps its low 5 bits, so larger values wrap instead of saturating; the last bit is
   alpha, set to opaque. Full red (31, 0, 0) gives 0xF801. */
static REPLACEABLE uint32_t rgba5551(uint32_t r, uint32_t g, uint32_t b) {
    return ((r & 0x1Fu) << 11) | ((g & 0x1Fu) << 6) | ((b & 0x1Fu) << 1) | 1u;
}

/* The fill colour register is 32 bits wide and covers two 16-bit pixels, hence the doubled colour.
   Coordinates are in quarter pixels, so x << 14 is x * 4 placed at bit 12. Both corners are
   inclusive: 0 to 319 fills 320 columns. */
static void fill_rect(Writer* w, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t color) {
    put(w, (G_SETFILLCOLOR << 24), (color << 16) | color);
    put(w, (G_FILLRECT << 24) | (lrx << 14) | (lry << 2), (ulx << 14) | (uly << 2));
}

static void cycle_type(Writer* w, uint32_t mode) {
    /* Cycle type: shift 20, length 2. */
    put(w, (G_SETOTHERMODE_H << 24) | ((32u - 20u - 2u) << 8) | (2u - 1u), mode);
}

/* The command holds each vertex slot times two: slots 3, 4, 5 become 0x06080A. */
static uint32_t tri_indices(uint32_t a, uint32_t b, uint32_t c) {
    return ((a * 2u) << 16) | ((b * 2u) << 8) | (c * 2u);
}

uint32_t build_display_list(uint32_t* words, const DlFrameValues* v, const DlAddresses* a) {
    Writer w = {words, 0};
    /* The tags 1 to 6 and their order must match the `fields` table in read_frame_values. */
    put(&w, (G_NOOP << 24) | 1u, v->frame);
    put(&w, (G_NOOP << 24) | 2u, v->buttons);
    put(&w, (G_NOOP << 24) | 3u, v->stick);
    put(&w, (G_NOOP << 24) | 4u, v->timer_ticks);
    put(&w, (G_NOOP << 24) | 5u, v->dma_checksum);
    put(&w, (G_NOOP << 24) | 6u, v->audio_buffers);

    put(&w, G_RDPPIPESYNC << 24, 0);
    put(&w, (G_SETCIMG << 24) | (G_IM_FMT_RGBA << 21) | (G_IM_SIZ_16b << 19) | (DL_SCREEN_WIDTH - 1u), a->framebuffer);
    put(&w, G_SETSCISSOR << 24, ((DL_SCREEN_WIDTH * 4u) << 12) | (DL_SCREEN_HEIGHT * 4u));
    cycle_type(&w, G_CYC_FILL);
    /* The background colour cycles with the frame; a bar moves across, red while A is held, green otherwise. */
    fill_rect(&w, 0, 0, DL_SCREEN_WIDTH - 1u, DL_SCREEN_HEIGHT - 1u, rgba5551(v->frame >> 2, 4, 12));
    /* The remainder stays in 0 to 279, so the right edge, bar_x + 39, is at most 318 and on
       screen. Frame 100 gives 300 % 280 = 20. */
    const uint32_t bar_x = (v->frame * 3u) % (DL_SCREEN_WIDTH - 40u);
    const uint32_t bar_color = (v->buttons & DL_BUTTON_A) ? rgba5551(31, 0, 0) : rgba5551(0, 31, 0);
    fill_rect(&w, bar_x, 200, bar_x + 39u, 219, bar_color);
    /* The pipeline must finish the rectangles before the cycle type changes. */
    put(&w, G_RDPPIPESYNC << 24, 0);

    cycle_type(&w, G_CYC_1CYCLE);
    /* The identity as projection (load; the push bit is stored inverted), the viewport behind it, then the
     * identity as model-view. Triangles land at pixel (160 + x, 120 - y). */
    put(&w, (G_MTX << 24) | 0x00380007u, a->matrix);
    /* The viewport is expected directly after the 64-byte matrix, so the caller must lay the two
       out together. */
    put(&w, (G_MOVEMEM << 24) | (1u << 19) | 8u, a->matrix + 64u);
    put(&w, (G_MTX << 24) | 0x00380003u, a->matrix);
    put(&w, (G_GEOMETRYMODE << 24) | 0x00FFFFFFu, G_SHADE | G_SHADING_SMOOTH);
    put(&w, (G_SETCOMBINE << 24) | 0x00FFFFFFu, 0xFFFE793Cu);
    /* Fills vertex slots 0 to 5, which the next two commands index; the last triangle reuses slots
       0, 2 and 4. */
    put(&w, (G_VTX << 24) | (6u << 12) | (6u << 1), a->shaded_vertices);
    put(&w, (G_TRI1 << 24) | tri_indices(0, 1, 2), 0);
    put(&w, (G_TRI2 << 24) | tri_indices(3, 4, 5), tri_indices(0, 2, 4));

    put(&w, G_RDPPIPESYNC << 24, 0);
    put(&w, (G_TEXTURE << 24) | 0x00000002u, 0x80008000u);
    put(&w, (G_SETCOMBINE << 24) | 0x00121824u, 0xFF33FFFFu);
    put(&w, (G_SETTIMG << 24) | (G_IM_FMT_RGBA << 21) | (G_IM_SIZ_16b << 19) | (DL_TEXTURE_SIZE - 1u), a->texture);
    put(&w, (G_SETTILE << 24) | (G_IM_FMT_RGBA << 21) | (G_IM_SIZ_16b << 19), 0x07000000u);
    /* For the 32 by 32 texture this is 1024 texels, sent as 1023, and 8 words of 64 bits per line.
       The line step is 2048 / 8 rounded up, 256. Tile 7 is used for loading, and tile 0 is then
       described for drawing. */
    const uint32_t texels = DL_TEXTURE_SIZE * DL_TEXTURE_SIZE;
    const uint32_t words_per_line = DL_TEXTURE_SIZE * 2u / 8u;
    put(&w, G_LOADBLOCK << 24, 0x07000000u | ((texels - 1u) << 12) | ((2048u + words_per_line - 1u) / words_per_line));
    put(&w, (G_SETTILE << 24) | (G_IM_FMT_RGBA << 21) | (G_IM_SIZ_16b << 19) | (words_per_line << 9), 0);
    put(&w, G_SETTILESIZE << 24, (((DL_TEXTURE_SIZE - 1u) << 2) << 12) | ((DL_TEXTURE_SIZE - 1u) << 2));
    /* Overwrites slots 0 to 3, so the shaded triangles must already be in the list. The two
       triangles share the edge from 0 to 2 and form a square. */
    put(&w, (G_VTX << 24) | (4u << 12) | (4u << 1), a->textured_vertices);
    put(&w, (G_TRI2 << 24) | tri_indices(0, 1, 2), tri_indices(0, 2, 3));

    /* The full sync signals that drawing is complete, so it has to follow the last drawing
       command. */
    put(&w, G_RDPFULLSYNC << 24, 0);
    put(&w, G_ENDDL << 24, 0);
    return w.count;
}

#ifndef __mips__
/* Needs the 12 words of the six leading no-ops. Fields are stored as their tags are checked, so
   after a return of 0 `values` may be partly filled. */
int read_frame_values(const uint32_t* words, uint32_t count, DlFrameValues* values) {
    uint32_t* fields[6] = {&values->frame,       &values->buttons,      &values->stick,
                           &values->timer_ticks, &values->dma_checksum, &values->audio_buffers};
    if (count < 12) {
        return 0;
    }
    for (uint32_t i = 0; i < 6; i++) {
        if (words[i * 2] != ((G_NOOP << 24) | (i + 1u))) {
            return 0;
        }
        *fields[i] = words[i * 2 + 1];
    }
    return 1;
}
#endif
