#!/usr/bin/env bash
# Builds the cartridge fuzzer with clang and libFuzzer, seeds it with synthetic cartridges and runs it.
# Usage: run_fuzz.sh SOURCE_ROOT WORK_DIR [libFuzzer options...]
set -euo pipefail
root=$1
work=$2
shift 2
cxx=${QVC_FUZZ_CXX:-clang++}
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/app/src/main/cartridge/include" \
    -I "$root/app/lib/N64Tessaly/libvantic/include" \
    -I "$root/app/lib/N64Tessaly/libvantic/src" \
    -I "$root/contracts/abi" \
    -I "$root/contracts/include" \
    -I "$root/app/lib/N64Tessaly/palimon/include" \
    -I "$root/platform/include" \
    "$root/app/src/main/cartridge/tests/fuzz/rom_fuzz.cpp" \
    "$root/app/src/main/cartridge/src/rom_check.cpp" \
    "$root/app/src/main/cartridge/src/sha1.cpp" \
    "$root/app/lib/N64Tessaly/libvantic/src/rom_image.cpp" \
    "$root/app/lib/N64Tessaly/libvantic/src/game_registry.cpp" \
    "$root/platform/src/file_sync_posix.cpp" \
    "$root/platform/src/files_posix.cpp" \
    -lxxhash -o "$work/rom_fuzz"
script="$root/tools/make_test_cartridge.py"
python3 "$script" "$work/corpus/seed.z64" --size 4096
python3 "$script" "$work/corpus/odd.z64" --size 4099 --name "OTHER GAME" --code NOGE
dd if="$work/corpus/odd.z64" of="$work/corpus/odd.v64" conv=swab status=none
objcopy -I binary -O binary --reverse-bytes=4 "$work/corpus/seed.z64" "$work/corpus/seed.n64"
cd "$work"
exec ./rom_fuzz -max_len=8192 -seed=1 "$@" corpus
