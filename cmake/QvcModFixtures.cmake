# What the code-mod fixtures of the tests share: the MIPS compiler flags a mod is built with, and how its offline
# form (the C generator's output) is compiled beside the host.
set(QVC_MOD_MIPS_FLAGS -march=vr4300 -mabi=32 -mfp32 -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -O2
    -fno-optimize-sibling-calls -static -mno-check-zero-division -Wl,-q -Wl,--build-id=none)
set(QVC_OFFLINE_RENAMED get_function cop0_status_write cop0_status_read switch_error do_break section_addresses)
list(TRANSFORM QVC_OFFLINE_RENAMED REPLACE "(.+)" "\\1=offline_\\1")
# Translated code is built as the game module builds it; the sign bit reached by shifting a lui immediate is
# defined by GCC and Clang, so that one sanitizer check is off.
set(QVC_TRANSLATED_OPTIONS -w -fno-strict-aliasing)
if(QVC_SANITIZE)
    list(APPEND QVC_TRANSLATED_OPTIONS -fno-sanitize=shift-base)
endif()
