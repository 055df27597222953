#!/usr/bin/env bash
# Installs the test cartridge with the program and checks the prepared game module with outside tools.
# Usage: program_prepare_test.sh PROGRAM IMAGE WORK_DIR VERSION
set -uo pipefail
program=$1
image=$2
work=$3
version=$4
rm -rf "$work"
mkdir -p "$work/xdg"
export XDG_DATA_HOME="$work/xdg"
data="$work/xdg/QuorvanBlocks"
cache="$data/gamecode-cache"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp "$image" "$work/test-cartridge.z64"
sha1=$(sha1sum "$work/test-cartridge.z64" | cut -d' ' -f1)
stamp="qvc-gamecode abi=1 app=$version rom=$sha1 gen=n64vantic-ffb39cd"

"$program" --show-console --install-rom "$work/test-cartridge.z64" >"$work/install.out" 2>"$work/install.err"
status=$?
[ $status = 0 ] || { fail "install status $status"; cat "$work/install.err"; tail -30 "$cache/generate.log"; }
first=$(grep -m1 -E '^\[ *[0-9]+%\] ' "$work/install.out")
[[ "$first" =~ ^\[\ ?([0-9]+)%\] ]] && [ "${BASH_REMATCH[1]}" -ge 10 ] || fail "first progress line '$first'"
grep -qx '\[100%\] Ready' "$work/install.out" || fail "no '[100%] Ready' line"
[ "$(tail -n 1 "$work/install.out")" = "ROM verified (SHA1 $sha1) and stored in $data/qvc.n64.us.z64; game prepared" ] ||
    fail "install message '$(tail -n 1 "$work/install.out")'"
[ "$(cat "$cache/stamp.txt" 2>/dev/null)" = "$stamp" ] || fail "stamp '$(cat "$cache/stamp.txt" 2>/dev/null)'"
[ -f "$cache/qvc_game.so" ] || fail "no module"
[ -e "$cache/build" ] && fail "the work folder is still there"
grep -q '^> .*N64Vantic qvc.us.toml$' "$cache/generate.log" || fail "the log lacks the translator's command"

# The module links against nothing and offers only its initialiser.
needed=$(readelf -d "$cache/qvc_game.so" | grep -c NEEDED)
[ "$needed" = 0 ] || fail "the module needs $needed libraries"
exported=$(nm -D --defined-only "$cache/qvc_game.so" | awk '{print $3}' | tr '\n' ' ')
[ "$exported" = "qvc_game_init " ] || fail "the module exports '$exported'"
readelf -S "$cache/qvc_game.so" | grep -q '\.eh_frame' || fail "the module has no unwind tables"
# Every function starts on a 16-byte boundary, where a mod's 12-byte jump may be written over it.
functions=0
misaligned=""
while read -r address type name; do
    [[ "$type" =~ ^[tT]$ ]] || continue
    functions=$((functions + 1))
    ((0x$address % 16 == 0)) || misaligned+="$name "
done < <(nm --defined-only "$cache/qvc_game.so")
[ "$functions" -ge 60 ] || fail "only $functions functions in the module's symbol table"
[ -z "$misaligned" ] || fail "functions not 16-byte aligned: $misaligned"

# A second install finds the module current.
"$program" --show-console --install-rom "$work/test-cartridge.z64" >"$work/again.out" 2>"$work/again.err"
status=$?
[ $status = 0 ] || fail "second install status $status"
[ "$(cat "$work/again.out")" = "ROM verified (SHA1 $sha1) and stored in $data/qvc.n64.us.z64" ] ||
    fail "second install printed '$(cat "$work/again.out")'"

# A normal start loads the prepared module: nothing is said about the game code. SDL's dummy driver has no Vulkan
# window for the renderer, so the start then ends in order with status 1.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$program" >"$work/start.out" 2>"$work/start.err"
status=$?
[ $status = 1 ] || fail "start status $status"
grep -q '^Game code: ' "$data/logs/latest.log" && fail "start: $(grep '^Game code: ' "$data/logs/latest.log")"

# Preparing again keeps the work folder on request.
QVC_KEEP_GAMECODE_BUILD=1 "$program" --show-console --prepare-game >"$work/prepare.out" 2>"$work/prepare.err"
status=$?
[ $status = 0 ] || fail "prepare status $status"
grep -qE '^Game prepared in [0-9]+\.[0-9] s$' "$work/prepare.out" || fail "no 'Game prepared' line"
ls "$cache/build/VantickedFuncs/"*.c >/dev/null 2>&1 || fail "the kept work folder has no translated code"
[ "$(cat "$cache/stamp.txt")" = "$stamp" ] || fail "stamp after preparing again"

# Preparation time with one compiler and with one per hardware thread (printed, not checked).
one=$(QVC_GAMECODE_JOBS=1 "$program" --show-console --prepare-game | grep '^Game prepared')
all=$("$program" --show-console --prepare-game | grep '^Game prepared')
echo "1 job: $one; $(nproc) hardware threads: $all"

[ $failures = 0 ] && echo "all cases passed"
exit $failures
