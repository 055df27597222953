/* A multi-function program whose text output must be the same when run under QEMU and when translated. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

static struct {
    u32 len;
    char text[8192];
} out;

void* memset(void* dst, int c, unsigned n) {
    unsigned char* d = dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

void* memcpy(void* dst, const void* src, unsigned n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

static void put_char(char c) {
    if (out.len < sizeof(out.text)) out.text[out.len++] = c;
}

static void put_str(const char* s) {
    while (*s) put_char(*s++);
}

static void put_hex(u32 v) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 28; i >= 0; i -= 4) put_char(digits[(v >> i) & 15]);
}

static void put_dec(s32 v) {
    char buf[12];
    int n = 0;
    u32 u = v < 0 ? 0u - (u32)v : (u32)v;
    do {
        buf[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) put_char('-');
    while (n) put_char(buf[--n]);
}

static void line(const char* label, u32 v) {
    put_str(label);
    put_char('=');
    put_hex(v);
    put_char('\n');
}

__attribute__((noinline)) u32 crc32(const unsigned char* data, u32 len) {
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < len; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

__attribute__((noinline)) void quicksort(s32* a, int lo, int hi) {
    if (lo >= hi) return;
    s32 pivot = a[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
        while (a[i] < pivot) i++;
        while (a[j] > pivot) j--;
        if (i <= j) {
            s32 t = a[i];
            a[i] = a[j];
            a[j] = t;
            i++;
            j--;
        }
    }
    quicksort(a, lo, j);
    quicksort(a, i, hi);
}

/* Dense switch: compiled to a jump table. */
__attribute__((noinline)) s32 machine(const char* program) {
    s32 acc = 0, state = 0;
    for (const char* p = program; *p; p++) {
        switch (*p - 'a') {
            case 0:
                acc += 1;
                break;
            case 1:
                acc *= 3;
                break;
            case 2:
                acc -= 7;
                break;
            case 3:
                acc ^= 0x55;
                break;
            case 4:
                acc = acc << 2;
                break;
            case 5:
                acc = acc >> 1;
                break;
            case 6:
                state = !state;
                break;
            case 7:
                acc += state ? 100 : -100;
                break;
            case 8:
                acc = -acc;
                break;
            default:
                acc += 1000;
                break;
        }
    }
    return acc;
}

__attribute__((noinline)) u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static s32 op_add(s32 a, s32 b) { return a + b; }
static s32 op_sub(s32 a, s32 b) { return a - b; }
static s32 op_mul(s32 a, s32 b) { return a * b; }
static s32 op_div(s32 a, s32 b) { return a / b; }
static s32 op_mod(s32 a, s32 b) { return a % b; }
static s32 (*const ops[])(s32, s32) = {op_add, op_sub, op_mul, op_div, op_mod};

/* Not a tail call: the result is used, so the call goes through jalr. */
__attribute__((noinline)) s32 apply(int which, s32 a, s32 b) { return ops[which](a, b) * 3 + 1; }

__attribute__((noinline)) u64 mix64(u64 x, u64 y) {
    x ^= x << 13;
    x ^= x >> 7;
    x += y * 0x9E3779B97F4A7C15ull;
    return x ^ (x >> 33);
}

__attribute__((noinline)) double poly(double x) { return ((0.5 * x - 1.25) * x + 3.0) * x - 0.125; }

__attribute__((noinline)) float fsum(const float* v, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; i++) s += v[i] * v[i] - 0.5f * v[i];
    return s;
}

struct __attribute__((packed)) Packed {
    char c;
    u32 word;
    short half;
};

__attribute__((noinline)) u32 read_packed(const struct Packed* p) { return p->word + (u32)p->half + (u32)p->c; }

__attribute__((noinline)) void write_packed(struct Packed* p, u32 w) { p->word = w; }

__attribute__((noinline)) s32 bytes_and_halves(void) {
    volatile signed char b[4] = {-1, 2, -3, 4};
    volatile short h[2] = {-1234, 5678};
    volatile unsigned char ub = 200;
    volatile unsigned short uh = 60000;
    return b[0] + b[1] * 3 + b[2] * 5 + b[3] * 7 + h[0] + h[1] + ub + uh;
}

/* Float-to-word conversions written out, since C code alone does not reach round, ceil and floor. */
#define CONVERT(insn, type, x)                                  \
    ({                                                          \
        float t_;                                               \
        s32 r_;                                                 \
        type in_ = (x);                                         \
        __asm__ volatile(insn " %0, %1" : "=f"(t_) : "f"(in_)); \
        __asm__ volatile("mfc1 %0, %1" : "=r"(r_) : "f"(t_));   \
        r_;                                                     \
    })

__attribute__((noinline)) void conversions(float x) {
    double d = x;
    put_dec(CONVERT("round.w.s", float, x));
    put_char(' ');
    put_dec(CONVERT("trunc.w.s", float, x));
    put_char(' ');
    put_dec(CONVERT("ceil.w.s", float, x));
    put_char(' ');
    put_dec(CONVERT("floor.w.s", float, x));
    put_char(' ');
    put_dec(CONVERT("round.w.d", double, d));
    put_char(' ');
    put_dec(CONVERT("trunc.w.d", double, d));
    put_char(' ');
    put_dec(CONVERT("ceil.w.d", double, d));
    put_char(' ');
    put_dec(CONVERT("floor.w.d", double, d));
    put_char('\n');
}

/* cvt.w.s follows the rounding mode of the control register. */
__attribute__((noinline)) s32 convert_in_mode(float x, u32 mode) {
    u32 old;
    __asm__ volatile("cfc1 %0, $31" : "=r"(old));
    __asm__ volatile("ctc1 %0, $31" : : "r"((old & ~3u) | mode));
    s32 r = CONVERT("cvt.w.s", float, x);
    __asm__ volatile("ctc1 %0, $31" : : "r"(old));
    return r;
}

void* test_entry(void) {
    static const char check[] = "123456789";
    line("crc", crc32((const unsigned char*)check, 9));

    s32 values[64];
    u32 seed = 12345;
    for (int i = 0; i < 64; i++) {
        seed = seed * 1103515245u + 12345u;
        values[i] = (s32)(seed >> 8) - 0x400000;
    }
    quicksort(values, 0, 63);
    u32 sorted_ok = 1;
    for (int i = 1; i < 64; i++) sorted_ok &= values[i - 1] <= values[i];
    line("sorted", sorted_ok);
    line("min", (u32)values[0]);
    line("max", (u32)values[63]);

    put_str("machine=");
    put_dec(machine("abcabdgheafiabcjjhgha"));
    put_char('\n');
    line("fib", fib(20));

    for (int w = 0; w < 5; w++) {
        put_dec(apply(w, -1000003, 37));
        put_char(' ');
        put_dec(apply(w, 0x7FFFFFF0, -9));
        put_char('\n');
    }

    u64 m = mix64(0x0123456789ABCDEFull, 42);
    line("mix_hi", (u32)(m >> 32));
    line("mix_lo", (u32)m);
    s64 neg = -(s64)m;
    line("shift", (u32)((u64)neg >> 17) ^ (u32)(neg >> 40));

    double p = poly(2.75);
    line("poly", (u32)(s32)(p * 1000.0));
    static const float fv[6] = {1.5f, -2.25f, 3.0f, 0.125f, -7.5f, 10.0f};
    float fs = fsum(fv, 6);
    line("fsum", (u32)(s32)(fs * 64.0f));
    line("conv", (u32)(s32)(double)(float)(-123.75));

    static const float conversion_inputs[] = {2.5f, 3.5f, -2.5f, -0.5f, 1.49f, 0.5f, 3e9f, -3e9f, 7.75f};
    for (unsigned i = 0; i < sizeof(conversion_inputs) / sizeof(conversion_inputs[0]); i++) {
        conversions(conversion_inputs[i]);
    }
    volatile float zero = 0.0f;
    conversions(zero / zero);
    for (u32 mode = 0; mode < 4; mode++) {
        put_dec(convert_in_mode(2.5f, mode));
        put_char(' ');
        put_dec(convert_in_mode(-2.5f, mode));
        put_char(' ');
        put_dec(convert_in_mode(1.7f, mode));
        put_char('\n');
    }

    struct Packed pk;
    memset(&pk, 0, sizeof(pk));
    pk.c = 7;
    pk.half = -3;
    write_packed(&pk, 0xDEADBEEF);
    line("packed", read_packed(&pk));
    put_str("bh=");
    put_dec(bytes_and_halves());
    put_char('\n');
    return &out;
}
