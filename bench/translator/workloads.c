/* CPU-bound workloads timed three ways: under QEMU, translated from MIPS to C, and compiled natively. Each
 * builds its own input with a fixed generator and returns a checksum, so the three runs can be checked against
 * each other. */
#include <stdint.h>

#define CRC_BYTES (1u << 20)
#define SORT_COUNT 100000

static uint8_t crc_buffer[CRC_BYTES];
static int32_t sort_buffer[SORT_COUNT];

static uint32_t lcg(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s;
}

uint32_t bench_crc32(uint32_t rounds) {
    uint32_t seed = 12345, crc = 0;
    for (uint32_t i = 0; i < CRC_BYTES; ++i) crc_buffer[i] = (uint8_t)(lcg(&seed) >> 24);
    for (uint32_t r = 0; r < rounds; ++r) {
        crc = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < CRC_BYTES; ++i) {
            crc ^= crc_buffer[i];
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc = ~crc;
    }
    return crc;
}

static void sort_range(int32_t* a, int lo, int hi) {
    while (hi - lo > 16) {
        int32_t pivot = a[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            if (i <= j) {
                int32_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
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
        for (int i = 0; i < SORT_COUNT; ++i) sort_buffer[i] = (int32_t)lcg(&seed);
        sort_range(sort_buffer, 0, SORT_COUNT - 1);
        for (int i = 0; i < SORT_COUNT; i += 97) sum = sum * 31 + (uint32_t)sort_buffer[i];
    }
    return sum;
}

/* A small stack machine: the program sums a polynomial of a counter in a loop. */
enum { OP_PUSH, OP_LOAD, OP_STORE, OP_ADD, OP_MUL, OP_SUB, OP_XOR, OP_JNZ, OP_DUP, OP_HALT };
static const int32_t vm_program[] = {
    OP_LOAD,  0, OP_DUP,  OP_MUL, OP_PUSH, 3,        OP_MUL, OP_LOAD, 1,        OP_ADD,
    OP_STORE, 1, OP_LOAD, 0,      OP_PUSH, 1,        OP_SUB, OP_DUP,  OP_STORE, 0,
    OP_LOAD,  1, OP_PUSH, 0x5A5A, OP_XOR,  OP_STORE, 1,      OP_JNZ,  0,        OP_HALT,
};

uint32_t bench_interpreter(uint32_t iterations) {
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
                stack[sp - 1] += stack[sp];
                break;
            case OP_MUL:
                sp--;
                stack[sp - 1] *= stack[sp];
                break;
            case OP_SUB:
                sp--;
                stack[sp - 1] -= stack[sp];
                break;
            case OP_XOR:
                sp--;
                stack[sp - 1] ^= stack[sp];
                break;
            case OP_JNZ: {
                int32_t target = vm_program[pc++];
                if (stack[--sp] != 0) pc = target;
                break;
            }
            case OP_DUP:
                stack[sp] = stack[sp - 1];
                sp++;
                break;
            default:
                return (uint32_t)vars[1];
        }
    }
}

/* 64-bit arithmetic, which the 32-bit ABI spreads over register pairs. */
uint32_t bench_arith64(uint32_t iterations) {
    uint64_t a = 0x0123456789ABCDEFull, b = 0xFEDCBA9876543210ull, acc = 0;
    for (uint32_t i = 0; i < iterations; ++i) {
        a = a * 6364136223846793005ull + 1442695040888963407ull;
        b ^= a >> 17;
        b += b << 9;
        acc += (a < b) ? (a ^ b) : (b - a);
        acc = (acc >> 7) | (acc << 57);
    }
    return (uint32_t)(acc ^ (acc >> 32));
}
