#include "seam_scenes.h"

#define G_NOOP 0x00u
#define G_VTX 0x01u
#define G_TRI1 0x05u
#define G_TRI2 0x06u
#define G_GEOMETRYMODE 0xD9u
#define G_MTX 0xDAu
#define G_MOVEMEM 0xDCu
#define G_LOAD_UCODE 0xDDu
#define G_ENDDL 0xDFu
#define G_EXT_NOOP 0xE0u
#define G_RDPHALF_1 0xE1u
#define G_SETOTHERMODE_L 0xE2u
#define G_SETOTHERMODE_H 0xE3u
#define G_RDPPIPESYNC 0xE7u
#define G_RDPFULLSYNC 0xE9u
#define G_SETSCISSOR 0xEDu
#define G_SETPRIMDEPTH 0xEEu
#define G_RDPSETOTHERMODE 0xEFu
#define G_FILLRECT 0xF6u
#define G_SETFILLCOLOR 0xF7u
#define G_SETPRIMCOLOR 0xFAu
#define G_SETCOMBINE 0xFCu
#define G_SETZIMG 0xFEu
#define G_SETCIMG 0xFFu
/* Commands of the 2D sprite microcode (its F3DEX2-era numbering). */
#define G_OBJ_RECTANGLE 0x01u
#define G_BG_COPY 0x0Au

#define G_SHADE 0x00000004u
#define G_SHADING_SMOOTH 0x00200000u
#define G_CYC_1CYCLE 0x000000u
#define G_CYC_COPY 0x200000u
#define G_CYC_FILL 0x300000u
#define Z_UPD 0x20u
#define ZSRC_PRIM 0x04u

/* The renderer's extended commands: switched on by a no-op carrying the magic, for a command byte of our choice. */
#define EXT_MAGIC 0x504D6Fu
#define EXT_BYTE 0x25u
#define EXT_VERTEX_Z_TEST 10u
#define EXT_END_VERTEX_Z_TEST 11u
#define EXT_MATRIX_GROUP 12u
#define EXT_POP_MATRIX_GROUP 13u
#define EXT_VERTEX 20u

#define HEADER_INSTANT 7u
#define TAGGED_MATRIX_ID 0x51u
/* Frames of the seam range that run the microcode tour (each identification prints the name it found). */
#define TOUR_FRAMES 20u

typedef DlVertex Vertex;

/* A vertex with its position in the previous frame. */
typedef struct MovingVertex {
    Vertex v;
    int16_t px, py, pz;
    uint16_t pad;
} MovingVertex;

/* uObjBg: a copied background. */
typedef struct ObjBackground {
    uint16_t imageX, imageW;
    int16_t frameX;
    uint16_t frameW, imageY, imageH;
    int16_t frameY;
    uint16_t frameH;
    uint32_t imagePtr;
    uint16_t imageLoad;
    uint8_t imageFmt, imageSiz;
    uint16_t imagePal, imageFlip, tmemW, tmemH, tmemLoadSH, tmemLoadTH, tmemSizeW, tmemSize;
} ObjBackground;

/* uObjSprite: an object rectangle. */
typedef struct ObjSprite {
    int16_t objX;
    uint16_t scaleW, imageW, pad1;
    int16_t objY;
    uint16_t scaleH, imageH, pad2, imageStride, imageAdrs;
    uint8_t imageFmt, imageSiz, imagePal, imageFlags;
} ObjSprite;

static const char* const tour_texts[SEAM_TOUR_FAMILIES] = {
    "RSP SW Version: 2.0H, 02-12-97",
    "RSP Gfx ucode F3DGOLDEN 2.0D",
    "RSP Gfx ucode F3DPD 2.0J",
    "RSP Gfx ucode F3DWAVE 2.0D",
    "RSP Gfx ucode F3DEX       1.23 Yoshitaka Yasumoto 1996 Nintendo.",
    "RSP Gfx ucode F3DLX       1.23 Yoshitaka Yasumoto 1996 Nintendo.",
    "RSP Gfx ucode S2DEX  1.06 Yoshitaka Yasumoto Nintendo.",
    "RSP Gfx ucode F3DEX       fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.",
    "RSP Gfx ucode F3DLX.Rej   fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.",
    "RSP Gfx ucode F3DZEX.NoN  fifo 2.08J Yoshitaka Yasumoto/Kawasedo 1999.",
    "RSP Gfx ucode L3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.",
    "RSP Gfx ucode S2DEX       fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.",
};
/* The first seven are of the F3D era (their list ends with 0xB8), the others of the F3DEX2 era (0xDF). */
#define TOUR_F3D_ERA 7u
/* The 2D sprite microcode of the F3DEX2 era, which the scene switches to. */
#define TOUR_S2DEX2 11u

const char* seam_tour_text(uint32_t i) { return i < SEAM_TOUR_FAMILIES ? tour_texts[i] : 0; }

#ifdef __mips__

static uint8_t tour_ucode_text[0x1000] __attribute__((aligned(16)));
static uint8_t tour_ucode_data[SEAM_TOUR_FAMILIES][0x800] __attribute__((aligned(16)));
static uint32_t tour_lists[SEAM_TOUR_FAMILIES][SEAM_TOUR_WORDS] __attribute__((aligned(8)));
static uint32_t scene_lists[2][SEAM_MAX_WORDS] __attribute__((aligned(8)));
static uint16_t depth_buffer[DL_SCREEN_WIDTH * DL_SCREEN_HEIGHT] __attribute__((aligned(64)));
static Vertex tested_vertices[8] __attribute__((aligned(8)));
static MovingVertex moving_vertices[2][3] __attribute__((aligned(8)));
static Vertex tagged_vertices[4] __attribute__((aligned(8)));
static int32_t tagged_matrices[2][16] __attribute__((aligned(8)));
static ObjBackground background __attribute__((aligned(8)));
/* One record each, rewritten every frame: the renderer names the rectangles' draws by these addresses. */
static ObjSprite seam_sprites[2] __attribute__((aligned(8)));
static int microcode_built;

static uint32_t address_of(const void* p) { return (uint32_t)(uintptr_t)p; }

typedef struct Writer {
    uint32_t* words;
    uint32_t count, max;
} Writer;

static void put(Writer* w, uint32_t w0, uint32_t w1) {
    if (w->count + 2 <= w->max) {
        w->words[w->count] = w0;
        w->words[w->count + 1] = w1;
        w->count += 2;
    }
}

static void color_image(Writer* w, uint32_t address) {
    put(w, (G_SETCIMG << 24) | (2u << 19) | (DL_SCREEN_WIDTH - 1u), address);
}

static void fill_rect(Writer* w, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t color) {
    put(w, G_SETFILLCOLOR << 24, color);
    put(w, (G_FILLRECT << 24) | (lrx << 14) | (lry << 2), (ulx << 14) | (uly << 2));
}

static void cycle_type(Writer* w, uint32_t mode) { put(w, (G_SETOTHERMODE_H << 24) | (10u << 8) | 1u, mode); }

static void render_mode(Writer* w, uint32_t low) { put(w, (G_SETOTHERMODE_L << 24) | 31u, low); }

static void extended(Writer* w, uint32_t opcode, uint32_t w1) { put(w, (EXT_BYTE << 24) | opcode, w1); }

static uint32_t tri(uint32_t a, uint32_t b, uint32_t c) { return ((a * 2u) << 16) | ((b * 2u) << 8) | (c * 2u); }

static uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b) {
    return (uint16_t)(((r & 0x1Fu) << 11) | ((g & 0x1Fu) << 6) | ((b & 0x1Fu) << 1) | 1u);
}

static void set_vertex(Vertex* v, int x, int y, uint32_t rgba) {
    v->x = (int16_t)x;
    v->y = (int16_t)y;
    v->z = 0;
    v->flag = 0;
    v->s = v->t = 0;
    v->r = (uint8_t)(rgba >> 24);
    v->g = (uint8_t)(rgba >> 16);
    v->b = (uint8_t)(rgba >> 8);
    v->a = (uint8_t)rgba;
}

/* Text bytes that no digest knows, and one data segment per family holding its version text. */
static void build_tour_microcode(void) {
    for (uint32_t i = 0; i < sizeof(tour_ucode_text); i++) tour_ucode_text[i] = (uint8_t)(i * 13u + 1u);
    for (uint32_t f = 0; f < SEAM_TOUR_FAMILIES; f++) {
        for (uint32_t i = 0; i < 0x800; i++) tour_ucode_data[f][i] = 0;
        for (uint32_t i = 0; tour_texts[f][i] != 0; i++) tour_ucode_data[f][0x80 + i] = (uint8_t)tour_texts[f][i];
    }
}

/* One family's task: a rectangle of its own colour in the strip at the bottom, drawn with display-processor
 * commands every family's table shares. */
static uint32_t build_tour_list(uint32_t f, uint32_t framebuffer, int ends_frame) {
    Writer w = {tour_lists[f], 0, SEAM_TOUR_WORDS};
    color_image(&w, framebuffer);
    put(&w, G_SETSCISSOR << 24, ((DL_SCREEN_WIDTH * 4u) << 12) | (DL_SCREEN_HEIGHT * 4u));
    put(&w, (G_RDPSETOTHERMODE << 24) | G_CYC_FILL, 0);
    const uint32_t x = 8u + f * 25u;
    const uint16_t color = rgba5551(f * 5u % 32u, 31u - f * 2u, 10u + f);
    fill_rect(&w, x, 224, x + 19u, 235, ((uint32_t)color << 16) | color);
    if (ends_frame) {
        put(&w, G_RDPPIPESYNC << 24, 0);
        put(&w, G_RDPFULLSYNC << 24, 0);
    }
    put(&w, (f < TOUR_F3D_ERA ? 0xB8u : G_ENDDL) << 24, 0);
    return w.count * 4u;
}

/* Eight vertices for the depth test: vertex 0 under the near square, vertex 5 in the open. */
static void build_tested_vertices(void) {
    static const int xy[8][2] = {{-120, 70}, {-60, 90}, {-20, 90}, {-40, 40}, {20, 40}, {-70, 60}, {0, 40}, {-20, 0}};
    for (int i = 0; i < 8; i++)
        set_vertex(&tested_vertices[i], xy[i][0], xy[i][1], 0xFFB000FFu - (uint32_t)i * 0x1000u);
}

/* A triangle moving 2 pixels a frame to the right, which says where it was the frame before. */
static void build_moving_vertices(uint32_t slot, uint32_t frame) {
    const int dx = (int)(frame % 32u) * 2 - 32;
    static const int xy[3][2] = {{40, 100}, {90, 100}, {65, 60}};
    for (int i = 0; i < 3; i++) {
        MovingVertex* m = &moving_vertices[slot][i];
        set_vertex(&m->v, xy[i][0] + dx, xy[i][1], 0x30C0FFFFu);
        m->px = (int16_t)(xy[i][0] + dx - 2);
        m->py = (int16_t)xy[i][1];
        m->pz = 0;
        m->pad = 0;
    }
}

/* The identity with a translation to the left half, moving 3 pixels a frame down the screen, in the console's
 * fixed-point layout. */
static void build_tagged_matrix(uint32_t slot, uint32_t frame) {
    int32_t* m = tagged_matrices[slot];
    for (int i = 0; i < 16; i++) m[i] = 0;
    const int ty = -(int)(frame % 16u) * 3;
    m[0] = 1 << 16;
    m[2] = 1;
    m[5] = 1 << 16;
    m[6] = (int32_t)((uint32_t)-100 << 16) | (ty & 0xFFFF);
    m[7] = 1;
}

static void build_tagged_vertices(void) {
    set_vertex(&tagged_vertices[0], 0, 0, 0xE0E0E0FFu);
    set_vertex(&tagged_vertices[1], 30, 0, 0xE040E0FFu);
    set_vertex(&tagged_vertices[2], 30, 30, 0x40E0E0FFu);
    set_vertex(&tagged_vertices[3], 0, 30, 0xE0E040FFu);
}

/* A copied background of the 32x32 texture and two object rectangles of it, one moving 3 pixels a frame. */
static void build_objects(uint32_t frame, uint32_t texture) {
    ObjBackground* bg = &background;
    bg->imageX = 0;
    bg->imageW = 32u << 2;
    bg->frameX = 200 << 2;
    bg->frameW = 32u << 2;
    bg->imageY = 0;
    bg->imageH = 32u << 2;
    bg->frameY = 30 << 2;
    bg->frameH = 32u << 2;
    bg->imagePtr = texture;
    bg->imageLoad = 0;
    bg->imageFmt = 0;
    bg->imageSiz = 2;
    bg->imagePal = bg->imageFlip = 0;
    bg->tmemW = bg->tmemH = bg->tmemLoadSH = bg->tmemLoadTH = bg->tmemSizeW = bg->tmemSize = 0;
    for (int i = 0; i < 2; i++) {
        ObjSprite* s = &seam_sprites[i];
        s->objX = (int16_t)((i == 0 ? 200 + (int)(frame % 16u) * 3 : 250) << 2);
        s->objY = (int16_t)((i == 0 ? 100 : 140) << 2);
        s->scaleW = s->scaleH = 1u << 10;
        s->imageW = s->imageH = 32u << 5;
        s->pad1 = s->pad2 = 0;
        s->imageStride = 8;
        s->imageAdrs = 0;
        s->imageFmt = 0;
        s->imageSiz = 2;
        s->imagePal = s->imageFlags = 0;
    }
}

static uint32_t build_scene_list(uint32_t slot, uint32_t frame, const DlFrameValues* v, const SeamInputs* in,
                                 int ends_frame) {
    Writer w = {scene_lists[slot], write_frame_values(scene_lists[slot], v), SEAM_MAX_WORDS};
    put(&w, (G_NOOP << 24) | HEADER_INSTANT, frame >= SEAM_INSTANT_FRAME ? 1u : 0u);
    const uint32_t depth = address_of(depth_buffer);
    const uint32_t scissor = ((DL_SCREEN_WIDTH * 4u) << 12) | (DL_SCREEN_HEIGHT * 4u);

    /* The depth image cleared to far, then the picture's background. */
    put(&w, G_RDPPIPESYNC << 24, 0);
    color_image(&w, depth);
    put(&w, G_SETSCISSOR << 24, scissor);
    cycle_type(&w, G_CYC_FILL);
    fill_rect(&w, 0, 0, DL_SCREEN_WIDTH - 1u, DL_SCREEN_HEIGHT - 1u, 0xFFFCFFFCu);
    put(&w, G_RDPPIPESYNC << 24, 0);
    color_image(&w, in->framebuffer);
    put(&w, G_SETZIMG << 24, depth);
    fill_rect(&w, 0, 0, DL_SCREEN_WIDTH - 1u, DL_SCREEN_HEIGHT - 1u, 0x18C718C7u);
    put(&w, G_RDPPIPESYNC << 24, 0);

    /* A near square (primitive depth 0, depth written) over vertex 0 of the depth test. */
    cycle_type(&w, G_CYC_1CYCLE);
    put(&w, (G_SETCOMBINE << 24) | 0x00FFFFFFu, 0xFFFDF6FBu);
    put(&w, G_SETPRIMCOLOR << 24, 0x406080FFu);
    put(&w, G_SETPRIMDEPTH << 24, 0);
    render_mode(&w, Z_UPD | ZSRC_PRIM);
    put(&w, SEAM_NEAR_SQUARE_WORD, (20u << 14) | (30u << 2));
    put(&w, G_RDPPIPESYNC << 24, 0);
    render_mode(&w, 0);

    /* The camera of the base scene: pixel (160 + x, 120 - y). */
    put(&w, (G_MTX << 24) | 0x00380007u, in->projection);
    put(&w, (G_MOVEMEM << 24) | (1u << 19) | 8u, in->projection + 64u);
    put(&w, (G_MTX << 24) | 0x00380003u, in->projection);
    put(&w, (G_GEOMETRYMODE << 24) | 0x00FFFFFFu, G_SHADE | G_SHADING_SMOOTH);
    put(&w, (G_SETCOMBINE << 24) | 0x00FFFFFFu, 0xFFFE793Cu);

    /* The depth test of vertex 5 (in the open): the two triangles it guards are drawn. */
    put(&w, (G_VTX << 24) | (8u << 12) | (8u << 1), address_of(tested_vertices));
    put(&w, (G_EXT_NOOP << 24) | EXT_MAGIC, (1u << 28) | EXT_BYTE);
    extended(&w, EXT_VERTEX_Z_TEST, 5);
    put(&w, (G_TRI2 << 24) | tri(1, 2, 3), tri(5, 6, 7));
    extended(&w, EXT_END_VERTEX_Z_TEST, 0);

    /* Vertices with velocities (opcode 20): three 24-byte records into cache slots 8 to 10. */
    extended(&w, EXT_VERTEX, (3u << 8) | 8u);
    put(&w, 0, address_of(moving_vertices[slot]));
    put(&w, (G_TRI1 << 24) | tri(8, 9, 10), 0);

    /* A tagged matrix: the square's model-view belongs to group 0x51, interpolated by position. */
    extended(&w, EXT_MATRIX_GROUP, TAGGED_MATRIX_ID);
    put(&w, (1u << 2) | (1u << 3) | (1u << 5) | (2u << 7) | (2u << 9) | (2u << 11), 0);
    put(&w, (G_MTX << 24) | 0x00380003u, address_of(tagged_matrices[slot]));
    put(&w, (G_VTX << 24) | (4u << 12) | (4u << 1), address_of(tagged_vertices));
    put(&w, (G_TRI2 << 24) | tri(0, 1, 2), tri(0, 2, 3));
    extended(&w, EXT_POP_MATRIX_GROUP, 1);
    put(&w, (G_MTX << 24) | 0x00380003u, in->projection);

    /* The 2D sprite microcode, found by its version text: a copied background and object rectangles. */
    put(&w, G_RDPPIPESYNC << 24, 0);
    put(&w, G_RDPHALF_1 << 24, address_of(tour_ucode_data[TOUR_S2DEX2]));
    put(&w, (G_LOAD_UCODE << 24) | 0x7FFu, address_of(tour_ucode_text));
    cycle_type(&w, G_CYC_COPY);
    put(&w, G_BG_COPY << 24, address_of(&background));
    put(&w, G_OBJ_RECTANGLE << 24, address_of(&seam_sprites[0]));
    put(&w, G_OBJ_RECTANGLE << 24, address_of(&seam_sprites[1]));
    put(&w, G_RDPHALF_1 << 24, in->ucode_data);
    put(&w, (G_LOAD_UCODE << 24) | 0x7FFu, in->ucode_text);

    if (ends_frame) {
        put(&w, G_RDPPIPESYNC << 24, 0);
        put(&w, G_RDPFULLSYNC << 24, 0);
    }
    put(&w, G_ENDDL << 24, 0);
    return w.count * 4u;
}

uint32_t build_seam_tasks(SeamTask* tasks, uint32_t frame, const DlFrameValues* values, const SeamInputs* inputs) {
    if (!microcode_built) {
        build_tour_microcode();
        build_tested_vertices();
        build_tagged_vertices();
        microcode_built = 1;
    }
    const uint32_t slot = frame & 1u;
    build_moving_vertices(slot, frame);
    build_tagged_matrix(slot, frame);
    build_objects(frame, inputs->texture);
    const int tour = frame < SEAM_FIRST_FRAME + TOUR_FRAMES;
    tasks[0].ucode_text = inputs->ucode_text;
    tasks[0].ucode_data = inputs->ucode_data;
    tasks[0].list = address_of(scene_lists[slot]);
    tasks[0].list_bytes = build_scene_list(slot, frame, values, inputs, !tour);
    uint32_t n = 1;
    /* The tour draws its strip over the scene's background; its last task ends the frame. */
    for (uint32_t f = 0; tour && f < SEAM_TOUR_FAMILIES; f++, n++) {
        tasks[n].ucode_text = address_of(tour_ucode_text);
        tasks[n].ucode_data = address_of(tour_ucode_data[f]);
        tasks[n].list = address_of(tour_lists[f]);
        tasks[n].list_bytes = build_tour_list(f, inputs->framebuffer, f + 1u == SEAM_TOUR_FAMILIES);
    }
    return n;
}

#else

int read_seam_instant_present(const uint32_t* words, uint32_t count) {
    return count >= 14 && words[12] == ((G_NOOP << 24) | HEADER_INSTANT) && words[13] != 0;
}

#endif
