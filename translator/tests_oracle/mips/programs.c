/* Whole C programs for the differential harness, compiled at -O2 for both ABIs. Arguments arrive in registers
 * and point into the memory window; results go to registers and the window. */
#include <stdint.h>

/* Works bit by bit on the reflected polynomial, with the register inverted at the start and at the
   end. With n of 0 the two inversions cancel and the result is 0. */
uint32_t prog_crc32(const uint8_t* p, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= p[i];
        /* 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
           polynomial is mixed in without a branch. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* Nibble-table CRC: the table lives in read-only data. */
static const uint32_t crc_nibbles[16] = {
    0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
    0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C,
};

/* Gives the same result as prog_crc32 for the same bytes, with two table steps per byte in place
   of eight bit steps. */
uint32_t prog_crc32_table(const uint8_t* p, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) {
        crc ^= *p++;
        /* The low nibble goes first; the shift then brings the high nibble into the low four bits
           for the second lookup. */
        crc = (crc >> 4) ^ crc_nibbles[crc & 15];
        crc = (crc >> 4) ^ crc_nibbles[crc & 15];
    }
    return ~crc;
}

static void swap_ints(int32_t* a, int32_t* b) {
    int32_t t = *a;
    *a = *b;
    *b = t;
}

/* Both bounds are inclusive, and a range with lo >= hi is left alone. Recursion goes into the
   shorter part while the loop carries on with the longer one, which keeps the stack depth
   logarithmic even on badly split input. */
void prog_quicksort(int32_t* a, int lo, int hi) {
    while (lo < hi) {
        /* The pivot is held by value because the swaps below may move the element it came from. */
        int32_t pivot = a[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            /* Equality is included on purpose: when i and j meet on the pivot, the self-swap still
               moves both past each other and ends the loop. */
            if (i <= j) swap_ints(&a[i++], &a[j--]);
        }
        if (j - lo < hi - i) {
            prog_quicksort(a, lo, j);
            lo = i;
        } else {
            prog_quicksort(a, i, hi);
            hi = j;
        }
    }
}

/* A switch dense enough for a jump table. */
int prog_machine(const uint8_t* in, int n) {
    int state = 0, acc = 0;
    for (int i = 0; i < n; ++i) {
        /* The sum is taken modulo 16, so state 9 with input byte 8 gives 17 and selects case 1.
           Values 12 to 15 fall to the default. */
        switch ((in[i] + state) & 15) {
            case 0:
                acc += 1;
                state = 3;
                break;
            case 1:
                acc ^= 0x55;
                state = 7;
                break;
            case 2:
                acc <<= 1;
                state = 1;
                break;
            case 3:
                acc -= in[i];
                state = 9;
                break;
            case 4:
                acc = acc * 3 + 1;
                state = 2;
                break;
            case 5:
                acc >>= 1;
                state = 11;
                break;
            case 6:
                acc |= 0x100;
                state = 5;
                break;
            case 7:
                acc &= 0xFFFF;
                state = 13;
                break;
            case 8:
                acc += state;
                state = 0;
                break;
            case 9:
                acc ^= i;
                state = 4;
                break;
            case 10:
                acc -= 7;
                state = 6;
                break;
            case 11:
                acc += in[i] * 5;
                state = 8;
                break;
            default:
                acc = ~acc;
                state = (state + 1) & 15;
                break;
        }
    }
    return acc;
}

/* Both arguments must be non-negative, or the recursion has no base case to reach. The inner
   call's result becomes an argument of the outer one; (2, 3) gives 9. */
int prog_ackermann(int m, int n) {
    if (m == 0) return n + 1;
    if (n == 0) return prog_ackermann(m - 1, 1);
    return prog_ackermann(m - 1, prog_ackermann(m, n - 1));
}

int prog_fib(int n) { return n < 2 ? n : prog_fib(n - 1) + prog_fib(n - 2); }

/* Through a function pointer: an indirect call. */
typedef int (*int_fn)(int);
/* With prog_square and x = 3 this is 9 + 16 = 25. x has to survive the first call, since the
   second one needs it. */
int prog_apply(int_fn f, int x) { return f(x) + f(x + 1); }
int prog_square(int x) { return x * x; }

/* Horner form, so the order of rounding is fixed by the brackets. For x = 2 the steps are 5, 10.25
   and 13.5. */
double prog_poly(double x) { return ((3.5 * x - 2.0) * x + 0.25) * x - 7.0; }

float prog_dot(const float* a, const float* b, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

double prog_newton_sqrt(double v) {
    /* Starting at the larger of v and 1 puts x at or above the root, so the steps come down
       towards it. For v = 0 each turn only halves x, which ends at 2^-30 and not at zero. */
    double x = v > 1.0 ? v : 1.0;
    for (int i = 0; i < 30; ++i) x = 0.5 * (x + v / x);
    return x;
}

int prog_float_mix(int a, int b) {
    /* Only the divisor is replaced when b is 0; the float line below still uses b itself. For a =
       7, b = 0 the result is 7000 + 2 + 0 = 7002. */
    double d = (double)a / (double)(b == 0 ? 1 : b);
    float f = (float)a * 0.37f - (float)b;
    return (int)(d * 1000.0) + (int)f + (d < f ? 1 : 0);
}

uint64_t prog_mix64(uint64_t a, uint64_t b) {
    uint64_t h = a ^ 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 8; ++i) {
        /* Products and sums wrap modulo 2^64, which unsigned arithmetic defines. */
        h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull + b;
        h ^= h << 17;
        b = (b >> 3) | (b << 61);
    }
    return h;
}

/* Adds a signed verdict to an unsigned one, so a mix-up of the two shows: a = 1, b = -1 gives 1 +
   10 = 11, while a = -1, b = 1 gives -1. */
int64_t prog_compare64(int64_t a, int64_t b) {
    return (a < b ? -1 : a > b ? 1 : 0) + ((uint64_t)a < (uint64_t)b ? 10 : 0);
}

/* Struct copies and clears, which the compiler turns into calls of memcpy and memset. */
struct record {
    int32_t id;
    int16_t kind;
    uint8_t flags[26];
    double weight;
    uint32_t tail[12];
};

/* out needs room for n + 1 records: the changed copies go in reverse order to 0 to n - 1, and a
   cleared one follows at n. With n = 0 only the cleared record is written. */
int32_t prog_records(struct record* out, const struct record* in, int n) {
    struct record tmp;
    int32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        tmp = in[i];
        tmp.id += i;
        /* At i = 3, 29 and so on this flips flags[3], the byte that the sum below reads. */
        tmp.flags[i % 26] ^= 0x5A;
        tmp.weight *= 1.5;
        out[n - 1 - i] = tmp;
        sum += tmp.id + tmp.kind + tmp.flags[3];
    }
    struct record blank = {0};
    out[n] = blank;
    return sum;
}

/* Byte-wise string work: reverse in place and count vowels. */
int prog_strings(char* s) {
    int n = 0, vowels = 0;
    while (s[n]) ++n;
    /* For n of 0 or 1, j starts at or below i and nothing is swapped. */
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    for (int i = 0; i < n; ++i) {
        /* Setting bit 0x20 folds upper case onto lower case, so 'A' (0x41) matches 'a' (0x61). */
        switch (s[i] | 0x20) {
            case 'a':
            case 'e':
            case 'i':
            case 'o':
            case 'u':
                ++vowels;
                break;
            default:
                break;
        }
    }
    /* Packs both counts into one register: "Audio" has 4 vowels in 5 characters and gives 4005. */
    return vowels * 1000 + n;
}
