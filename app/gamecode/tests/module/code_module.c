/* A module whose initialiser answers with a chosen code and stamp. */
#include <stddef.h>

#ifdef WITH_INIT
__attribute__((visibility("default"))) int qvc_game_init(const void* imports, void* exports) {
    (void)imports;
    ((const char**)exports)[1] = STAMP_TEXT;
    return INIT_CODE;
}
#else
__attribute__((visibility("default"))) int qvc_game_other(void) { return 0; }
#endif
