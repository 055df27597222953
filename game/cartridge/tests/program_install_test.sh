#!/usr/bin/env bash
# Runs "--install-rom IMAGE --result-file OUT" on the program and checks exit statuses, printed lines and the
# UTF-16 result file. Usage: program_install_test.sh TEST_PROGRAM REAL_PROGRAM MAKE_CARTRIDGE WORK_DIR
set -uo pipefail
program=$1
real_program=$2
make_cartridge=$3
work=$4
rm -rf "$work"
mkdir -p "$work/xdg"
export XDG_DATA_HOME="$work/xdg"
data="$work/xdg/QuorvanBlocks"
stored="$data/qvc.n64.us.z64"
failures=0

python3 "$make_cartridge" "$work/cart.z64"
dd if="$work/cart.z64" of="$work/cart.v64" conv=swab status=none
python3 "$make_cartridge" "$work/other.z64" --name "BLOCK PARTY" --code NBPE --seed 4
sha1=$(sha1sum "$work/cart.z64" | cut -d' ' -f1)

# expect NAME STATUS STREAM MESSAGE -- PROGRAM ARGS...: the status, the message as the last line of the stream
# (a file here, as with "> out.txt"; the run log gets it too) and as the whole result file.
expect() {
    local name=$1 status=$2 stream=$3 message=$4
    shift 5
    rm -f "$work/out.txt"
    "$@" --result-file "$work/out.txt" >"$work/stdout" 2>"$work/stderr"
    local got=$?
    local ok=1
    [ "$got" = "$status" ] || { echo "$name: status $got, expected $status"; ok=0; }
    local last
    last=$(tail -n 1 "$work/$stream")
    if [ "$last" != "$(printf '%s' "$message" | tail -n 1)" ]; then
        echo "$name: $stream ends with '$last'"
        ok=0
    fi
    if [ "$(head -c 2 "$work/out.txt" | od -An -tx1 | tr -d ' ')" != "fffe" ]; then
        echo "$name: result file lacks the byte-order mark"
        ok=0
    fi
    local expected_file
    expected_file=$(printf '%s\r\n' "$message" | od -An -tx1)
    if [ "$(tail -c +3 "$work/out.txt" | iconv -f UTF-16LE -t UTF-8 | od -An -tx1)" != "$expected_file" ]; then
        echo "$name: result file holds '$(tail -c +3 "$work/out.txt" | iconv -f UTF-16LE -t UTF-8)'"
        ok=0
    fi
    [ $ok = 1 ] || { failures=$((failures + 1)); cat "$work/stderr"; }
}

other_text="That ROM isn't Quorvan Vornix Trevalle (it reports itself as \"BLOCK PARTY\").

Please select your own dump of Quorvan Vornix Trevalle for the N64 (USA)."
expect "another game" 2 stderr "$other_text" -- "$program" --install-rom "$work/other.z64"
[ ! -e "$stored" ] || { echo "another game: an image was stored"; failures=$((failures + 1)); }

expect "stored" 0 stdout "ROM verified (SHA1 $sha1) and stored in $stored" -- \
    "$program" --install-rom "$work/cart.v64" --no-build
[ "$(sha1sum "$stored" 2>/dev/null | cut -d' ' -f1)" = "$sha1" ] || { echo "stored: wrong stored image"; failures=$((failures + 1)); }

# A relative path is read from the folder the program was started in, though the program changes to its own.
rm -f "$stored"
expect "relative path" 0 stdout "ROM verified (SHA1 $sha1) and stored in $stored" -- \
    env -C "$work" "$program" --install-rom cart.v64 --no-build
[ "$(sha1sum "$stored" 2>/dev/null | cut -d' ' -f1)" = "$sha1" ] || { echo "relative path: wrong stored image"; failures=$((failures + 1)); }

expect "not prepared" 4 stderr \
    "Your ROM was saved, but preparing the game failed: A program file is missing: $(dirname "$program")/gamecode/qvc.us.toml. Please reinstall the game." -- \
    "$program" --install-rom "$work/cart.z64"

rm -f "$stored"
mkdir -p "$stored/taken"
expect "cannot store" 3 stderr "The ROM is correct, but it could not be saved (error 4)." -- \
    "$program" --install-rom "$work/cart.z64" --no-build
rm -rf "$stored"

# The program as shipped without an identity accepts nothing, says why, and still shows the digest.
wrong_version="This looks like Quorvan Vornix Trevalle (game code NQVE), but this build of the program has no supported-cartridge identity, so it accepts no image.

To configure one, build the program with the SHA-1 and XXH3-64 of a good North American (NQVE) dump: cmake -S . -B build -DQVC_CART_SHA1=<40 hex digits> -DQVC_CART_XXH3=<16 hex digits> (see the README).

Your file's SHA1: $sha1"
expect "no identity" 2 stderr "$wrong_version" -- "$real_program" --install-rom "$work/cart.z64" --no-build

[ $failures = 0 ] && echo "all cases passed"
exit $failures
