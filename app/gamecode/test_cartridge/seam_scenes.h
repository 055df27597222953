/*
 * Frames SEAM_FIRST_FRAME to SEAM_END_FRAME - 1 show scenes that take the renderer's interpreter through what it
 * hands its frame pipeline: a scene with the renderer's extended commands (a vertex depth test on vertex 5,
 * vertices with velocities, a tagged matrix) and a switch to the 2D sprite microcode (a copied background and object
 * rectangles); on the first frames then one small graphics task per microcode family, each identified by the version
 * text in its data segment, drawing its rectangle in a strip at the bottom. From SEAM_INSTANT_FRAME on the scene
 * asks for instant present.
 */
#ifndef QVC_TEST_SEAM_SCENES_H
#define QVC_TEST_SEAM_SCENES_H

#include <stdint.h>

#include "display_list.h"

#define SEAM_FIRST_FRAME 200u
#define SEAM_INSTANT_FRAME 260u
#define SEAM_END_FRAME 300u
/* Microcode families the tour identifies by version text, one task each. */
#define SEAM_TOUR_FAMILIES 12u
#define SEAM_MAX_WORDS 512
#define SEAM_TOUR_WORDS 24
/* The first word of the scene's near square, a fill rectangle from (20, 30) to (60, 70). */
#define SEAM_NEAR_SQUARE_WORD ((0xF6u << 24) | (60u << 14) | (70u << 2))

/* One graphics task: its microcode segments and its list. */
typedef struct SeamTask {
    uint32_t ucode_text;
    uint32_t ucode_data;
    uint32_t list;
    uint32_t list_bytes;
} SeamTask;

/* What the cartridge's own code owns and the scenes draw with. */
typedef struct SeamInputs {
    uint32_t framebuffer;
    /* The identity matrix with the viewport behind it (the base scene's). */
    uint32_t projection;
    /* The 32x32 RGBA16 texture read from the cartridge. */
    uint32_t texture;
    /* The base scene's microcode, identified by its digests. */
    uint32_t ucode_text;
    uint32_t ucode_data;
} SeamInputs;

/* Fills the tasks of `frame` and returns their number: the scene, whose list starts with the frame values, then on
 * the tour's frames one task per family; the last task ends the frame. */
uint32_t build_seam_tasks(SeamTask* tasks, uint32_t frame, const DlFrameValues* values, const SeamInputs* inputs);

/* The version text of tour family `i` as its data segment holds it. */
const char* seam_tour_text(uint32_t i);

/* Reads whether a scene list asks for instant present (the word after the frame values); 0 when it does not. */
int read_seam_instant_present(const uint32_t* words, uint32_t count);

#endif
