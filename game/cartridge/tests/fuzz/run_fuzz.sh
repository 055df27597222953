#!/usr/bin/env bash
# Seeds the cartridge fuzzer (built with clang and libFuzzer) with synthetic cartridges and runs it.
# Usage: run_fuzz.sh FUZZER SOURCE_ROOT WORK_DIR [libFuzzer options...]
set -euo pipefail
fuzzer=$1
root=$2
work=$3
shift 3
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
script="$root/tools/make_test_cartridge.py"
python3 "$script" "$work/corpus/seed.z64" --size 4096
python3 "$script" "$work/corpus/odd.z64" --size 4099 --name "OTHER GAME" --code NOGE
dd if="$work/corpus/odd.z64" of="$work/corpus/odd.v64" conv=swab status=none
objcopy -I binary -O binary --reverse-bytes=4 "$work/corpus/seed.z64" "$work/corpus/seed.n64"
cd "$work"
exec "$fuzzer" -max_len=8192 -seed=1 "$@" corpus
