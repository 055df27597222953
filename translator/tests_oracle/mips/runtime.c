/* Freestanding test runner: reads blocks from "in.bin", runs each through oracle_call and writes the resulting
 * blocks to "out.bin". No C library, so the same source serves both ABIs. */
#include "block.h"

#if _MIPS_SIM == 1
#define SYS_BASE 4000
#define SYS_EXIT_GROUP 4246
#else
#define SYS_BASE 6000
#define SYS_EXIT_GROUP 6205
#endif
/* The two ABIs differ in the order of the calls as well as in the base: read is 4003 for o32 and
   6000 for n32. */
#define SYS_READ (SYS_BASE + (_MIPS_SIM == 1 ? 3 : 0))
#define SYS_WRITE (SYS_BASE + (_MIPS_SIM == 1 ? 4 : 1))
#define SYS_OPEN (SYS_BASE + (_MIPS_SIM == 1 ? 5 : 2))

/* A section of its own lets the link step place the window at a fixed address, which test code can
   then use as a plain pointer. */
unsigned char oracle_window[ORACLE_WINDOW_SIZE] __attribute__((section(".oracle_window"), aligned(16)));
static unsigned char block[ORACLE_BLOCK_SIZE] __attribute__((aligned(8)));

void oracle_call(unsigned char* block);

/* The compiler may call these for copies and clears even without a C library. */
void* memcpy(void* dst, const void* src, unsigned long n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void* memset(void* dst, int c, unsigned long n) {
    unsigned char* d = dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

/* The kernel reports failure through $7 and leaves a positive error number in $2. Negating it
   gives callers one signed result to test: error 2 comes back as -2. */
static long oracle_syscall(long n, long a, long b, long c) {
    register long v0 __asm__("$2") = n;
    register long a0 __asm__("$4") = a;
    register long a1 __asm__("$5") = b;
    register long a2 __asm__("$6") = c;
    register long a3 __asm__("$7");
    __asm__ volatile("syscall"
                     : "+r"(v0), "=r"(a3), "+r"(a0), "+r"(a1), "+r"(a2)
                     :
                     : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                       "memory");
    return a3 ? -v0 : v0;
}

/* A read may deliver fewer bytes than asked for, so this loops until n bytes are in. It returns 0
   on an error and also at end of file, even if part of the data has arrived. */
static int read_all(int fd, unsigned char* p, long n) {
    while (n > 0) {
        long got = oracle_syscall(SYS_READ, fd, (long)p, n);
        if (got <= 0) return 0;
        p += got;
        n -= got;
    }
    return 1;
}

static int write_all(int fd, const unsigned char* p, long n) {
    while (n > 0) {
        long put = oracle_syscall(SYS_WRITE, fd, (long)p, n);
        if (put <= 0) return 0;
        p += put;
        n -= put;
    }
    return 1;
}

static void oracle_exit(int code) {
    oracle_syscall(SYS_EXIT_GROUP, code, 0, 0);
    for (;;) {
    }
}

/* Exit codes tell the stages apart: 2 for opening, 3 for a block without its whole window, 4 for
   writing. Input ending at the block read leaves the loop and exits with 0. */
void oracle_main(void) {
    int in = (int)oracle_syscall(SYS_OPEN, (long)"in.bin", 0, 0);
    int out = (int)oracle_syscall(SYS_OPEN, (long)"out.bin", 0x1 | 0x100 | 0x200, 0644);
    if (in < 0 || out < 0) oracle_exit(2);
    while (read_all(in, block, ORACLE_BLOCK_SIZE)) {
        if (!read_all(in, oracle_window, ORACLE_WINDOW_SIZE)) oracle_exit(3);
        /* The call works in place: the same block and window buffers that held the input are
           written out as the result. */
        oracle_call(block);
        if (!write_all(out, block, ORACLE_BLOCK_SIZE) || !write_all(out, oracle_window, ORACLE_WINDOW_SIZE)) {
            oracle_exit(4);
        }
    }
    oracle_exit(0);
}
