/* CPU-bound workloads timed three ways: under QEMU, translated from MIPS to C, and compiled natively. Each takes
 * an iteration count, builds its own input with a fixed generator and returns a checksum, so the three runs can be
 * checked against each other. Freestanding: no C library on the MIPS side. */
#include <stdint.h>

/* Three workloads share this buffer. bench_hash changes it as it runs, so each of them fills it
   anew and no result depends on which ran before. */
#define BUFFER_BYTES (1u << 16)
#define SORT_COUNT 20000

static uint8_t byte_buffer[BUFFER_BYTES];
static int32_t sort_buffer[SORT_COUNT];

/* Advances the caller's state in place; unsigned wrap supplies the modulus of 2^32. The low bits
   of such a generator repeat quickly (bit 0 simply alternates), so callers that need a small
   number shift down the high bits. */
static uint32_t lcg(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s;
}

static void fill_bytes(uint32_t seed) {
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i) byte_buffer[i] = (uint8_t)(lcg(&seed) >> 24);
}

/* Bitwise CRC-32 over a buffer, as save-file and decompression checks do it. */
uint32_t bench_crc32(uint32_t rounds) {
    /* With zero rounds this start value is what comes back. */
    uint32_t crc = 0;
    fill_bytes(12345);
    for (uint32_t r = 0; r < rounds; ++r) {
        /* Each round starts afresh, so the result is that of the last round alone: three rounds
           return the checksum started from 0xFFFFFFFD. */
        crc = 0xFFFFFFFFu ^ r;
        for (uint32_t i = 0; i < BUFFER_BYTES; ++i) {
            crc ^= byte_buffer[i];
            /* Branch-free step: 0 - (crc & 1) is all ones when the low bit is set and zero
               otherwise, so the polynomial is applied only then. A crc of 1 becomes 0xEDB88320, a
               crc of 2 becomes 1. */
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
    }
    return crc;
}

/* Byte-wise hashing: FNV-1a and Adler-32 side by side, the buffer rewritten between rounds. */
uint32_t bench_hash(uint32_t rounds) {
    uint32_t fnv = 2166136261u, a = 1, b = 0;
    fill_bytes(4242);
    for (uint32_t r = 0; r < rounds; ++r) {
        for (uint32_t i = 0; i < BUFFER_BYTES; ++i) {
            uint8_t v = byte_buffer[i];
            fnv = (fnv ^ v) * 16777619u;
            a += v;
            /* One subtraction can replace the modulo: a is at most 65520 before a byte is added,
               so it reaches 65775 at most. The same holds for b, whose sum stays at or below
               131040, under twice 65521. */
            if (a >= 65521u) a -= 65521u;
            b += a;
            if (b >= 65521u) b -= 65521u;
            /* Feeding the hash back into the data gives the next round different input. Both sums
               have already used the old value held in v. */
            byte_buffer[i] = (uint8_t)(v + (fnv >> 24));
        }
    }
    /* Both Adler halves are below 65521, so each fits its 16 bits and they do not overlap. */
    return fnv ^ ((b << 16) | a);
}

/* Sorts a[lo..hi], both ends included. Ranges of more than 17 elements are partitioned around the
   middle value; what is left goes to the insertion sort below. */
static void sort_range(int32_t* a, int lo, int hi) {
    while (hi - lo > 16) {
        /* The pivot is copied because the swaps may move its element. It also stops both scans of
           the first pass inside the range. */
        int32_t pivot = a[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            /* Elements equal to the pivot are swapped too. Moving both indices afterwards
               guarantees progress; without it two equal elements would hold the loop forever. */
            if (i <= j) {
                int32_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        /* Here lo..j holds values up to the pivot and i..hi values from it upwards. Recursing into
           the smaller part and looping on the larger keeps the stack depth logarithmic even for
           bad pivots. */
        if (j - lo < hi - i) {
            sort_range(a, lo, j);
            lo = i;
        } else {
            sort_range(a, i, hi);
            hi = j;
        }
    }
    for (int i = lo + 1; i <= hi; ++i) {
        int32_t v = a[i];
        int j = i - 1;
        /* The bound is tested first, so the element before lo is not read. */
        while (j >= lo && a[j] > v) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

uint32_t bench_sort(uint32_t rounds) {
    uint32_t seed = 777, sum = 0;
    for (uint32_t r = 0; r < rounds; ++r) {
        /* The seed runs on across rounds, so each round sorts new data. The full word is used,
           which gives negative values as well. */
        for (int i = 0; i < SORT_COUNT; ++i) sort_buffer[i] = (int32_t)lcg(&seed);
        sort_range(sort_buffer, 0, SORT_COUNT - 1);
        /* Samples 207 elements, from index 0 to 19982. Multiplying before adding makes the
           checksum depend on their order. */
        for (int i = 0; i < SORT_COUNT; i += 97) sum = sum * 31 + (uint32_t)sort_buffer[i];
    }
    return sum;
}

/* A small stack machine: the program sums a polynomial of a counter in a loop. */
enum { OP_PUSH, OP_LOAD, OP_STORE, OP_ADD, OP_MUL, OP_SUB, OP_XOR, OP_JNZ, OP_DUP, OP_HALT };
/* Opcodes and operands share one array; PUSH, LOAD, STORE and JNZ are followed by one operand, and
   the jump target is an index into this array. One pass sets vars[1] to (3 * n * n + vars[1]) ^
   0x5A5A, with n the counter in vars[0], then lowers n. The copy made by DUP waits on the stack
   for JNZ. */
static const int32_t vm_program[] = {
    OP_LOAD,  0, OP_DUP,  OP_MUL, OP_PUSH, 3,        OP_MUL, OP_LOAD, 1,        OP_ADD,
    OP_STORE, 1, OP_LOAD, 0,      OP_PUSH, 1,        OP_SUB, OP_DUP,  OP_STORE, 0,
    OP_LOAD,  1, OP_PUSH, 0x5A5A, OP_XOR,  OP_STORE, 1,      OP_JNZ,  0,        OP_HALT,
};

/* The counter is lowered before it is tested, so the count must be at least 1; zero would wrap and
   run 2^32 passes. A count of 1 gives 3 ^ 0x5A5A = 0x5A59. */
uint32_t bench_interpreter(uint32_t iterations) {
    /* There are no bounds checks: a changed program must stay within 32 slots. The present one
       needs three. */
    int32_t stack[32];
    int32_t vars[2] = {(int32_t)iterations, 0};
    int sp = 0, pc = 0;
    for (;;) {
        int32_t op = vm_program[pc++];
        switch (op) {
            case OP_PUSH:
                stack[sp++] = vm_program[pc++];
                break;
            case OP_LOAD:
                stack[sp++] = vars[vm_program[pc++]];
                break;
            case OP_STORE:
                vars[vm_program[pc++]] = stack[--sp];
                break;
            case OP_ADD:
                sp--;
                /* Adding as unsigned makes overflow wrap; signed overflow would be undefined. The
                   product and the difference do the same. */
                stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] + (uint32_t)stack[sp]);
                break;
            case OP_MUL:
                sp--;
                stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] * (uint32_t)stack[sp]);
                break;
            case OP_SUB:
                sp--;
                /* The top of the stack is subtracted from the value below it, so operand order
                   matters here. */
                stack[sp - 1] = (int32_t)((uint32_t)stack[sp - 1] - (uint32_t)stack[sp]);
                break;
            case OP_XOR:
                sp--;
                stack[sp - 1] ^= stack[sp];
                break;
            case OP_JNZ: {
                int32_t target = vm_program[pc++];
                /* The condition is popped whether or not the jump is taken, which leaves the stack
                   empty at the start of each pass. */
                if (stack[--sp] != 0) pc = target;
                break;
            }
            case OP_DUP:
                stack[sp] = stack[sp - 1];
                sp++;
                break;
            /* OP_HALT ends up here, as it has no case of its own. */
            default:
                return (uint32_t)vars[1];
        }
    }
}

/* Fixed-point 16.16 maths as a software vertex pipeline does it: a rotation built from a sine table, a matrix
 * applied to a ring of vertices, a perspective divide and a Newton square root for lighting. */
typedef struct {
    int32_t m[3][4];
} Mat34;

typedef struct {
    int32_t x, y, z;
} Vec3;

#define VERTEX_COUNT 256

static Vec3 vertices[VERTEX_COUNT];
static int32_t sine_table[256];

/* The product needs 64 bits before the shift: 1.5 * 2.0 is 0x18000 * 0x20000 = 0x300000000, which
   shifts down to 0x30000, or 3.0. */
static int32_t fx_mul(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 16); }

/* Integer square root by Newton steps; the result is in 8.8 for a 16.16 input. */
static uint32_t fx_sqrt(uint32_t v) {
    /* A start of at least 0x100 keeps the divisor above zero through all six halvings, even for v
       = 0, which yields 4. For 4.0 (0x40000) the steps run 1024, 640, 524, 512, and 512 is 2.0 in
       8.8. */
    uint32_t r = v > 0x10000u ? v >> 8 : 0x100u;
    for (int k = 0; k < 6; ++k) r = (r + v / r) >> 1;
    return r;
}

static void fx_rotation(Mat34* m, uint32_t angle, const Vec3* t) {
    /* A full turn is 256 entries, so the mask wraps any angle and the cosine is the sine 64
       entries further on. The table must be filled before this call. */
    int32_t s = sine_table[angle & 255], c = sine_table[(angle + 64) & 255];
    m->m[0][0] = c;
    m->m[0][1] = 0;
    m->m[0][2] = -s;
    m->m[0][3] = t->x;
    m->m[1][0] = fx_mul(s, s);
    m->m[1][1] = c;
    m->m[1][2] = fx_mul(s, c);
    m->m[1][3] = t->y;
    m->m[2][0] = s;
    /* The minus applies before the shift, so an odd product rounds down: 3 gives -3 >> 1 = -2. */
    m->m[2][1] = -fx_mul(s, c) >> 1;
    m->m[2][2] = c;
    m->m[2][3] = t->z;
}

uint32_t bench_fixed_point(uint32_t frames) {
    uint32_t seed = 99, sum = 0;
    /* A parabola stands in for the sine: the shape of the numbers matters, not their accuracy. */
    for (int i = 0; i < 256; ++i) {
        int32_t x = (i & 127) - 64;
        /* Each half-turn is one arch: x = -64 gives 0x10000 - (4096 << 4) = 0, and x = 0 gives the
           peak of 1.0. The second half is negated. */
        int32_t v = 0x10000 - ((x * x) << 4);
        sine_table[i] = i < 128 ? v : -v;
    }
    for (int i = 0; i < VERTEX_COUNT; ++i) {
        /* Twenty random bits less 0x80000 give coordinates from -8.0 to just under 8.0. */
        vertices[i].x = (int32_t)(lcg(&seed) >> 12) - 0x80000;
        vertices[i].y = (int32_t)(lcg(&seed) >> 12) - 0x80000;
        vertices[i].z = (int32_t)(lcg(&seed) >> 12) - 0x80000;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        Mat34 m;
        Vec3 t = {(int32_t)(f << 8), -(int32_t)(f << 7), 0x400000};
        fx_rotation(&m, f * 3, &t);
        for (int i = 0; i < VERTEX_COUNT; ++i) {
            const Vec3* v = &vertices[i];
            int32_t x = fx_mul(m.m[0][0], v->x) + fx_mul(m.m[0][1], v->y) + fx_mul(m.m[0][2], v->z) + m.m[0][3];
            int32_t y = fx_mul(m.m[1][0], v->x) + fx_mul(m.m[1][1], v->y) + fx_mul(m.m[1][2], v->z) + m.m[1][3];
            int32_t z = fx_mul(m.m[2][0], v->x) + fx_mul(m.m[2][1], v->y) + fx_mul(m.m[2][2], v->z) + m.m[2][3];
            /* With z at least 0x1000, z >> 10 is at least 4 and the divisions below cannot hit
               zero. */
            if (z < 0x1000) z = 0x1000;
            /* The unequal shifts leave a quotient with 8 fraction bits without a 64-bit division:
               x = 2.0 and z = 64.0 give 0x8000 / 0x1000 = 8, which is 8/256. */
            int32_t sx = (x >> 2) / (z >> 10);
            int32_t sy = (y >> 2) / (z >> 10);
            uint32_t len = fx_sqrt(((uint32_t)fx_mul(sx, sx) + (uint32_t)fx_mul(sy, sy)) & 0x7FFFFFFFu);
            sum = (sum ^ (uint32_t)sx) * 31u + (uint32_t)sy + len;
        }
    }
    return sum;
}

/* Single-precision vertex transform with a perspective divide, as a display-list builder does on the CPU. Float
 * code makes the translated function keep its context in memory (the context is not restrict there). */
static float float_vertices[VERTEX_COUNT][3];
static float float_out[VERTEX_COUNT][3];

uint32_t bench_float_transform(uint32_t frames) {
    uint32_t seed = 5, sum = 0;
    for (int i = 0; i < VERTEX_COUNT; ++i) {
        /* Twelve random bits, centred and divided by 256, give -8.0 to 7.99609375; a float holds
           these values exactly. */
        for (int k = 0; k < 3; ++k) float_vertices[i][k] = (float)((int32_t)(lcg(&seed) >> 20) - 2048) * 0.00390625f;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        /* The mask keeps s below 1, and c is the first two terms of the cosine series. */
        const float s = (float)(int32_t)(f & 255) * 0.00390625f, c = 1.0f - s * s * 0.5f;
        const float m[3][4] = {{c, 0.0f, -s, (float)(int32_t)(f & 63)}, {s * s, c, s * c, 1.5f}, {s, -s * c, c, 64.0f}};
        for (int i = 0; i < VERTEX_COUNT; ++i) {
            const float* v = float_vertices[i];
            const float x = m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2] + m[0][3];
            const float y = m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2] + m[1][3];
            const float z = m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2] + m[2][3];
            /* Only the divisor is clamped; the stored depth remains z. */
            const float w = z < 1.0f ? 1.0f : z;
            float_out[i][0] = x / w;
            float_out[i][1] = y / w;
            float_out[i][2] = z;
            /* The conversion passes through a signed integer because a negative float cast
               straight to unsigned is undefined. Scaling by 4096 keeps twelve fraction bits. */
            sum = sum * 31u +
                  ((uint32_t)(int32_t)(float_out[i][0] * 4096.0f) ^ (uint32_t)(int32_t)(float_out[i][1] * 4096.0f));
        }
    }
    return sum;
}

/* A table-driven tokenizer: character classes and state transitions come from tables, as in script and text
 * parsers of games. */
enum { CLS_SPACE, CLS_ALPHA, CLS_DIGIT, CLS_PUNCT, CLS_QUOTE, CLS_COUNT };
enum { ST_IDLE, ST_WORD, ST_NUMBER, ST_STRING, ST_COUNT };

static uint8_t char_class[256];
/* Rows are the current state, columns the character class. Digits after a letter stay in the word,
   while a letter after digits turns a number into a word. */
static const uint8_t transitions[ST_COUNT][CLS_COUNT] = {
    {ST_IDLE, ST_WORD, ST_NUMBER, ST_IDLE, ST_STRING},
    {ST_IDLE, ST_WORD, ST_WORD, ST_IDLE, ST_STRING},
    {ST_IDLE, ST_WORD, ST_NUMBER, ST_IDLE, ST_STRING},
    {ST_STRING, ST_STRING, ST_STRING, ST_STRING, ST_IDLE},
};
/* Counts and weights per (state, next state): a token ends whenever the state changes. */
static const uint16_t weights[ST_COUNT][ST_COUNT] = {
    {0, 1, 2, 3},
    {5, 0, 7, 11},
    {13, 17, 0, 19},
    {23, 29, 31, 0},
};

uint32_t bench_state_machine(uint32_t rounds) {
    static const char alphabet[] = " \t\nabcdefghijklmnopqrstuvwxyz_0123456789+-*/=;(),\"";
    /* Every byte gets a class first, so the lookup is defined for all 256 values; the loop then
       refines the alphabet's characters. */
    for (int c = 0; c < 256; ++c) char_class[c] = CLS_PUNCT;
    for (const char* p = alphabet; *p; ++p) {
        uint8_t c = (uint8_t)*p, cls = CLS_PUNCT;
        if (c == ' ' || c == '\t' || c == '\n') cls = CLS_SPACE;
        if ((c >= 'a' && c <= 'z') || c == '_') cls = CLS_ALPHA;
        if (c >= '0' && c <= '9') cls = CLS_DIGIT;
        if (c == '"') cls = CLS_QUOTE;
        char_class[c] = cls;
    }
    uint32_t seed = 31337;
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i) byte_buffer[i] = (uint8_t)alphabet[(lcg(&seed) >> 16) % 49u];
    uint32_t tokens = 0, score = 0;
    for (uint32_t r = 0; r < rounds; ++r) {
        uint32_t state = ST_IDLE;
        for (uint32_t i = 0; i < BUFFER_BYTES; ++i) {
            uint32_t next = transitions[state][char_class[byte_buffer[i]]];
            /* Each change counts, including the return to idle. Reading "ab 1" from idle makes
               three changes, and the score goes 1, then 1 * 3 + 5 = 8, then 8 * 3 + 2 = 26. */
            if (next != state) {
                tokens++;
                score = score * 3u + weights[state][next];
            }
            state = next;
        }
        score ^= r;
    }
    return tokens ^ score;
}

/* Struct-heavy recursion: a k-d tree of game objects built in an arena and queried recursively with boxes. */
typedef struct Node {
    int32_t pos[2];
    /* Bounds of the whole subtree, this node included. */
    int32_t box_min[2], box_max[2];
    uint32_t id;
    /* Starts as the node's own weight and grows to the subtree's total as descendants are
       inserted. */
    uint32_t weight;
    struct Node* child[2];
} Node;

#define NODE_COUNT 2048

static Node nodes[NODE_COUNT];

/* Returns the subtree's root so the caller can store it in the link it followed. The new node must
   arrive with no children and a box equal to its position. The axis alternates with depth, equal
   coordinates go to child 1, and nothing rebalances the tree. */
static Node* insert(Node* root, Node* n, int depth) {
    if (!root) return n;
    int axis = depth & 1;
    int side = n->pos[axis] >= root->pos[axis];
    root->child[side] = insert(root->child[side], n, depth + 1);
    for (int a = 0; a < 2; ++a) {
        if (n->pos[a] < root->box_min[a]) root->box_min[a] = n->pos[a];
        if (n->pos[a] > root->box_max[a]) root->box_max[a] = n->pos[a];
    }
    root->weight += n->weight;
    return root;
}

typedef struct {
    /* Both ends belong to the box. A hit below is a subtree accepted whole, not a single node. */
    int32_t lo[2], hi[2];
    uint32_t hits, sum;
} Query;

static void query(const Node* n, Query* q) {
    if (!n) return;
    /* The comparisons are strict, so boxes that merely touch still overlap. */
    if (n->box_max[0] < q->lo[0] || n->box_min[0] > q->hi[0] || n->box_max[1] < q->lo[1] || n->box_min[1] > q->hi[1])
        return;
    /* A subtree wholly inside adds its stored total without a descent, which relies on insert
       keeping box and weight current. */
    if (n->box_min[0] >= q->lo[0] && n->box_max[0] <= q->hi[0] && n->box_min[1] >= q->lo[1] &&
        n->box_max[1] <= q->hi[1]) {
        q->hits++;
        q->sum += n->weight;
        return;
    }
    /* For a partial overlap the node's own point is tested alone. It adds the id, since weight
       covers the whole subtree. A leaf does not get here: its box is one point, so the tests above
       settle it. */
    if (n->pos[0] >= q->lo[0] && n->pos[0] <= q->hi[0] && n->pos[1] >= q->lo[1] && n->pos[1] <= q->hi[1]) {
        q->sum += n->id;
    }
    query(n->child[0], q);
    query(n->child[1], q);
}

uint32_t bench_tree(uint32_t queries) {
    uint32_t seed = 2024, result = 0;
    Node* root = 0;
    for (int i = 0; i < NODE_COUNT; ++i) {
        Node* n = &nodes[i];
        n->pos[0] = (int32_t)(lcg(&seed) >> 20);
        n->pos[1] = (int32_t)(lcg(&seed) >> 20);
        n->box_min[0] = n->box_max[0] = n->pos[0];
        n->box_min[1] = n->box_max[1] = n->pos[1];
        n->id = (uint32_t)i;
        n->weight = lcg(&seed) >> 28;
        /* The arena is static and still holds the links of an earlier call, so they must be
           cleared before the insert. */
        n->child[0] = n->child[1] = 0;
        root = insert(root, n, 0);
    }
    for (uint32_t k = 0; k < queries; ++k) {
        Query q;
        int32_t cx = (int32_t)(lcg(&seed) >> 20), cy = (int32_t)(lcg(&seed) >> 20);
        /* Half the side of the box, 16 to 271, against coordinates of 0 to 4095. Edges may fall
           below zero, which the signed fields allow. */
        int32_t size = (int32_t)(lcg(&seed) >> 24) + 16;
        q.lo[0] = cx - size;
        q.hi[0] = cx + size;
        q.lo[1] = cy - size;
        q.hi[1] = cy + size;
        q.hits = q.sum = 0;
        query(root, &q);
        result = result * 33u + q.hits + q.sum;
    }
    return result;
}

/* 64-bit arithmetic, which the 32-bit ABI spreads over register pairs. */
uint32_t bench_arith64(uint32_t iterations) {
    uint64_t a = 0x0123456789ABCDEFull, b = 0xFEDCBA9876543210ull, acc = 0;
    for (uint32_t i = 0; i < iterations; ++i) {
        a = a * 6364136223846793005ull + 1442695040888963407ull;
        b ^= a >> 17;
        b += b << 9;
        /* The comparison is unsigned, and b - a is taken only when b is not the smaller, so it
           does not wrap. */
        acc += (a < b) ? (a ^ b) : (b - a);
        /* Rotates right by 7, as 7 + 57 = 64; no bits are lost. */
        acc = (acc >> 7) | (acc << 57);
    }
    /* Folds the upper half into the lower so that both affect the 32-bit result. */
    return (uint32_t)(acc ^ (acc >> 32));
}
