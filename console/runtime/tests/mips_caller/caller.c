/* Built for the console's processor with the o32 ABI: shows where a compiled caller puts the arguments of the
 * library calls and where it takes a 64-bit result from. */
#include <stdio.h>

typedef unsigned long long u64;

extern unsigned captured[10];
int osSetTimer(void* timer, u64 countdown, u64 interval, void* mq, unsigned msg);
void osCreateThread(void* thread, int id, void (*entry)(void*), void* arg, void* sp, int priority);
u64 osGetTime(void);

static void entry(void* arg) { (void)arg; }

static void dump(const char* name) {
    printf("%s", name);
    for (int i = 0; i < 10; i++) printf(" %08x", captured[i]);
    printf("\n");
}

int main(void) {
    osSetTimer((void*)0x80100000u, 0x0000000100000002ull, 0x0000000300000004ull, (void*)0x80100100u, 0x55u);
    dump("osSetTimer");
    osCreateThread((void*)0x80100200u, 7, entry, (void*)0x12345678u, (void*)0x80400000u, 20);
    dump("osCreateThread");
    printf("osGetTime %016llx\n", osGetTime());
    return 0;
}
